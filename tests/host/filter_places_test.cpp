// Where every host looks for the filter library, and which one it loads.
#include "host/kit/filter_places.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hosttest {
namespace {

// The second member is relative to the program's own folder: "../lib" seen from /opt/pcx/bin gives
// /opt/pcx/lib, with the ".." already resolved in the expected path.
const pcxhost::FilterPlaces kPlaces{"libpcxfilter.so.1", "../lib", "/usr/lib/libpcxfilter.so.1"};

TEST(FilterPlaces, OwnFolderThenTheInstallFoundFromItThenThePathBuiltFor) {
    EXPECT_EQ(
        pcxhost::FilterPaths(std::filesystem::path("/opt/pcx/bin"), kPlaces),
        (std::vector<std::string>{"/opt/pcx/bin/libpcxfilter.so.1",
                                  "/opt/pcx/lib/libpcxfilter.so.1", "/usr/lib/libpcxfilter.so.1"}));
    // With no program folder known, neither of the first two places can be formed, so the built-in
    // path stands alone.
    EXPECT_EQ(pcxhost::FilterPaths(std::nullopt, kPlaces),
              (std::vector<std::string>{"/usr/lib/libpcxfilter.so.1"}));
}

TEST(FilterPlaces, TheFirstLibraryThatIsThereLoads) {
    // The first path cannot load, so the call has to go on to the second; path() then tells which
    // one won.
    const auto library = pcxhost::LoadFirstFilter(
        {"/nonexistent/libpcxfilter.so.1", PCXFILTER_LIBRARY_PATH}, "none is there");
    EXPECT_EQ(library->path(), PCXFILTER_LIBRARY_PATH);
}

TEST(FilterPlaces, WithoutALibraryTheReasonSaysSo) {
    try {
        pcxhost::LoadFirstFilter({"/nonexistent/libpcxfilter.so.1"}, "none is there");
        // FAIL() returns from the test body, so a load here also skips the second case below.
        FAIL() << "nothing should load";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cannot load the filter: none is there");
    }
    // A file that is there but is no library: the loader's reason.
    try {
        pcxhost::LoadFirstFilter({PCXFILTER_SAMPLES_DIR "/rgb.pcx"}, "none is there");
        FAIL() << "nothing should load";
    } catch (const std::runtime_error& error) {
        // Just the file name is matched, because the loader's wording differs between systems.
        EXPECT_NE(std::string(error.what()).find("rgb.pcx"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace hosttest
