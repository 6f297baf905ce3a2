// pcxconvert reading standard input, a pipe or a FIFO: input that cannot seek is read whole
// into memory, its type is told by its content, and it converts as the same file on disk does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/measured_run.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// An 8-bit image with its 256 colours after the rows: reading it seeks to the file's end.
fixture::Bytes PcxWithTrailingPalette() {
    // The page is 9 pixels wide, 5 high and 8 bits deep in one plane, with values up to 255, so
    // its pixels can point anywhere in the 256-colour palette.
    fixture::Image image = fixture::FromPixels(9, 5, 8, 1, fixture::PhotoPixels(9, 5, 255));
    // 256 colours of three bytes make the 768 entries. The cast keeps i * 7 modulo 256, so entry
    // 37 is 259 - 256 = 3.
    std::array<uint8_t, 768> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7);
    image.trailer = colours;
    return fixture::EncodePcx(image);
}

fixture::Bytes ThreePageDcx() {
    std::vector<fixture::Bytes> pages;
    // Page n is n + 2 pixels wide, so the three pages are 3, 4 and 5 pixels wide.
    // InfoListsThePagesOfAPipe checks these widths, so change both together.
    for (int n = 1; n <= 3; ++n)
        pages.push_back(fixture::EncodePcx(
            fixture::FromPixels(n + 2, 3, 1, 1, fixture::PhotoPixels(n + 2, 3, 1, n))));
    return fixture::EncodeDcx(pages);
}

fixture::Bytes Snapshot() {
    return fixture::EncodeSnapshot(
        fixture::FromPixels(6, 4, 8, 1, fixture::PhotoPixels(6, 4, 255)));
}

struct InputCase {
    std::string name;
    fixture::Bytes file;
    std::vector<std::string> outputs;  // what -o page-%d.png makes of it
};

// GoogleTest prints a parameter through this operator. Without it, a failure would show the raw
// bytes of the struct instead of the case's name.
std::ostream& operator<<(std::ostream& out, const InputCase& c) {
    return out << c.name;
}

const std::vector<InputCase>& Inputs() {
    // Built once, on the first call, and so ready whenever GoogleTest evaluates the generator that
    // registers the tests.
    static const std::vector<InputCase> inputs = {
        {"Pcx", PcxWithTrailingPalette(), {"page-1.png"}},
        {"Dcx", ThreePageDcx(), {"page-1.png", "page-2.png", "page-3.png"}},
        {"Snapshot", Snapshot(), {"page-1.png"}},
    };
    return inputs;
}

// How the input reaches pcxconvert.
enum class Feed { Pipe, Fifo, RedirectedFile };

// OnDisk gives the reference pages and Run gives the result of one way of feeding the same bytes.
// Both use the same -o pattern, so their outputs carry the same names and can be compared one by
// one.
class PcxconvertStandardInput : public testing::TestWithParam<InputCase> {
  protected:
    // Converts the case's file as it lies on disk, into `folder`'s "disk" subfolder.
    std::vector<fixture::Bytes> OnDisk() {
        ScratchFolder folder;
        folder.Write("in", GetParam().file);
        ProgramResult result = RunPcxconvert({"-o", "page-%d.png", "in"}, folder.path());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::vector<fixture::Bytes> pages;
        for (const std::string& name : GetParam().outputs) pages.push_back(folder.Read(name));
        return pages;
    }

