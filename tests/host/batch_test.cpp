// pcxconvert on batches: folders given as inputs, outputs into a folder that keeps the inputs'
// relative paths, names that two inputs would share, numbered page names.
#include <gtest/gtest.h>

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

fixture::Bytes GreyPcx(int width, int height, uint32_t seed) {
    fixture::Image image =
        fixture::FromPixels(width, height, 8, 1, fixture::PhotoPixels(width, height, 255, seed));
    image.paletteInfo = 2;
    return fixture::EncodePcx(image);
}

// Every file below `folder`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder));
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PcxconvertBatch, AFolderTreeConvertsByContentWithItsRelativePathsKept) {
    ScratchFolder folder;
    fs::create_directories(folder / "archive/1994/march");
    fs::create_directories(folder / "archive/faxes");
    folder.Write("archive/cover.pcx", GreyPcx(6, 4, 1));
    // Told by content, not by name: an image without an extension, and a text named .pcx.
    folder.Write("archive/1994/march/scan", GreyPcx(5, 3, 2));
    folder.Write("archive/1994/notes.pcx", {'n', 'o', 't', 'e', '\n'});
    folder.Write("archive/1994/README", {'r', '\n'});
    folder.Write("archive/faxes/fax.dcx", fixture::EncodeDcx({GreyPcx(3, 2, 3), GreyPcx(4, 2, 4)}));
    // A damaged file among the good ones.
    fixture::Bytes bad = GreyPcx(5, 3, 5);
    bad[65] = 5;
    folder.Write("archive/faxes/bad.pcx", bad);

    ProgramResult result =
        RunPcxconvert({"-q", "-j", "3", "--format", "pgm", "-o", "out/", "archive"}, folder.path());

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "pcxconvert: archive/faxes/bad.pcx: planes 5: at most 4\n"
              "pcxconvert: skipped 2 files that are not PCX, DCX or Snapshot files\n");
    EXPECT_EQ(FilesBelow(folder / "out"),
              (std::vector<std::string>{"1994/march/scan.pgm", "cover.pgm", "faxes/fax-1.pgm",
                                        "faxes/fax-2.pgm"}));
    EXPECT_EQ(ReadNetpbm(folder.Read("out/faxes/fax-2.pgm")).width, 4);
    EXPECT_EQ(ReadNetpbm(folder.Read("out/1994/march/scan.pgm")).width, 5);
}

// Many inputs at once (each with a smaller read-ahead, one band thread) write the bytes that
// one at a time writes: pages of one row to several read-ahead blocks, among them one of
// several pages.
TEST(PcxconvertBatch, ManyInputsAtOnceWriteTheBytesOfOneAtATime) {
    ScratchFolder folder;
    fs::create_directories(folder / "in");
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        const int side = 1 + (i * 97) % 700;  // up to half a megabyte of pixels
        const std::string name = "in/tile-" + std::to_string(i) + ".pcx";
        folder.Write(name, GreyPcx(side, side + i % 3, uint32_t(i + 1)));
        names.push_back("tile-" + std::to_string(i) + ".png");
    }
    folder.Write("in/pages.dcx", fixture::EncodeDcx({GreyPcx(300, 200, 90), GreyPcx(5, 7, 91)}));
    names.push_back("pages-1.png");
    names.push_back("pages-2.png");
    std::sort(names.begin(), names.end());

    for (const char* jobs : {"1", "3", "16"}) {
        ProgramResult result = RunPcxconvert(
            {"-q", "-j", jobs, "-o", std::string("out-") + jobs + "/", "in"}, folder.path());
        ASSERT_EQ(result.exitStatus, 0) << jobs << ": " << result.err;
        EXPECT_EQ(FilesBelow(folder / ("out-" + std::string(jobs))), names) << jobs;
    }
    for (const std::string& name : names) {
        const fixture::Bytes one = folder.Read("out-1/" + name);
        EXPECT_GT(ReadPng(one).width, 0) << name;
        EXPECT_TRUE(folder.Read("out-3/" + name) == one) << name;
        EXPECT_TRUE(folder.Read("out-16/" + name) == one) << name;
    }
}

TEST(PcxconvertBatch, TheOutputFolderIsMadeWhenMissing) {
    ScratchFolder folder;
    folder.Write("a.pcx", GreyPcx(4, 4, 1));
    folder.Write("b.pcx", GreyPcx(4, 4, 2));
    ProgramResult result = RunPcxconvert({"-o", "new/deeper/", "a.pcx", "b.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(FilesBelow(folder / "new"),
              (std::vector<std::string>{"deeper/a.png", "deeper/b.png"}));
}

TEST(PcxconvertBatch, TwoInputsForOneOutputAreRefusedBeforeAnyIsConverted) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    for (const Case& c : {
             Case{{"-o", "out/", "a/x.pcx", "b/x.pcx"},
                  "pcxconvert: a/x.pcx and b/x.pcx would both write out/x.png\n"},
             // A folder of several images into one file name.
             Case{{"-o", "one.png", "a"},
                  "pcxconvert: a/first.pcx and a/x.pcx would both write one.png\n"},
         }) {
        ScratchFolder folder;
        fs::create_directories(folder / "a");
        fs::create_directories(folder / "b");
        folder.Write("a/x.pcx", GreyPcx(4, 4, 1));
        folder.Write("a/first.pcx", GreyPcx(4, 4, 3));
        folder.Write("b/x.pcx", GreyPcx(4, 4, 2));
        ProgramResult result = RunPcxconvert(c.arguments, folder.path());
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.err, c.error + "Try 'pcxconvert --help'.\n");
        EXPECT_EQ(FilesBelow(folder.path()),
                  (std::vector<std::string>{"a/first.pcx", "a/x.pcx", "b/x.pcx"}))
            << "nothing written";
    }
}

TEST(PcxconvertBatch, PageNumbersTakePrintfWidths) {
    ScratchFolder folder;
    std::vector<fixture::Bytes> pages;
    for (int i = 0; i < 11; ++i) pages.push_back(GreyPcx(2 + i, 2, i + 1));
    folder.Write("fax.dcx", fixture::EncodeDcx(pages));
    ProgramResult result =
        RunPcxconvert({"-o", "p%03d-%d-%2d.pgm", "--pages", "1,10-11", "fax.dcx"}, folder.path());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"fax.dcx", "p001-1- 1.pgm",
                                                        "p010-10-10.pgm", "p011-11-11.pgm"}));
    EXPECT_EQ(ReadNetpbm(folder.Read("p011-11-11.pgm")).width, 12);
}

// The examples of the README and the man page, on a copy of samples/ (which holds a README too).
TEST(PcxconvertBatch, TheSampleExamplesRunAsWritten) {
    ScratchFolder folder;
    fs::copy(PCXFILTER_SAMPLES_DIR, folder / "samples");
    ProgramResult folderInput = RunPcxconvert({"-q", "-o", "out/", "samples/"}, folder.path());
    EXPECT_EQ(folderInput.exitStatus, 0) << folderInput.err;
    EXPECT_EQ(FilesBelow(folder / "out").size(), 8u);
    ProgramResult named = RunPcxconvert({"-q", "-o", "pcx/", "samples/16-colours.pcx",
                                         "samples/256-colours.pcx", "samples/rgb.pcx"},
                                        folder.path());
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    ProgramResult info = RunPcxconvert({"--info", "samples/"}, folder.path());
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 9);
}

}  // namespace
}  // namespace hosttest
