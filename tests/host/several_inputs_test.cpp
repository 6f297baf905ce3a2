// pcxconvert on many inputs at once: each is converted by its own filter instance, on as many
// threads as -j asks, and every output holds its own input's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

TEST(PcxconvertSeveralInputs, EachIsConvertedOnItsOwn) {
    constexpr int kInputs = 12;
    ScratchFolder folder;
    // An existing folder, named without a closing '/'.
    std::vector<std::string> arguments{"-j", "4", "-o", "out", "--format", "pgm"};
    std::vector<std::vector<uint32_t>> levels;
    for (int i = 0; i < kInputs; ++i) {
        // Sizes and contents differ from input to input, so a mix-up shows.
        int width = 20 + i, height = 30 + 7 * i;
        levels.push_back(fixture::PhotoPixels(width, height, 255, i + 1));
        fixture::Image image = fixture::FromPixels(width, height, 8, 1, levels.back());
        image.paletteInfo = 2;
        std::string name = "in" + std::to_string(i) + ".pcx";
        folder.Write(name, fixture::EncodePcx(image));
        arguments.push_back(name);
    }
    std::filesystem::create_directory(folder / "out");

    ProgramResult result = RunPcxconvert(arguments, folder.path());

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (int i = 0; i < kInputs; ++i) {
        SCOPED_TRACE(i);
        ConvertedImage image = ReadNetpbm(folder.Read("out/in" + std::to_string(i) + ".pgm"));
        ASSERT_EQ(image.width, 20 + i);
        std::vector<Rgb> expected;
        for (uint32_t v : levels[i]) expected.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
        EXPECT_EQ(image.pixels, expected);
    }
}

TEST(PcxconvertCommandLine, HelpCoversEveryOptionAndVersionNamesTheRelease) {
    ScratchFolder folder;
    ProgramResult help = RunPcxconvert({"--help"}, folder.path());
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* option :
         {"-o, --output", "--format", "--info", "--json", "--pages", "--type", "--filter",
          "-j, --jobs", "-q, --quiet", "--version", "-h, --help", "-v, --verbose", "--max-pixels"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ProgramResult version = RunPcxconvert({"--version"}, folder.path());
    EXPECT_EQ(version.exitStatus, 0);
    // Then the kernels in use (kernel_tier_test.cpp).
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1),
              "pcxconvert " PCXCONVERT_VERSION "\n");
}

TEST(PcxconvertCommandLine, FilterOptionNamesTheLibraryToLoad) {
    ScratchFolder folder;
    folder.Write("image.pcx", fixture::EncodePcx(fixture::FromPixels(2, 2, 1, 1, {0, 1, 1, 0})));
    ProgramResult loaded =
        RunPcxconvert({"--filter", PCXFILTER_LIBRARY_PATH, "image.pcx"}, folder.path());
    EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"image.pcx", "image.png"}));
    std::filesystem::remove(folder / "image.png");

    // A library named on the command line that cannot be loaded: the command cannot run.
    ProgramResult result = RunPcxconvert({"--filter", "./nowhere.so", "image.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(
        result.err,
        "pcxconvert: cannot load the filter: ./nowhere.so: cannot open shared object file: No "
        "such file or directory\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"image.pcx"});
}

}  // namespace
}  // namespace hosttest
