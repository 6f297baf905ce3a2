// The resolution a page is written at: the header's when both of its values are believable,
// else 72 x 72; and --dpi's text.
#include "host/kit/page_resolution.h"

#include <gtest/gtest.h>

namespace hosttest {
namespace {

using pcxhost::Resolution;

TEST(PageResolution, HeaderValuesInFiftyTo2400DpiElse72) {
    struct Case {
        int16_t hRes, vRes;
        Resolution expected;
    };
    // On a page of 1728 x 2200, window (10,20)-(1737,2219).
    const Case cases[] = {
        {200, 200, {200, 200}}, {204, 196, {204, 196}}, {50, 2400, {50, 2400}},
        {49, 200, {72, 72}},    {200, 2401, {72, 72}},  {0, 0, {72, 72}},
        {-200, 200, {72, 72}},  {640, 480, {640, 480}}, {1728, 2199, {1728, 2199}},
        {1728, 2200, {72, 72}},  // the page's own size, as a screen size
    };
    for (const Case& c : cases) {
        pcxhost::PageHeader header;
        header.xMin = 10;
        header.yMin = 20;
        header.xMax = 1737;
        header.yMax = 2219;
        header.hRes = c.hRes;
        header.vRes = c.vRes;
        EXPECT_EQ(pcxhost::HeaderResolution(header), c.expected) << c.hRes << " x " << c.vRes;
    }
    pcxhost::PageHeader snapshot;  // holds no resolution
    snapshot.type = pcxhost::FileType::Snapshot;
    snapshot.hRes = snapshot.vRes = 300;
    EXPECT_EQ(pcxhost::HeaderResolution(snapshot), (Resolution{72, 72}));
}

TEST(PageResolution, DpiTextIsOneNumberOrTwoJoinedByX) {
    struct Case {
        const char* text;
        std::optional<Resolution> expected;
    };
    const Case cases[] = {
        {"300", Resolution{300, 300}},
        {"204x196", Resolution{204, 196}},
        {"1X2", Resolution{1, 2}},
        {"65535", Resolution{65535, 65535}},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"", std::nullopt},
        {"300x", std::nullopt},
        {"x300", std::nullopt},
        {"300x200x100", std::nullopt},
        {"-300", std::nullopt},
        {"300dpi", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pcxhost::ResolutionFromText(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace hosttest
