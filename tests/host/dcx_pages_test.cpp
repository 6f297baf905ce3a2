// pcxconvert on DCX files: each page is a section of its own, named by its number from 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// Page n is n + 1 pixels wide and filled with the grey level 40 n, so every output shows which
// page it holds.
fixture::Bytes Page(int n) {
    int width = n + 1;
    fixture::Image image =
        fixture::FromPixels(width, 3, 8, 1, std::vector<uint32_t>(width * 3, 40 * n));
    image.paletteInfo = 2;
    return fixture::EncodePcx(image);
}

fixture::Bytes ThreePages() {
    return fixture::EncodeDcx({Page(1), Page(2), Page(3)});
}

// Which page an output holds, by its width and level (0 for a file that is not such a page).
int PageIn(const fixture::Bytes& file) {
    ConvertedImage image = ReadConverted(file);
    int page = image.width - 1;
    for (const Rgb& pixel : image.pixels)
        if (pixel != Rgb{uint8_t(40 * page), uint8_t(40 * page), uint8_t(40 * page)}) return 0;
    return page;
}

TEST(PcxconvertDcx, EachPageGoesToItsOwnFile) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, int>> outputs;  // file and the page it holds
    };
    const std::vector<Case> cases = {
        {{"fax.dcx"}, {{"fax-1.png", 1}, {"fax-2.png", 2}, {"fax-3.png", 3}}},
        {{"-o", "page%d.pgm", "fax.dcx"}, {{"page1.pgm", 1}, {"page2.pgm", 2}, {"page3.pgm", 3}}},
        {{"--pages", "1,3", "fax.dcx"}, {{"fax-1.png", 1}, {"fax-3.png", 3}}},
        {{"--pages", "2-", "-o", "p-%d.pam", "fax.dcx"}, {{"p-2.pam", 2}, {"p-3.pam", 3}}},
        // One page chosen: a name without %d will do.
        {{"--pages", "2", "-o", "second.png", "fax.dcx"}, {{"second.png", 2}}},
        {{"-o", "out/", "fax.dcx"},
         {{"out/fax-1.png", 1}, {"out/fax-2.png", 2}, {"out/fax-3.png", 3}}},
        // Pages past the end of the file are simply not there.
        {{"--pages", "3-9", "fax.dcx"}, {{"fax-3.png", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ScratchFolder folder;
        folder.Write("fax.dcx", ThreePages());
        std::filesystem::create_directory(folder / "out");
        ProgramResult result = RunPcxconvert(c.arguments, folder.path());
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            files += entry.is_regular_file();
        EXPECT_EQ(files, c.outputs.size() + 1);
        for (const auto& [name, page] : c.outputs)
            EXPECT_EQ(PageIn(folder.Read(name)), page) << name;
    }
}

TEST(PcxconvertDcx, StandardOutputTakesTheFirstChosenPage) {
    for (auto [pages, expected] : {std::pair{"1-", 1}, std::pair{"2-", 2}}) {
        ScratchFolder folder;
        folder.Write("fax.dcx", ThreePages());
        ProgramResult result = RunPcxconvert(
            {"--pages", pages, "--format", "ppm", "-o", "-", "fax.dcx"}, folder.path());
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(PageIn(fixture::Bytes(result.out.begin(), result.out.end())), expected);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"fax.dcx"});
    }
}

// Every page but the last keeps its 256 colours just before the next page begins; each page is
// rendered with its own.
TEST(PcxconvertDcx, EachPageHasItsOwnTrailingPalette) {
    std::vector<fixture::Bytes> pages;
    for (int n = 1; n <= 3; ++n) {
        fixture::Image image = fixture::FromPixels(2, 2, 8, 1, {5, 5, 5, 5});
        image.trailer.emplace();
        (*image.trailer)[15] = uint8_t(10 * n);  // entry 5
        (*image.trailer)[16] = uint8_t(20 * n);
        (*image.trailer)[17] = uint8_t(30 * n);
        pages.push_back(fixture::EncodePcx(image));
    }
    ScratchFolder folder;
    folder.Write("colours.dcx", fixture::EncodeDcx(pages));
    ProgramResult result = RunPcxconvert({"-o", "p%d.ppm", "colours.dcx"}, folder.path());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (int n = 1; n <= 3; ++n) {
        Rgb colour{uint8_t(10 * n), uint8_t(20 * n), uint8_t(30 * n)};
        EXPECT_EQ(ReadNetpbm(folder.Read("p" + std::to_string(n) + ".ppm")).pixels,
                  std::vector<Rgb>(4, colour))
            << "page " << n;
    }
}

TEST(PcxconvertDcx, OnePageFileIsNamedLikeAnyDcx) {
    ScratchFolder folder;
    folder.Write("single.dcx", fixture::EncodeDcx({Page(2)}));
    ProgramResult result = RunPcxconvert({"single.dcx"}, folder.path());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(PageIn(folder.Read("single-1.png")), 2);
}

}  // namespace
}  // namespace hosttest
