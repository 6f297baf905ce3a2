// Files made to exhaust the desktop: a thumbnailer decodes every file of a folder it is shown,
// unasked. Each is loaded in a process of its own, every way the desktop loads, and its peak
// memory measured: the size guard refuses it for its reason, not a failed allocation.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/gdk-pixbuf/loader_setup.h"
#include "tests/host/converted_images.h"
#include "tests/host/measured_run.h"
#include "tests/host/scratch_folder.h"
#include "tests/hostile_fixtures.h"
#include "tests/kit/fixture_builder.h"

namespace pixbuftest {
namespace {

using fixture::Bytes;
using hosttest::MeasuredRun;
using testing::HasSubstr;

constexpr uint64_t kMiB = uint64_t{1} << 20;
// What a refused file may cost at most, the process's own libraries included.
constexpr uint64_t kMostPeak = 256 * kMiB;
// Only to protect the machine should the guard fail: far above kMostPeak, so that a bomb is not
// refused by a failed allocation. Address sanitizers reserve far more space than this: none then.
constexpr uint64_t kMachineCap = 4096 * kMiB;

bool Sanitized() {
    return std::string(PCXPIXBUF_SANITIZER_RUNTIME) != "";
}

// A 128-byte PCX of one bit per pixel declaring 32767 x 18310 pixels (just under the pixel
// budget of one page), with no data at all.
Bytes HugePageHeader() {
    fixture::Image image = fixture::FromPixels(8, 1, 1, 1, std::vector<uint32_t>(8));
    image.xMax = 32766;
    image.yMax = 18309;
    image.bytesPerLine = 4096;
    return fixture::PcxHeader(image);
}

// A DCX of 4 KB whose 1023 page entries all point at that header.
Bytes PagesOfAHugeHeader() {
    constexpr int kEntries = 1023;
    const uint32_t page = 4 * (kEntries + 2);
    Bytes file(page);
    fixture::PutLe32(file, 0, fixture::kDcxMagic);
    for (int i = 0; i < kEntries; ++i) fixture::PutLe32(file, 4 * (i + 1), page);
    const Bytes header = HugePageHeader();
    file.insert(file.end(), header.begin(), header.end());
    return file;
}

// A DCX whose 1023 page entries all point at one page of 32767 x 50 pixels, stored in the
// fewest bytes its rows can take: each page is whole by itself, but the file's 11 KB hold
// the least data of 13 such pages, not 1023 (each page's pixbuf is 4.9 MB).
Bytes PagesSharingOnePage() {
    constexpr int kEntries = 1023;
    const uint32_t page = 4 * (kEntries + 2);
    Bytes file(page);
    fixture::PutLe32(file, 0, fixture::kDcxMagic);
    for (int i = 0; i < kEntries; ++i) fixture::PutLe32(file, 4 * (i + 1), page);
    fixture::Image image = fixture::FromPixels(8, 1, 1, 1, std::vector<uint32_t>(8));
    image.xMax = 32766;
    image.yMax = 49;
    image.bytesPerLine = 4096;
    image.rows.assign(50, Bytes(4096, 0x00));
    const Bytes pcx = fixture::EncodePcx(image);
    file.insert(file.end(), pcx.begin(), pcx.end());
    return file;
}

class HostileLoads : public testing::Test {
  protected:
    void SetUp() override {
        if (!SetUpLoader()) GTEST_SKIP();
    }

    // The probe program loading `name` one way (its arguments before the file).
    MeasuredRun Probe(std::vector<std::string> way, const std::string& name) {
        way.insert(way.begin(), PCXPIXBUF_LOAD_PROBE);
        way.push_back((folder_ / name).string());
        return hosttest::RunMeasured(way, {}, -1, Sanitized() ? 0 : kMachineCap);
    }

    // GdkPixbuf's own thumbnailer, as a file manager runs it.
    MeasuredRun Thumbnail(const std::string& name, const std::string& thumbnail) {
        std::vector<std::string> environment;
        if (Sanitized())
            environment = {"LD_PRELOAD=" + std::string(PCXPIXBUF_SANITIZER_RUNTIME),
                           "ASAN_OPTIONS=detect_leaks=0"};
        const std::string command = "exec gdk-pixbuf-thumbnailer -s 128 " + Quoted(folder_ / name) +
                                    " " + Quoted(folder_ / thumbnail);
        return hosttest::RunMeasured({"/bin/sh", "-c", command}, environment, -1,
                                     Sanitized() ? 0 : kMachineCap);
    }

