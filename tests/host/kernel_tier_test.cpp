// PCXFILTER_CPU from the outside: pcxconvert names the tier it runs, every tier the machine has
// gives the same output, and a value that names no tier is reported in one line and runs the
// widest tier.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pcx/kernels/tier_choice.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// Sets the variable for the programs this test starts, and unsets it afterwards.
struct TierVariable {
    // The last argument makes setenv replace a value that is already there.
    explicit TierVariable(const char* value) { setenv(kTierVariable, value, 1); }
    // The variable is removed, not put back to an earlier value, so two of these must not overlap
    // in one test.
    ~TierVariable() { unsetenv(kTierVariable); }
    // A copy would unset the variable when it is destroyed, while the first object is still in
    // use.
    TierVariable(const TierVariable&) = delete;
    TierVariable& operator=(const TierVariable&) = delete;
};

// Expectations come from the project's own choice of tier, given nothing to go on, so they fit the
// machine the tests run on.
InstructionSet Widest() {
    return ChooseTier({});
}

// The variable is set only until this function returns, which covers the one run it starts.
std::string VersionWith(const char* value, ScratchFolder& folder) {
    TierVariable variable(value);
    ProgramResult version = RunPcxconvert({"--version"}, folder.path());
    EXPECT_EQ(version.exitStatus, 0) << version.err;
    return version.out;
}

TEST(PcxconvertKernelTier, VersionNamesTheTierInUseWhichTheVariableOnlyLowers) {
    ScratchFolder folder;
    // PCXCONVERT_VERSION must be a string literal, as it is joined to its neighbours at compile
    // time.
    const std::string release = "pcxconvert " PCXCONVERT_VERSION "\nkernels: ";
    struct Case {
        const char* value;
        InstructionSet asked;
    };
    // Names count in upper or lower case. An empty or unknown value is listed as Avx512, so the
    // minimum below leaves the machine's widest tier.
    for (const Case& c :
         {Case{"baseline", InstructionSet::Baseline}, Case{"AVX2", InstructionSet::Avx2},
          Case{"avx2", InstructionSet::Avx2}, Case{"Avx512", InstructionSet::Avx512},
          Case{"", InstructionSet::Avx512}, Case{"pentium", InstructionSet::Avx512}}) {
        SCOPED_TRACE(c.value);
        // The minimum needs the enumerators in order from narrowest to widest. Where the widest is
        // Avx2, asking for Avx512 gives Avx2 and asking for baseline still gives Baseline.
        EXPECT_EQ(VersionWith(c.value, folder),
                  release + TierName(std::min(c.asked, Widest())) + "\n");
    }
}

TEST(PcxconvertKernelTier, EveryTierWritesTheSameFilesAndAnUnknownValueIsOneWarningLine) {
    ScratchFolder folder;
    fixture::Image palette =
        fixture::FromPixels(1000, 40, 8, 1, fixture::PhotoPixels(1000, 40, 255, 3));
    palette.trailer.emplace();
    // Entry k starts with the byte 21k modulo 256. As 21 is odd, no two of the 256 entries start
    // alike, so a pixel given the wrong entry changes the output.
    for (std::size_t i = 0; i < palette.trailer->size(); ++i)
        (*palette.trailer)[i] = static_cast<uint8_t>(i * 7);
    folder.Write("palette.pcx", fixture::EncodePcx(palette));
    folder.Write("rgb.pcx", fixture::EncodePcx(fixture::FromPixels(
                                700, 30, 8, 3, fixture::PhotoPixels(700, 30, 0xFFFFFF, 5))));
    folder.Write("planes.pcx", fixture::EncodePcx(fixture::FromPixels(
                                   900, 30, 1, 4, fixture::PhotoPixels(900, 30, 15, 9))));
    // The comparisons below go by index in this list. The RGB page has no PPM here because the
    // second run is not given it.
    const std::vector<std::string> outputs = {"png/palette.png", "ppm/palette.ppm", "png/rgb.png",
                                              "png/planes.png", "ppm/planes.ppm"};
    // Runs the program twice under one value and answers the files with both error texts joined.
    // Every call writes to the same paths, so the files are read into memory before the next call
    // replaces them.
    const auto convert = [&](const char* value) {
        TierVariable variable(value);
        ProgramResult result = RunPcxconvert(
            {"-q", "-o", "png/", "palette.pcx", "rgb.pcx", "planes.pcx"}, folder.path());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        ProgramResult ppm = RunPcxconvert(
            {"-q", "-o", "ppm/", "--format", "ppm", "palette.pcx", "planes.pcx"}, folder.path());
        EXPECT_EQ(ppm.exitStatus, 0) << ppm.err;
        std::vector<fixture::Bytes> files;
        for (const std::string& name : outputs) files.push_back(folder.Read(name));
        return std::make_pair(files, result.err + ppm.err);
    };
    // The baseline files are the reference for all the other tiers.
    const auto [expected, quiet] = convert("baseline");
    EXPECT_EQ(quiet, "");
    for (InstructionSet set : kInstructionSets) {
        // A tier the processor lacks would only run as a lower one, so comparing it would show
        // nothing.
        if (!ProcessorRuns(set)) continue;
        SCOPED_TRACE(TierName(set));
        const auto [files, err] = convert(TierName(set));
        EXPECT_EQ(err, "");
        for (std::size_t i = 0; i < outputs.size(); ++i)
            EXPECT_TRUE(files[i] == expected[i]) << outputs[i];
    }
    // Each program reports the value once, however many pages and threads it decodes.
    const auto [files, err] = convert("sse9");
    const std::string line =
        "pcxfilter: warning: PCXFILTER_CPU=sse9 is none of baseline, avx2, "
        "avx512; using " +
        std::string(TierName(Widest())) + "\n";
    // The line is expected twice because convert starts two programs, and -q does not silence it.
    EXPECT_EQ(err, line + line);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_TRUE(files[i] == expected[i]) << outputs[i];
}

}  // namespace
}  // namespace hosttest