    // Leaves nothing but pcxconvert's outputs in `folder`: the input file or FIFO that a feed
    // needs is removed again, because the caller compares the folder's names with the expected
    // outputs.
    ProgramResult Run(Feed feed, const ScratchFolder& folder) {
        const fixture::Bytes& file = GetParam().file;
        switch (feed) {
            case Feed::Pipe:
                return RunPcxconvertFedWith(file, {"-o", "page-%d.png", "-"}, folder.path());
            case Feed::RedirectedFile: {
                folder.Write("in", file);
                // The argument is still "-", but this descriptor is a regular file and can seek,
                // unlike the pipe and the FIFO.
                int fd = open((folder / "in").c_str(), O_RDONLY | O_CLOEXEC);
                ProgramResult result =
                    RunPcxconvertReading(fd, {"-o", "page-%d.png", "-"}, folder.path());
                close(fd);
                std::filesystem::remove(folder / "in");
                return result;
            }
            case Feed::Fifo: {
                EXPECT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
                // Opening a FIFO for writing blocks until someone opens it for reading, and
                // RunPcxconvert returns only with the program's result. Both on one thread would
                // wait for each other.
                std::thread writer([&] {
                    int fd = open((folder / "fifo").c_str(), O_WRONLY);
                    EXPECT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
                    // The reader sees the end of its input only when the last writer has closed.
                    close(fd);
                });
                ProgramResult result = RunPcxconvert({"-o", "page-%d.png", "fifo"}, folder.path());
                // The thread uses `folder` and `file` by reference, and destroying a std::thread
                // that has not been joined ends the process.
                writer.join();
                std::filesystem::remove(folder / "fifo");
                return result;
            }
        }
        // Each Feed value returns from the switch; this only gives the function a value on the
        // path after it.
        return {};
    }
};

TEST_P(PcxconvertStandardInput, ConvertsAsTheFileOnDisk) {
    const std::vector<fixture::Bytes> expected = OnDisk();
    for (Feed feed : {Feed::Pipe, Feed::Fifo, Feed::RedirectedFile}) {
        // The trace shows the enum's number: 0 is Pipe, 1 is Fifo, 2 is RedirectedFile.
        SCOPED_TRACE(static_cast<int>(feed));
        ScratchFolder folder;
        ProgramResult result = Run(feed, folder);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // Compared in order, so InputCase::outputs must list the names in the order that Names()
        // gives them.
        EXPECT_EQ(folder.Names(), GetParam().outputs);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(folder.Read(GetParam().outputs[i]), expected[i]) << GetParam().outputs[i];
    }
}

// The case's name becomes part of the test's name, so names in Inputs() must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Types, PcxconvertStandardInput, testing::ValuesIn(Inputs()),
                         [](const auto& info) { return info.param.name; });

TEST(PcxconvertStandardInputLimit, InputPastTheLimitIsRefusedInOneLine) {
    ScratchFolder folder;
    fixture::Bytes file = PcxWithTrailingPalette();
    // The two limits below, 900 and 1K, must lie on either side of the file's size. The palette's
    // 768 bytes and the 128-byte PCX header alone come to 896, so a change to the image can easily
    // break this.
    ASSERT_GT(file.size(), 900u);
    ASSERT_LT(file.size(), 1024u);
    ProgramResult refused =
        RunPcxconvertFedWith(file, {"--max-input-size", "900", "-o", "x.png", "-"}, folder.path());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err,
              "pcxconvert: -: it cannot seek and holds more than 900 bytes: raise "
              "--max-input-size\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});

    // The same bytes within the limit.
    ProgramResult taken =
        RunPcxconvertFedWith(file, {"--max-input-size", "1K", "-o", "x.png", "-"}, folder.path());
    EXPECT_EQ(taken.exitStatus, 0) << taken.err;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"x.png"});
}

