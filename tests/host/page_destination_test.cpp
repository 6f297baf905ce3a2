// Where pcxconvert's pages go: names that no two pages share, across inputs and spellings;
// several inputs in one stream; folders left as they were when pages are refused; a page
// without its palette colours; a replaced file of several hard links; a page's file that
// cannot be put in place, while the next page is read.
#include "host/pcxconvert/page_destination.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

fixture::Bytes OneBitPcx(int width, int height, uint32_t seed) {
    return fixture::EncodePcx(
        fixture::FromPixels(width, height, 1, 1, fixture::PhotoPixels(width, height, 1, seed)));
}

fixture::Bytes GreyPcx(int width, int height, uint32_t seed) {
    fixture::Image image =
        fixture::FromPixels(width, height, 8, 1, fixture::PhotoPixels(width, height, 255, seed));
    image.paletteInfo = 2;
    return fixture::EncodePcx(image);
}

fixture::Bytes PalettePcx(int width, int height, uint32_t seed) {
    fixture::Image image =
        fixture::FromPixels(width, height, 8, 1, fixture::PhotoPixels(width, height, 255, seed));
    image.trailer.emplace();
    for (std::size_t i = 0; i < image.trailer->size(); ++i)
        (*image.trailer)[i] = static_cast<uint8_t>(i * 7);
    return fixture::EncodePcx(image);
}

fixture::Bytes RgbPcx(int width, int height, uint32_t seed) {
    return fixture::EncodePcx(fixture::FromPixels(
        width, height, 8, 3, fixture::PhotoPixels(width, height, 0xFFFFFF, seed)));
}

// Every file below `folder`, folders too, as paths relative to it, sorted.
std::vector<std::string> Below(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PcxconvertPageNames, AnyTwoPagesOfTwoInputsForOneNameAreRefusedBeforeAnyWork) {
    ScratchFolder folder;
    folder.Write("x.dcx", fixture::EncodeDcx({GreyPcx(4, 4, 1), GreyPcx(5, 4, 2)}));
    folder.Write("x-2.pcx", GreyPcx(6, 4, 3));
    fs::create_directory(folder / "sub");
    folder.Write("sub/a.pcx", GreyPcx(4, 4, 4));
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::string absolute = (folder / "sub/a.pcx").string();
    for (const Case& c : {
             // The second page of x.dcx and the one page of x-2.pcx.
             Case{{"x.dcx", "x-2.pcx"}, "x.dcx and x-2.pcx would both write x-2.png"},
             Case{{"-o", "out/", "x-2.pcx", "x.dcx"},
                  "x-2.pcx and x.dcx would both write out/x-2.png"},
             // One output, spelled two ways.
             Case{{"sub/a.pcx", absolute},
                  "sub/a.pcx and " + absolute + " would both write sub/a.png"},
             Case{{"-o", "sub/../sub/", "sub/a.pcx", "./sub/a.pcx"},
                  "sub/a.pcx and ./sub/a.pcx would both write sub/a.png"},
         }) {
        SCOPED_TRACE(c.error);
        ProgramResult result = RunPcxconvert(c.arguments, folder.path());
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.err, "pcxconvert: " + c.error + "\nTry 'pcxconvert --help'.\n");
        EXPECT_EQ(Below(folder.path()),
                  (std::vector<std::string>{"sub", "sub/a.pcx", "x-2.pcx", "x.dcx"}))
            << "nothing written";
    }
    // Pages --pages leaves out write nothing, so they collide with nothing.
    ProgramResult first = RunPcxconvert({"--pages", "1", "x.dcx", "x-2.pcx"}, folder.path());
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_TRUE(fs::exists(folder / "x-1.png"));
    EXPECT_EQ(ReadPng(folder.Read("x-2.png")).width, 6);
}