    hosttest::ScratchFolder folder_;
};

TEST_F(HostileLoads, ASmallFileDeclaringAHugePageIsRefusedEveryWayBeforeAnyAllocation) {
    folder_.Write("huge.pcx", HugePageHeader());
    const std::string reason = "truncated: 32767 x 18310 pixels need at least";
    const std::vector<std::vector<std::string>> ways = {
        {"file"}, {"animation"}, {"loader", "65536"}, {"loader", "1"}};
    for (const std::vector<std::string>& way : ways) {
        SCOPED_TRACE(way.front() + (way.size() > 1 ? " by " + way[1] : ""));
        const MeasuredRun run = Probe(way, "huge.pcx");
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr(reason));
        EXPECT_LT(run.peakBytes, kMostPeak);
    }
    const MeasuredRun thumbnailer = Thumbnail("huge.pcx", "thumb.png");
    EXPECT_NE(thumbnailer.exitStatus, 0);
    EXPECT_THAT(thumbnailer.output, HasSubstr(reason));
    EXPECT_LT(thumbnailer.peakBytes, kMostPeak);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "thumb.png"));

    // Every page of a DCX pointing at that header: the first page ends the animation.
    folder_.Write("huge.dcx", PagesOfAHugeHeader());
    const MeasuredRun pages = Probe({"animation"}, "huge.dcx");
    EXPECT_EQ(pages.exitStatus, 1) << pages.output;
    EXPECT_THAT(pages.output, HasSubstr("page 1: " + reason));
    EXPECT_LT(pages.peakBytes, kMostPeak);
}

TEST_F(HostileLoads, ThePagesOfOneFileShareItsBytesAndItsBudget) {
    folder_.Write("shared.dcx", PagesSharingOnePage());
    const MeasuredRun first = Probe({"file"}, "shared.dcx");
    EXPECT_EQ(first.exitStatus, 0) << first.output;
    EXPECT_THAT(first.output, HasSubstr("32767 x 50"));
    const MeasuredRun every = Probe({"animation"}, "shared.dcx");
    EXPECT_EQ(every.exitStatus, 1) << every.output;
    EXPECT_THAT(every.output, HasSubstr("page 14: truncated: 32767 x 50 pixels and the pages "
                                        "before it need at least"));
    EXPECT_LT(every.peakBytes, kMostPeak);
}

// The file bytes the loader read to decode a page's rows, tries of rows that were dropped for
// want of bytes included, fed `chunk` bytes at a time: the loader tells GLib's debug log.
uint64_t BytesTriedFeeding(const Bytes& file, std::size_t chunk) {
    std::vector<std::string> messages;
    const guint handler = g_log_set_handler(
        "pcxfilter", G_LOG_LEVEL_DEBUG,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer to) {
            static_cast<std::vector<std::string>*>(to)->push_back(message);
        },
        &messages);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcxfilter", nullptr);
    for (std::size_t at = 0; at < file.size(); at += chunk)
        EXPECT_TRUE(gdk_pixbuf_loader_write(loader, file.data() + at,
                                            std::min(chunk, file.size() - at), nullptr));
    EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    g_object_unref(loader);
    g_log_remove_handler("pcxfilter", handler);
    uint64_t bytes = 0;
    for (const std::string& message : messages)
        if (std::sscanf(message.c_str(), "page 1: %" SCNu64 " file bytes", &bytes) == 1) break;
    EXPECT_GT(bytes, 0u) << "no count of the bytes read among " << messages.size() << " messages";
    return bytes;
}

TEST_F(HostileLoads, FeedingOneByteAtATimeReadsEachByteAFewTimes) {
    // 6000 x 10 pixels of 24 bits, about 180 KB: rows of 18000 bytes, each a tenth of the file.
    const Bytes file = fixture::EncodePcx(
        fixture::FromPixels(6000, 10, 8, 3, fixture::PhotoPixels(6000, 10, 0xFFFFFF)));
    ASSERT_GT(file.size(), 150u * 1024);
    const uint64_t whole = BytesTriedFeeding(file, file.size());
    EXPECT_LE(whole, file.size());
    // A row too short for its bytes is tried again only once half as many bytes again have
    // come, so the tries of a row add up to a few times its bytes; trying it again for every
    // byte would read each row thousands of times.
    EXPECT_LT(BytesTriedFeeding(file, 1), 4 * whole);
    EXPECT_LT(BytesTriedFeeding(file, 7), 4 * whole);
}

TEST_F(HostileLoads, ADamagedFileGetsItsThumbnail) {
    // 160 x 120 RGB cut after 3000 bytes of rows: the thumbnail shows what arrived, padded.
    fixture::Image image =
        fixture::FromPixels(160, 120, 8, 3, fixture::PhotoPixels(160, 120, 0xFFFFFF));
    folder_.Write("cut.pcx", fixture::Truncate(fixture::EncodePcx(image), 128 + 3000));
    const MeasuredRun run = Thumbnail("cut.pcx", "thumb.png");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const hosttest::ConvertedImage thumb = hosttest::ReadPng(folder_.Read("thumb.png"));
    EXPECT_EQ(thumb.width, 128);
    EXPECT_EQ(thumb.height, 96);
}

}  // namespace
}  // namespace pixbuftest
