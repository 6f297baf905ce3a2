// pcxconvert --png-level: every level from 0 to 9 writes the same pixels, no level a larger
// file than level 0 (stored), level 9 a much smaller one of flat bands; a level outside 0 to 9
// is a usage error.
#include <gtest/gtest.h>

#include <string>

#include "host/encode/writer_factory.h"
#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// Level 0 serves as the reference: its decoded pixels, layout and file size are kept, and the
// files of levels 1 to 9 are held against them, separately for each image.
TEST(PcxconvertPngLevel, EveryLevelWritesTheSamePixels) {
    ScratchFolder folder;
    fixture::Image palette = fixture::FromPixels(300, 40, 8, 1, fixture::FlatPixels(300, 40, 255));
    palette.trailer.emplace();
    for (const auto& [name, image] :
         {std::pair{"palette.pcx", palette},
          std::pair{"rgb.pcx",
                    fixture::FromPixels(200, 30, 8, 3, fixture::PhotoPixels(200, 30, 0xFFFFFF))},
          std::pair{"one-bit.pcx",
                    fixture::FromPixels(333, 20, 1, 1, fixture::PhotoPixels(333, 20, 1))}}) {
        folder.Write(name, fixture::EncodePcx(image));
        ConvertedImage first;
        std::size_t storedSize = 0;
        // The levels must run upwards from 0, since that pass fills `first` and `storedSize`;
        // started at 1, the comparisons would be against an empty image and a size of 0.
        for (int level = 0; level <= 9; ++level) {
            const ProgramResult run = RunPcxconvert(
                {"-q", "--png-level", std::to_string(level), "-o", "out.png", name}, folder.path());
            // A failed run ends the test here, because out.png would then be absent or still hold
            // the previous level's output.
            ASSERT_EQ(run.exitStatus, 0) << name << " level " << level << ": " << run.err;
            const fixture::Bytes png = folder.Read("out.png");
            const ConvertedImage converted = ReadPng(png);
            if (level == 0) {
                first = converted;
                storedSize = png.size();
            }
            EXPECT_EQ(converted.pixels, first.pixels) << name << " level " << level;
            EXPECT_EQ(converted.layout, first.layout) << name << " level " << level;
            // Noise compresses to nothing less than stored; flat bands do.
            EXPECT_LE(png.size(), storedSize) << name << " level " << level;
            // `name` is a C string, so it is wrapped in std::string to compare characters and not
            // pointers.
            if (level == 9 && std::string(name) == "palette.pcx") {
                EXPECT_LT(png.size(), storedSize / 4);
            }
        }
    }
}

TEST(PcxconvertPngLevel, OutsideZeroToNineIsAUsageError) {
    ScratchFolder folder;
    // The input is a small well-formed page, which leaves the level as the reason for a refusal.
    folder.Write("in.pcx", fixture::EncodePcx(
                               fixture::FromPixels(4, 2, 8, 1, fixture::FlatPixels(4, 2, 255))));
    // One past the top, one below the bottom, no number, and no text at all.
    for (const char* level : {"10", "-1", "x", ""}) {
        const ProgramResult run = RunPcxconvert({"--png-level", level, "in.pcx"}, folder.path());
        EXPECT_EQ(run.exitStatus, 2) << "'" << level << "'";
        EXPECT_NE(run.err.find("--png-level"), std::string::npos) << run.err;
    }
    // Without -o the output would be named after the input; checked once, after all four runs.
    EXPECT_FALSE(std::filesystem::exists(folder / "in.png"));
}

}  // namespace
}  // namespace hosttest