// -o - with several inputs: every page of every input, in the inputs' order, whatever -j.
TEST(PcxconvertStreamOfInputs, NetpbmJoinsThePagesOfEveryInputAsTheirOwnFilesWould) {
    struct Case {
        std::string format;
        fixture::Bytes (*page)(int, int, uint32_t);
    };
    for (const Case& c : {Case{"pbm", OneBitPcx}, Case{"pgm", GreyPcx}, Case{"ppm", PalettePcx},
                          Case{"pnm", RgbPcx}, Case{"pam", PalettePcx}}) {
        SCOPED_TRACE(c.format);
        ScratchFolder folder;
        folder.Write("a.dcx", fixture::EncodeDcx({c.page(5, 3, 1), OneBitPcx(9, 2, 2)}));
        folder.Write("b.pcx", c.page(7, 4, 3));
        folder.Write("all", {});

        ProgramResult stream = RunPcxconvertWritingTo(
            (folder / "all").string(),
            {"-j", "4", "--format", c.format, "-o", "-", "a.dcx", "b.pcx"}, folder.path());
        ASSERT_EQ(stream.exitStatus, 0) << stream.err;
        ProgramResult files = RunPcxconvert(
            {"-q", "--format", c.format, "-o", "pages/", "a.dcx", "b.pcx"}, folder.path());
        ASSERT_EQ(files.exitStatus, 0) << files.err;

        fixture::Bytes joined;
        for (const char* page : {"pages/a-1.", "pages/a-2.", "pages/b."}) {
            fixture::Bytes bytes = folder.Read(page + c.format);
            ASSERT_FALSE(bytes.empty()) << page;
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(folder.Read("all"), joined);
    }
}

TEST(PcxconvertStreamOfInputs, PngOfMoreThanOnePageInAllIsRefusedBeforeAnythingIsWritten) {
    ScratchFolder folder;
    folder.Write("a.pcx", GreyPcx(4, 4, 1));
    folder.Write("b.pcx", GreyPcx(4, 4, 2));
    folder.Write("c.dcx", fixture::EncodeDcx({GreyPcx(4, 4, 3), GreyPcx(4, 4, 4)}));
    ProgramResult two = RunPcxconvert({"-o", "-", "a.pcx", "b.pcx"}, folder.path());
    EXPECT_EQ(two.exitStatus, 2);
    EXPECT_EQ(two.out, "");
    EXPECT_EQ(two.err,
              "pcxconvert: PNG to standard output holds one page, and the inputs have 2: a netpbm "
              "format (--format pnm) holds them all\nTry 'pcxconvert --help'.\n");
    // One page in all is one PNG.
    ProgramResult one =
        RunPcxconvert({"-q", "--pages", "2", "-o", "-", "a.pcx", "c.dcx"}, folder.path());
    EXPECT_EQ(one.exitStatus, 1);
    EXPECT_EQ(one.err, "pcxconvert: a.pcx: --pages chose none of its 1 page\n");
    EXPECT_EQ(ReadPng(fixture::Bytes(one.out.begin(), one.out.end())).width, 4);
}

TEST(PcxconvertFolders, RefusedPagesLeaveNoEmptyFolder) {
    ScratchFolder folder;
    fs::create_directories(folder / "archive/deep");
    fs::create_directories(folder / "archive/huge/er");
    fs::create_directories(folder / "archive/kept");
    // 4 planes of 8 bits in a version 3 header: no host renders them (version 5 ones are RGBA).
    fixture::Image deep = fixture::FromPixels(4, 2, 8, 4, fixture::PhotoPixels(4, 2, 255));
    deep.version = 3;
    folder.Write("archive/deep/deep.pcx", fixture::EncodePcx(deep));
    fixture::Image huge = fixture::FromPixels(1, 1, 8, 1, {0});
    huge.xMax = huge.yMax = 32765;
    huge.bytesPerLine = 32766;
    huge.rows.clear();
    folder.Write("archive/huge/er/huge.pcx", fixture::EncodePcx(huge));
    folder.Write("archive/kept/fax.dcx",
                 fixture::EncodeDcx({GreyPcx(4, 4, 1), PalettePcx(4, 4, 2)}));

    ProgramResult result =
        RunPcxconvert({"-q", "-j", "1", "--format", "pgm", "-o", "out/", "archive"}, folder.path());

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "pcxconvert: archive/deep/deep.pcx: unsupported image: 32 bits per pixel\n"
              "pcxconvert: archive/huge/er/huge.pcx: page 1: truncated: 32766 x 32766 pixels need "
              "at least 34142172 bytes of data, the file holds 0\n"
              "pcxconvert: archive/kept/fax.dcx: page 2: PGM holds grey images only, not a palette "
              "image (write PNG, PPM, PAM or PNM)\n");
    EXPECT_EQ(Below(folder / "out"), (std::vector<std::string>{"kept", "kept/fax-1.pgm"}));
}

// A page whose output was opened is dropped when the input ends before it is complete; the
// folders made for it go with it.
TEST(PcxconvertFolders, APageDroppedBeforeItsEndTakesTheFoldersMadeForIt) {
    ScratchFolder folder;
    fs::create_directory(folder / "out");
    const std::string input = (folder / "scan.pcx").string();
    const pcxhost::OutputNaming naming =
        pcxhost::OutputNaming::IntoFolder(folder / "out", pcxhost::OutputFormat::Pgm);
    const std::vector<pcxhost::FileIdentity> inputs;
    pcxhost::PageImage image;
    image.width = 3;
    image.height = 2;
    image.kind = pcxhost::ImageKind::Grey;
    {
        pcxhost::PageDestination destination(naming, inputs, input, pcxhost::FileType::Pcx, "a/b",
                                             {});
        ASSERT_FALSE(destination.Refusal(1, false));
        destination.Open(1, image);
        EXPECT_EQ(Below(folder / "out").size(), 3u) << "a, a/b and the temporary";
    }
    EXPECT_EQ(Below(folder / "out"), std::vector<std::string>{});
}

