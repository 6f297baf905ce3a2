// The guard against tiny files that announce huge pages: decided from the header and the size of
// the file alone.
#include "host/kit/size_guard.h"

#include <gtest/gtest.h>

namespace hosttest {
namespace {

using pcxhost::FileType;
using pcxhost::PageHeader;

// A page of `width` x `height` pixels of `bits` bits in one plane, whose file holds `dataBytes`
// bytes after its header.
PageHeader Page(int width, int height, int bits, uint64_t dataBytes,
                FileType type = FileType::Pcx) {
    PageHeader header;
    header.type = type;
    header.width = static_cast<int16_t>(width);
    header.height = static_cast<int16_t>(height);
    header.bitsPerPlane = static_cast<uint8_t>(bits);
    header.planes = 1;
    header.bytesPerLine = static_cast<int16_t>((width * bits + 7) / 8);
    header.end = header.dataStart() + dataBytes;
    return header;
}

TEST(HostSizeGuard, TheLeastDataOfARowFollowTheRunLength) {
    struct Case {
        int bytesPerLine;
        uint64_t least;  // of one row
    };
    // 63 bytes a run of 2 bytes; a last byte alone as a literal.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{63, 2}, Case{64, 3}, Case{65, 4},
                          Case{126, 4}, Case{2500, 80}}) {
        SCOPED_TRACE(c.bytesPerLine);
        PageHeader header = Page(c.bytesPerLine * 8, 1, 1, 0);
        EXPECT_EQ(pcxhost::LeastDataBytes(header), c.least);
        header.type = FileType::Snapshot;
        EXPECT_EQ(pcxhost::LeastDataBytes(header), uint64_t(c.bytesPerLine));
    }
}

TEST(HostSizeGuard, RefusesFilesFarTooShortForTheirRows) {
    // A 128-byte PCX of 32767 x 32767 bytes and an 18-byte Snapshot of the same: no data.
    auto refusal = pcxhost::SizeRefusal(Page(32767, 32767, 8, 0), 0, 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal,
              "truncated: 32767 x 32767 pixels need at least 34143214 bytes of data, the file "
              "holds 0");
    EXPECT_TRUE(pcxhost::SizeRefusal(Page(32767, 32767, 8, 0, FileType::Snapshot), 0, 0));
    // An eighth of the least is enough to be converted (and its damage reported).
    const uint64_t least = pcxhost::LeastDataBytes(Page(640, 480, 8, 0));
    EXPECT_FALSE(pcxhost::SizeRefusal(Page(640, 480, 8, least / 8), 0, 0));
    EXPECT_TRUE(pcxhost::SizeRefusal(Page(640, 480, 8, least / 8 - 1), 0, 0));
}

TEST(HostSizeGuard, TheDefaultPixelBudgetPassesLargeScans) {
    const uint64_t limit = pcxhost::kDefaultMaxPixels;
    auto whole = [](int width, int height, int bits) {
        PageHeader header = Page(width, height, bits, 0);
        header.end = header.dataStart() + pcxhost::LeastDataBytes(header);
        return header;
    };
    EXPECT_FALSE(pcxhost::SizeRefusal(whole(20000, 28000, 1), limit, 0));
    EXPECT_FALSE(pcxhost::SizeRefusal(whole(16000, 16000, 8), limit, 0));
    auto refusal = pcxhost::SizeRefusal(whole(32767, 32767, 1), limit, 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, "32767 x 32767 pixels is more than --max-pixels 600000000");
    EXPECT_FALSE(pcxhost::SizeRefusal(whole(32767, 32767, 1), 0, 0)) << "0 lifts the budget";
}

TEST(HostSizeGuard, TheInputBudgetCountsThePagesBefore) {
    PageHeader page = Page(20, 10, 8, 200);
    EXPECT_FALSE(pcxhost::SizeRefusal(page, 200, 9 * 200));
    auto refusal = pcxhost::SizeRefusal(page, 200, 10 * 200);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal,
              "20 x 10 pixels would bring the file's pages to 2200 pixels, more than 10 x "
              "--max-pixels");
    EXPECT_TRUE(pcxhost::SizeRefusal(Page(20, 10, 8, 200), 199, 0));
}

}  // namespace
}  // namespace hosttest
