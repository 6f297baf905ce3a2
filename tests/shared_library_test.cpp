// The built shared library works as a viewer uses it: loaded by path, VwGetRtns found by name,
// every other entry point reached through the table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "pcxfilter.h"
#include "tests/kit/fixture_builder.h"
#include "tests/kit/protocol_driver.h"

namespace {

TEST(SharedLibrary, DecodesThroughTheTableAloneAsTheLinkedCodeDoes) {
    void* library = dlopen(PCXFILTER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(library, "VwGetRtns"));
    ASSERT_NE(getRtns, nullptr);

    const fixture::Image image = fixture::FromPixels(9, 4, 1, 4, fixture::PhotoPixels(9, 4, 15, 3));
    const fixture::Bytes file = fixture::EncodePcx(image);
    kit::DriverOptions viaLibrary;
    viaLibrary.getRtns = getRtns;
    viaLibrary.pauseEvery = 1;
    const kit::Decoded loaded = kit::DecodeAll(file, IdPcx, viaLibrary);
    const kit::Decoded linked = kit::DecodeAll(file, IdPcx);

    EXPECT_EQ(loaded.end, kit::End::FileEnd);
    ASSERT_EQ(loaded.pages.size(), 1u);
    ASSERT_EQ(linked.pages.size(), 1u);
    EXPECT_EQ(loaded.pages[0].rows.size(), 4u);
    EXPECT_EQ(loaded.pages[0].rows, linked.pages[0].rows);
    EXPECT_EQ(loaded.pages[0].palette, linked.pages[0].palette);
    EXPECT_EQ(loaded.rowHash, linked.rowHash);
    dlclose(library);
}

}  // namespace
