// --info -v names where each palette page's colours come from, as the filter's set-up chose
// them, for every file type and depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// The text after "palette:" in pcxconvert's --info -v for `file`.
std::string PaletteLine(const std::string& name, const fixture::Bytes& file) {
    // Each call gets a folder of its own, so no case sees another's file.
    ScratchFolder folder;
    folder.Write(name, file);
    ProgramResult result = RunPcxconvert({"--info", "-v", name}, folder.path());
    const std::size_t at = result.out.find("palette:");
    // The program's error text stands in for the missing line, so a failed comparison shows why
    // there was none.
    if (at == std::string::npos) return "(no palette line) " + result.err;
    // The 8 is the length of "palette:". For "palette:  none\n" at 0 the newline is at 14, so 6
    // characters are cut, "  none", and the next line drops the padding.
    std::string line = result.out.substr(at + 8, result.out.find('\n', at) - at - 8);
    return line.substr(line.find_first_not_of(' '));
}

TEST(InfoPalette, SaysWhereTheFilterTookEachPagesColoursFrom) {
    using fixture::EncodePcx;
    using fixture::EncodeSnapshot;
    using fixture::FromPixels;
    constexpr int w = 9, h = 3;
    auto image = [&](int bits, int planes) {
        // The largest pixel value the depth holds: 1 bit in 3 planes gives 7, 8 bits in 1 plane
        // gives 255. From 24 bits on the value is fixed, which also keeps the shift below the
        // width of the type.
        const uint32_t most = bits * planes >= 24 ? 0xFFFFFF : (1u << (bits * planes)) - 1;
        return FromPixels(w, h, bits, planes, fixture::PhotoPixels(w, h, most));
    };
    fixture::Image versionThree = image(1, 4);
    versionThree.version = 3;
    fixture::Image grey = image(8, 1);
    grey.paletteInfo = 2;
    // Only the presence of a trailer matters here: the test reads where the colours come from, not
    // the colours.
    fixture::Image trailer = image(8, 1);
    trailer.trailer.emplace();
    struct Case {
        std::string name;
        fixture::Bytes file;
        std::string palette;
    };
    // The same pixels appear as PCX and as Snapshot, since the answer depends on the file type
    // too: 4 bits in one plane has header colours as PCX and none as Snapshot.
    const std::vector<Case> cases = {
        {"eight.pcx", EncodePcx(image(1, 3)), "eight colours"},
        {"v3.pcx", EncodePcx(versionThree), "default 16 colours"},
        {"sixteen.pcx", EncodePcx(image(1, 4)), "16 colours in the header"},
        {"packed.pcx", EncodePcx(image(4, 1)), "16 colours in the header"},
        {"trailer.pcx", EncodePcx(trailer), "256 colours after the image data"},
        {"grey.pcx", EncodePcx(grey), "none (grey scale)"},
        {"rgb.pcx", EncodePcx(image(8, 3)), "none"},
        {"eight.snp", EncodeSnapshot(image(1, 3)), "eight colours"},
        {"sixteen.snp", EncodeSnapshot(image(1, 4)), "default 16 colours"},
        {"packed.snp", EncodeSnapshot(image(4, 1)), "none"},
        {"bytes.snp", EncodeSnapshot(image(8, 1)), "default 256 colours"},
    };
    for (const Case& c : cases) EXPECT_EQ(PaletteLine(c.name, c.file), c.palette) << c.name;
}

}  // namespace
}  // namespace hosttest