// The peak memory of pcxconvert refusing `bytes` of standard input from a pipe, fed by a
// thread of this process, with the arguments `arguments`.
MeasuredRun PeakReading(std::size_t bytes, const std::vector<std::string>& arguments,
                        std::string* output) {
    // The setting holds for the whole process and is made once. With the signal ignored, a write
    // to a pipe without readers returns -1 instead of killing the test program.
    static const bool ignored = (signal(SIGPIPE, SIG_IGN), true);  // it stops reading early
    (void)ignored;
    int ends[2];
    // Close-on-exec matters for the write end: a program started with a copy of it would keep its
    // own input open and never see the end.
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::thread feeder([bytes, end = ends[1]] {
        const std::vector<uint8_t> chunk(1 << 20, 0x55);
        for (std::size_t done = 0; done < bytes;) {
            // A write may take only part of what it is given. Starting again from the front of the
            // chunk is harmless, because all its bytes are the same.
            ssize_t put = write(end, chunk.data(), std::min(chunk.size(), bytes - done));
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        close(end);
    });
    std::vector<std::string> argv = {PCXCONVERT_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Under AddressSanitizer, freed blocks would be held back and counted.
    MeasuredRun run = RunMeasured(argv, {"ASAN_OPTIONS=quarantine_size_mb=0"}, ends[0]);
    // The feeder's write fails only when no read end is left open. With this one still open, the
    // feeder could block on a full pipe and the join below would never return.
    close(ends[0]);
    feeder.join();
    *output = run.output;
    return run;
}

TEST(PcxconvertStandardInputLimit, MemoryStaysUnderTheLimitWhateverThePipeHolds) {
    // Just past 64 MiB: a buffer that doubles as it fills would hold 64 MiB and its copy at once.
    constexpr uint64_t kMiB = 1 << 20, kLimit = 66 * kMiB;
    constexpr uint64_t kSmallConstant = 40 * kMiB;  // the program, and a buffer's first growth
    ScratchFolder folder;
    std::string output;
    // The pipe offers 132 MiB, twice the limit, so a program that read everything before checking
    // would also go over the bound below.
    const MeasuredRun run = PeakReading(
        2 * kLimit, {"--max-input-size", "66M", "-o", (folder / "x.png").string(), "-"}, &output);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(output,
              "pcxconvert: -: it cannot seek and holds more than 69206016 bytes: raise "
              "--max-input-size\n");
    // The bound is 66 + 40 = 106 MiB, while 64 MiB and a copy of it would already be 128 MiB.
    EXPECT_LT(run.peakBytes, kLimit + kSmallConstant) << run.peakBytes / kMiB << " MiB";
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

TEST(PcxconvertStandardInputLimit, InfoListsThePagesOfAPipe) {
    ScratchFolder folder;
    ProgramResult result = RunPcxconvertFedWith(ThreePageDcx(), {"--info", "-"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // One line for each page, named after standard input, with the page's width.
    std::istringstream lines(result.out);
    std::vector<std::string> pages;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("- ")) pages.push_back(line);
    // Fatal, because the loop below indexes three pages.
    ASSERT_EQ(pages.size(), 3u) << result.out;
    for (int n = 1; n <= 3; ++n) {
        std::istringstream words(pages[n - 1]);
        std::string file, page, type, width;
        // Extraction skips any run of blanks, so the test depends on the order of the first four
        // columns and not on their padding.
        words >> file >> page >> type >> width;
        EXPECT_EQ(page, std::to_string(n));
        EXPECT_EQ(type, "DCX");
        EXPECT_EQ(width, std::to_string(n + 2));
    }
}

TEST(PcxconvertStandardInputLimit, PipeThatIsNoImageIsNamedSo) {
    ScratchFolder folder;
    ProgramResult result =
        RunPcxconvertFedWith({'h', 'e', 'l', 'l', 'o'}, {"-o", "x.png", "-"}, folder.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "pcxconvert: -: not a PCX, DCX or Snapshot file\n");
}

TEST(PcxconvertStandardInputLimit, CommandLinesThatCannotNameTheOutput) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"-"}, "standard input (-) has no name to name its output after: give -o FILE or -o -"},
        {{"-o", "out/", "-"},
         "standard input (-) has no name to name its output after: give -o FILE or -o -"},
        {{"-o", "x-%d.png", "-", "-"}, "standard input (-) can be read only once"},
        {{"--max-input-size", "lots", "-o", "x.png", "-"},
         "--max-input-size wants a number of bytes, with K, M or G if wanted, not 'lots'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ScratchFolder folder;
        ProgramResult result = RunPcxconvert(c.arguments, folder.path());
        // Status 2 marks a mistake in the command line, with a hint at --help; input that is
        // refused after reading gives 1, as in the tests above.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.err, "pcxconvert: " + c.error + "\nTry 'pcxconvert --help'.\n");
    }
}

}  // namespace
}  // namespace hosttest
