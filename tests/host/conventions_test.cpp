// pcxconvert's command line as users of other converters expect it: formats named in either
// case, an empty output path refused, and reasons that read well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// Three planes of 8 bits make this a colour image, which PPM can hold and PBM cannot; both tests
// below depend on that.
fixture::Bytes RgbPcx() {
    return fixture::EncodePcx(
        fixture::FromPixels(4, 2, 8, 3, fixture::PhotoPixels(4, 2, 0xFFFFFF)));
}

TEST(PcxconvertConventions, FormatAndTypeNamesInEitherCase) {
    // The loop variable is a std::string, so the comparison with "ppm" below is by text.
    // Lower-case "pcx" goes with "ppm" and upper-case "PCX" with the other two, so both options
    // are tried in both cases.
    for (const std::string format : {"PPM", "Ppm", "ppm"}) {
        SCOPED_TRACE(format);
        ScratchFolder folder;
        folder.Write("in.pcx", RgbPcx());
        ProgramResult result = RunPcxconvert(
            {"--type", format == "ppm" ? "pcx" : "PCX", "--format", format, "-o", "-", "in.pcx"},
            folder.path());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out.substr(0, 3), "P6\n");
    }
}

// Status 2, with the --help hint, is for a command line refused as such; status 1 is for an input
// that could not be converted. PBM in capitals is accepted as a format and fails only on the
// image's colours.
TEST(PcxconvertConventions, CommandLinesRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"-o", "", "in.pcx"},
         2,
         "pcxconvert: -o needs a file name, a folder ending in /, or -\nTry 'pcxconvert "
         "--help'.\n"},
        {{"--output=", "in.pcx"},
         2,
         "pcxconvert: -o needs a file name, a folder ending in /, or -\nTry 'pcxconvert "
         "--help'.\n"},
        {{"--format", "PBM", "in.pcx"},
         1,
         "pcxconvert: in.pcx: PBM holds one-bit images only, not an RGB image (write PNG, PPM, "
         "PAM or PNM)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ScratchFolder folder;
        folder.Write("in.pcx", RgbPcx());
        ProgramResult result = RunPcxconvert(c.arguments, folder.path());
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.err, c.error);
        // A refused run must leave no output behind, not even an empty file.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"in.pcx"});
    }
}

}  // namespace
}  // namespace hosttest