// A page of its own file is put in place while the next page is read: when that fails, the
// next page's Complete (or Finish, after the last page) throws it, and the next page's file is
// dropped.
TEST(PcxconvertPageFiles, APageThatCannotBePutInPlaceFailsAtTheNextPageOrTheEnd) {
    const pcxhost::PageImage image = [] {
        pcxhost::PageImage page;
        page.width = 3;
        page.height = 2;
        page.kind = pcxhost::ImageKind::Grey;
        page.bitsPerPixel = 8;
        return page;
    }();
    const uint8_t row[3] = {1, 2, 3};
    for (int pages : {1, 2}) {
        ScratchFolder folder;
        fs::create_directory(folder / "out");
        const std::string input = (folder / "x.dcx").string();
        const pcxhost::OutputNaming naming =
            pcxhost::OutputNaming::IntoFolder(folder / "out", pcxhost::OutputFormat::Png);
        const std::vector<pcxhost::FileIdentity> inputs;
        const std::string failure =
            "cannot write " + (folder / "out/x-1.png").string() + ": Is a directory";
        {
            pcxhost::PageDestination destination(naming, inputs, input, pcxhost::FileType::Dcx, "",
                                                 {1, 4});
            pcxhost::ImageWriter& first = destination.Open(1, image);
            // The rename onto a folder that holds a file fails.
            fs::create_directory(folder / "out/x-1.png");
            folder.Write("out/x-1.png/kept", {});
            for (int y = 0; y < image.height; ++y) first.WriteRow(row);
            destination.Complete();
            try {
                if (pages == 2) {
                    pcxhost::ImageWriter& second = destination.Open(2, image);
                    for (int y = 0; y < image.height; ++y) second.WriteRow(row);
                    destination.Complete();
                } else {
                    destination.Finish();
                }
                ADD_FAILURE() << pages << " pages: no failure";
            } catch (const pcxhost::WriteError& error) {
                EXPECT_EQ(error.what(), failure) << pages << " pages";
            }
        }
        EXPECT_EQ(Below(folder / "out"), (std::vector<std::string>{"x-1.png", "x-1.png/kept"}))
            << pages << " pages";
    }
}

// A writer that leaves the palette out of an 8-bit palette page: the page arrived whole and is
// converted, as grey levels, with its warning.
TEST(PcxconvertNoPalette, AWholePageWithoutColoursIsConvertedAsGreyWithAWarning) {
    constexpr int kWidth = 6, kHeight = 3;
    const std::vector<uint32_t> indices = fixture::PhotoPixels(kWidth, kHeight, 255);
    ScratchFolder folder;
    folder.Write("bare.pcx",
                 fixture::EncodePcx(fixture::FromPixels(kWidth, kHeight, 8, 1, indices)));

    ProgramResult result = RunPcxconvert({"bare.pcx"}, folder.path());

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(
        result.err,
        "pcxconvert: bare.pcx: page 1: no palette colours received: written as grey levels\n");
    ConvertedImage png = ReadPng(folder.Read("bare.png"));
    EXPECT_EQ(png.layout, "png 8-bit grey");
    std::vector<Rgb> expected;
    for (uint32_t v : indices) expected.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    EXPECT_EQ(png.pixels, expected);
    // The check of --info -v finds the same, and says so with the same status.
    ProgramResult info = RunPcxconvert({"--info", "-v", "bare.pcx"}, folder.path());
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_NE(info.out.find("warning:         no palette colours received"), std::string::npos)
        << info.out;
}

// A replaced file of several hard links is written in place: every name of it shows the new
// image, and it keeps its mode. A file of one name is replaced by a rename, as before.
TEST(PcxconvertHardLinks, AFileOfSeveralNamesIsWrittenInPlace) {
    ScratchFolder folder;
    folder.Write("scan.pcx", GreyPcx(7, 5, 1));
    folder.Write("scan.pgm", {'o', 'l', 'd'});
    fs::create_hard_link(folder / "scan.pgm", folder / "other-name.pgm");
    chmod((folder / "scan.pgm").c_str(), 0640);
    struct stat before {};
    ASSERT_EQ(stat((folder / "scan.pgm").c_str(), &before), 0);

    ProgramResult result = RunPcxconvert({"-o", "scan.pgm", "scan.pcx"}, folder.path());

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    struct stat after {};
    ASSERT_EQ(stat((folder / "scan.pgm").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadNetpbm(folder.Read("other-name.pgm")).width, 7);
    EXPECT_EQ(folder.Read("other-name.pgm"), folder.Read("scan.pgm"));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"other-name.pgm", "scan.pcx", "scan.pgm"}))
        << "no temporary left";

    // A failed conversion leaves the linked file as it was.
    folder.Write("bad.pcx", {10, 5, 1, 8});
    ProgramResult failed = RunPcxconvert({"-o", "scan.pgm", "bad.pcx"}, folder.path());
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(ReadNetpbm(folder.Read("other-name.pgm")).width, 7);
}

}  // namespace
}  // namespace hosttest
