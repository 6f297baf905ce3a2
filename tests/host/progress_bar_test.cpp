// The progress bar: what its line shows, and that it appears on a terminal once the work takes
// more than about a second, and not for quicker work.
#include "host/pcxconvert/progress_bar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

using namespace std::chrono_literals;

TEST(PcxconvertProgressLine, ShowsFilesAndPagesOfAllTheRateAndTheTimeLeft) {
    pcxhost::ProgressCounts counts;
    counts.bytesRead = 40'000'000;
    counts.totalBytes = 100'000'000;
    counts.filesDone = 2;
    counts.totalFiles = 5;
    counts.pagesDone = 7;
    counts.totalPages = 12;
    counts.seconds = 4;
    EXPECT_EQ(pcxhost::ProgressLine(counts, 79),
              "[###########                  ] 40%  files 2/5  pages 7/12  10.0 MB/s  6 s left");
    // Narrow: the counts alone, cut to the width.
    EXPECT_EQ(pcxhost::ProgressLine(counts, 30), " 40%  files 2/5  pages 7/12  1");
    // Pages past what the page tables said: no total. Early on: no time left.
    counts.pagesDone = 13;
    counts.bytesRead = 500'000;
    counts.seconds = 0.5;
    EXPECT_EQ(pcxhost::ProgressLine(counts, 60),
              "[                        ] 0%  files 2/5  pages 13  1.0 MB/s");
    counts.bytesRead = 20'000'000;
    counts.seconds = 150;
    EXPECT_TRUE(pcxhost::ProgressLine(counts, 70)
                    .ends_with(" 20%  files 2/5  pages 13  0.1 MB/s  10 min 0 s left"));
}

// The input arrives through a pipe after a pause: the work takes that long.
TEST(PcxconvertProgressBar, AppearsOnATerminalOnceTheWorkTakesMoreThanASecond) {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal here";
    close(terminal);
    ScratchFolder folder;
    fixture::Image image = fixture::FromPixels(30, 20, 8, 1, fixture::PhotoPixels(30, 20, 255));
    image.paletteInfo = 2;
    const fixture::Bytes input = fixture::EncodePcx(image);

    ProgramResult slow =
        RunPcxconvertOnTerminal(input, 1800ms, {"-o", "slow.pgm", "-"}, folder.path());
    EXPECT_EQ(slow.exitStatus, 0) << slow.err;
    EXPECT_NE(slow.err.find("\r[          "), std::string::npos) << slow.err;
    EXPECT_NE(slow.err.find("] 0%  files 0/1  pages 0/1  0.0 MB/s"), std::string::npos) << slow.err;
    // Cleared at the end: the terminal is left as it was found.
    EXPECT_TRUE(slow.err.ends_with("\r\033[K")) << slow.err;
    EXPECT_EQ(ReadNetpbm(folder.Read("slow.pgm")).width, 30);

    ProgramResult quick =
        RunPcxconvertOnTerminal(input, 0ms, {"-o", "quick.pgm", "-"}, folder.path());
    EXPECT_EQ(quick.exitStatus, 0) << quick.err;
    EXPECT_EQ(quick.err, "");
    ProgramResult quiet =
        RunPcxconvertOnTerminal(input, 1800ms, {"-q", "-o", "quiet.pgm", "-"}, folder.path());
    EXPECT_EQ(quiet.exitStatus, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace hosttest
