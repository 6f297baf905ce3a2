// The close of a batch: the summary on standard error, its counts, and the failures in the
// order the inputs were named whatever -j.
#include "host/pcxconvert/batch_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

fixture::Bytes GreyPcx(int width, int height, uint32_t seed) {
    fixture::Image image =
        fixture::FromPixels(width, height, 8, 1, fixture::PhotoPixels(width, height, 255, seed));
    image.paletteInfo = 2;
    return fixture::EncodePcx(image, fixture::Runs::LiteralsOnly);
}

fixture::Bytes DeepPcx() {
    // 4 planes of 8 bits in a version 3 header: no host renders them (version 5 ones are RGBA).
    fixture::Image image = fixture::FromPixels(4, 2, 8, 4, fixture::PhotoPixels(4, 2, 255));
    image.version = 3;
    return fixture::EncodePcx(image);
}

std::string WithoutTime(const std::string& text) {
    return std::regex_replace(text, std::regex(", [0-9]+\\.[0-9] s\n"), ", TIME\n");
}

// A folder of eight inputs: converted, damaged (its data end early), with a refused page, not
// an image at all, and a file below that is none of ours.
class PcxconvertBatchSummary : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(folder_ / "in");
        folder_.Write("in/a.pcx", GreyPcx(5, 4, 1));
        folder_.Write("in/b.dcx",
                      fixture::EncodeDcx({GreyPcx(5, 4, 2), DeepPcx(), GreyPcx(6, 4, 3)}));
        folder_.Write("in/c.pcx", fixture::Truncate(GreyPcx(8, 6, 4), 128 + 3 * 8));
        folder_.Write("in/d.pcx", GreyPcx(3, 3, 5));
        folder_.Write("in/e.pcx", DeepPcx());
        folder_.Write("in/f.pcx", GreyPcx(4, 4, 6));
        folder_.Write("in/notes.txt", {'n', '\n'});
        fixture::Bytes planes5 = GreyPcx(4, 4, 7);
        planes5[65] = 5;
        folder_.Write("in/g.pcx", planes5);
    }
    ScratchFolder folder_;
};

TEST_F(PcxconvertBatchSummary, CountsWhatTheBatchDidAndListsFailuresInInputOrder) {
    const std::string summary =
        "pcxconvert: skipped 1 file that is not a PCX, DCX or Snapshot file\n"
        "pcxconvert: 3 of 7 inputs converted, 6 pages written, 1 damaged, 3 refused, 1 skipped, "
        "TIME\n"
        "pcxconvert: failed: in/b.dcx: page 2: unsupported image: 32 bits per pixel\n"
        "pcxconvert: failed: in/c.pcx: page 1: the data end at row 3 of 6\n"
        "pcxconvert: failed: in/e.pcx: unsupported image: 32 bits per pixel\n"
        "pcxconvert: failed: in/g.pcx: planes 5: at most 4\n";
    for (const char* jobs : {"1", "7"}) {
        SCOPED_TRACE(jobs);
        ProgramResult result =
            RunPcxconvert({"-j", jobs, "--format", "pgm", "-o", "out/", "in"}, folder_.path());
        EXPECT_EQ(result.exitStatus, 1);
        // The lines as the inputs failed, then the summary.
        const std::string err = WithoutTime(result.err);
        ASSERT_GE(err.size(), summary.size()) << err;
        EXPECT_EQ(err.substr(err.size() - summary.size()), summary) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4 + 6) << err;
        std::filesystem::remove_all(folder_ / "out");
    }
    // -q: the failures' own lines only.
    ProgramResult quiet =
        RunPcxconvert({"-q", "-j", "1", "--format", "pgm", "-o", "out/", "in"}, folder_.path());
    EXPECT_EQ(quiet.err,
              "pcxconvert: in/b.dcx: page 2: unsupported image: 32 bits per pixel\n"
              "pcxconvert: in/c.pcx: page 1: the data end at row 3 of 6\n"
              "pcxconvert: in/e.pcx: unsupported image: 32 bits per pixel\n"
              "pcxconvert: in/g.pcx: planes 5: at most 4\n"
              "pcxconvert: skipped 1 file that is not a PCX, DCX or Snapshot file\n");
}

TEST_F(PcxconvertBatchSummary, ComesWithMoreThanOneInputConvertedOrAFailureAmongSeveral) {
    // Two inputs converted.
    ProgramResult two = RunPcxconvert({"-o", "out/", "in/a.pcx", "in/d.pcx"}, folder_.path());
    EXPECT_EQ(two.exitStatus, 0);
    EXPECT_EQ(WithoutTime(two.err),
              "pcxconvert: 2 of 2 inputs converted, 2 pages written, 0 damaged, 0 refused, 0 "
              "skipped, TIME\n");
    // One input says all in its own lines, whole or not.
    for (const char* input : {"in/a.pcx", "in/e.pcx"}) {
        ProgramResult one = RunPcxconvert({"-o", "out/", input}, folder_.path());
        EXPECT_EQ(one.err.find(" inputs converted"), std::string::npos) << one.err;
    }
}

}  // namespace
}  // namespace hosttest
