// pcxconvert on inputs and outputs that cannot be converted: one clear line each, the
// documented exit status, and no output or temporary file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/converted_images.h"
#include "tests/host/measured_run.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

constexpr int kConverted = 0, kFailed = 1, kUsage = 2;

fixture::Bytes SmallPcx() {
    fixture::Image image = fixture::FromPixels(5, 3, 8, 1, fixture::PhotoPixels(5, 3, 255));
    image.trailer.emplace();
    return fixture::EncodePcx(image);
}

fixture::Bytes WithLe16(fixture::Bytes file, std::size_t offset, uint16_t value) {
    fixture::PutLe16(file, offset, value);
    return file;
}

fixture::Bytes WithByte(fixture::Bytes file, std::size_t offset, uint8_t value) {
    file.at(offset) = value;
    return file;
}

// 4 planes of 8 bits with a version 3 header: 32 bits a pixel that no host renders (version 5
// ones are RGBA).
fixture::Bytes ThirtyTwoBitPcx() {
    return WithByte(
        fixture::EncodePcx(fixture::FromPixels(4, 2, 8, 4, fixture::PhotoPixels(4, 2, 255))), 1, 3);
}

fixture::Bytes ThreePageDcx() {
    return fixture::EncodeDcx({SmallPcx(), SmallPcx(), SmallPcx()});
}

struct FailureCase {
    std::string name;
    std::vector<std::pair<std::string, fixture::Bytes>> files;  // put in the folder first
    std::vector<std::string> arguments;
    std::string error;  // all of standard error
    int exitStatus;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

const std::vector<FailureCase>& Cases() {
    static const std::vector<FailureCase> cases = {
        {"NotAnImage",
         {{"notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}}},
         {"notes.txt"},
         "pcxconvert: notes.txt: not a PCX, DCX or Snapshot file\n",
         kFailed},
        {"EmptyFile",
         {{"empty.pcx", {}}},
         {"empty.pcx"},
         "pcxconvert: empty.pcx: not a PCX, DCX or Snapshot file\n",
         kFailed},
        {"MissingInput",
         {},
         {"missing.pcx"},
         "pcxconvert: missing.pcx: cannot open: No such file or directory\n",
         kFailed},
        {"FolderWithoutImages",
         {{"notes.txt", {'h', 'i', '\n'}}},
         {"."},
         "pcxconvert: .: no PCX, DCX or Snapshot file in this folder\n"
         "pcxconvert: skipped 1 file that is not a PCX, DCX or Snapshot file\n",
         kFailed},
        {"NoPlanes",
         {{"planes0.pcx", WithByte(SmallPcx(), 65, 0)}},
         {"planes0.pcx"},
         "pcxconvert: planes0.pcx: planes 0: at least 1\n",
         kFailed},
        {"NoBytesPerLine",
         {{"bpl0.pcx", WithLe16(SmallPcx(), 66, 0)}},
         {"bpl0.pcx"},
         "pcxconvert: bpl0.pcx: bytes per line 0: at least 1\n",
         kFailed},
        {"ForcedWrongType",
         {{"image.pcx", SmallPcx()}},
         {"--type", "snapshot", "image.pcx"},
         "pcxconvert: image.pcx: signature 10 5: a Snapshot header starts with \"SS\"\n",
         kFailed},
        // 4 planes of 8 bits in a version 3 header: 32 bits a pixel, not RGBA.
        {"ThirtyTwoBits",
         {{"deep.pcx", ThirtyTwoBitPcx()}},
         {"deep.pcx"},
         "pcxconvert: deep.pcx: unsupported image: 32 bits per pixel\n",
         kFailed},
        // yMax below yMin: a height of 0.
        {"NoRows",
         {{"flat.pcx", WithLe16(WithLe16(SmallPcx(), 6, 1), 10, 0)}},
         {"flat.pcx"},
         "pcxconvert: flat.pcx: empty image\n",
         kFailed},
        {"OutputFolderMissing",
         {{"image.pcx", SmallPcx()}},
         {"-o", "nowhere/image.png", "image.pcx"},
         "pcxconvert: image.pcx: cannot create nowhere/image.png: No such file or directory\n",
         kFailed},
        {"ManyPagesOneName",
         {{"fax.dcx", ThreePageDcx()}},
         {"-o", "fax.png", "fax.dcx"},
         "pcxconvert: fax.dcx: it has several pages: put %d in the output path, or choose one with "
         "--pages\n",
         kFailed},
        {"PagesPastTheEnd",
         {{"fax.dcx", ThreePageDcx()}},
         {"--pages", "5-", "fax.dcx"},
         "pcxconvert: fax.dcx: --pages chose none of its 3 pages\n",
         kFailed},
        {"PaletteAsPgm",
         {{"image.pcx", SmallPcx()}},
         {"-o", "image.pgm", "image.pcx"},
         "pcxconvert: image.pcx: PGM holds grey images only, not a palette image (write PNG, PPM, "
         "PAM or PNM)\n",
         kFailed},
        // The default output name of photo.png is photo.png itself.
        {"OutputWouldReplaceTheInput",
         {{"photo.png", SmallPcx()}},
         {"photo.png"},
         "pcxconvert: photo.png: will not write photo.png: it is an input file\n",
         kFailed},
        {"NoInput", {}, {}, "pcxconvert: no input file\nTry 'pcxconvert --help'.\n", kUsage},
        {"UnknownOption",
         {},
         {"--colour", "x.pcx"},
         "pcxconvert: unknown option --colour\nTry 'pcxconvert --help'.\n",
         kUsage},
        {"BadPageList",
         {},
         {"--pages", "3-1", "x.pcx"},
         "pcxconvert: bad page list '3-1': use numbers from 1 and ranges, as in 1,3-5\n"
         "Try 'pcxconvert --help'.\n",
         kUsage},
        {"UnknownExtension",
         {},
         {"-o", "x.gif", "x.pcx"},
         "pcxconvert: cannot tell the format of x.gif: end it in .png, .pbm, .pgm, .ppm, .pnm, "
         ".pam, .pdf or .tif, or give --format\nTry 'pcxconvert --help'.\n",
         kUsage},
        {"OneOutputForSeveralInputs",
         {},
         {"-o", "x.png", "a.pcx", "b.pcx"},
         "pcxconvert: -o names one file; for several inputs name a folder, ending in /\n"
         "Try 'pcxconvert --help'.\n",
         kUsage},
    };
    return cases;
}

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, PrintsOneLineAndLeavesNoOutput) {
    const FailureCase& c = GetParam();
    ScratchFolder folder;
    std::vector<std::string> before;
    for (const auto& [name, bytes] : c.files) {
        folder.Write(name, bytes);
        before.push_back(name);
    }
    std::sort(before.begin(), before.end());

    ProgramResult result = RunPcxconvert(c.arguments, folder.path());

    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder.Names(), before);  // no output, no temporary
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(folder.Read(name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Pcxconvert, Failure, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(PcxconvertFailureAmongInputs, TheOtherInputsAreStillConverted) {
    ScratchFolder folder;
    folder.Write("good.pcx", SmallPcx());
    folder.Write("bad.pcx", WithByte(SmallPcx(), 65, 0));
    folder.Write("also-good.pcx", SmallPcx());
    ProgramResult result =
        RunPcxconvert({"-j", "2", "good.pcx", "bad.pcx", "also-good.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, kFailed);
    // The failure as it happens, then the batch's summary.
    EXPECT_EQ(std::regex_replace(result.err, std::regex(", [0-9]+\\.[0-9] s\n"), ", TIME\n"),
              "pcxconvert: bad.pcx: planes 0: at least 1\n"
              "pcxconvert: 2 of 3 inputs converted, 2 pages written, 0 damaged, 1 refused, 0 "
              "skipped, TIME\n"
              "pcxconvert: failed: bad.pcx: planes 0: at least 1\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"also-good.pcx", "also-good.png", "bad.pcx",
                                                        "good.pcx", "good.png"}));
}

// A page the host cannot render is reported; the other pages of the file are still written.
TEST(PcxconvertFailureAmongPages, TheOtherPagesAreStillConverted) {
    ScratchFolder folder;
    folder.Write("mixed.dcx", fixture::EncodeDcx({SmallPcx(), ThirtyTwoBitPcx(), SmallPcx()}));
    ProgramResult result = RunPcxconvert({"mixed.dcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_EQ(result.err, "pcxconvert: mixed.dcx: page 2: unsupported image: 32 bits per pixel\n");
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"mixed-1.png", "mixed-3.png", "mixed.dcx"}));
}

TEST(PcxconvertWriteFailure, NamesTheOutputAndTheReason) {
    ScratchFolder folder;
    folder.Write("image.pcx", SmallPcx());
    // A palette page of 2.4 MB of PAM: several bands, their colours made on other threads.
    fixture::Image banded =
        fixture::FromPixels(1000, 800, 8, 1, fixture::PhotoPixels(1000, 800, 255));
    banded.trailer.emplace();
    folder.Write("banded.pcx", fixture::EncodePcx(banded));
    // 1,7 refuses every write, as the machine's /dev/full does.
    if (mknod((folder / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--format", "png", "-o", "-", "image.pcx"},
          {"--format", "ppm", "-o", "-", "image.pcx"},
          {"--format", "pam", "-j", "4", "-o", "-", "banded.pcx"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ProgramResult result =
            RunPcxconvertWritingTo((folder / "full").string(), arguments, folder.path());
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.err, "pcxconvert: " + arguments.back() +
                                  ": cannot write standard output: No space left on device\n");
    }
}

// A file that ends in the middle of a row is converted as the filter delivers it: from its end
// on, bytes of 0xFF, which an 8-bit grey page shows as white. One line names the row where the
// data end, and the exit status says the input was not whole.
TEST(PcxconvertTruncatedFile, IsConvertedWithTheRowsTheFilterDeliversAndSaysWhereItEnds) {
    constexpr int kWidth = 13, kHeight = 6, kBytesPerLine = 14;
    std::vector<uint32_t> levels = fixture::PhotoPixels(kWidth, kHeight, 0xBF);
    fixture::Image image = fixture::FromPixels(kWidth, kHeight, 8, 1, levels);
    image.paletteInfo = 2;
    // Every level is below 0xC0 and coded as one literal byte: each row is 14 bytes of file.
    fixture::Bytes file = fixture::EncodePcx(image, fixture::Runs::LiteralsOnly);
    ASSERT_EQ(file.size(), 128u + kHeight * kBytesPerLine);
    ScratchFolder folder;
    struct Cut {
        int row, column;  // the first byte missing
        std::string error;
    };
    for (const Cut& cut :
         {Cut{2, 5, "the data end at row 3 of 6"}, Cut{1, 0, "the data end at row 2 of 6"},
          Cut{5, 13, "the data end at row 6 of 6"}}) {
        SCOPED_TRACE(cut.error);
        folder.Write("cut.pcx",
                     fixture::Truncate(file, 128 + cut.row * kBytesPerLine + cut.column));

        ProgramResult result = RunPcxconvert({"-o", "cut.pgm", "cut.pcx"}, folder.path());

        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.err, "pcxconvert: cut.pcx: page 1: " + cut.error + "\n");
        std::vector<Rgb> expected;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                bool present = y < cut.row || (y == cut.row && x < cut.column);
                auto level = static_cast<uint8_t>(present ? levels[y * kWidth + x] : 0xFF);
                expected.push_back({level, level, level});
            }
        EXPECT_EQ(ReadNetpbm(folder.Read("cut.pgm")).pixels, expected);
    }
    // The whole file says nothing.
    folder.Write("whole.pcx", file);
    ProgramResult whole = RunPcxconvert({"-o", "whole.pgm", "whole.pcx"}, folder.path());
    EXPECT_EQ(whole.exitStatus, kConverted);
    EXPECT_EQ(whole.err, "");
}

// A page of several bands cut short is written the same on one thread and on several, where
// workers make the bands' colours: every row the filter delivers, and the same line.
TEST(PcxconvertTruncatedFile, PageOfSeveralBandsIsTheSameOnOneThreadAndOnSeveral) {
    constexpr int kWidth = 2000, kHeight = 1200;  // 7.2 MB of PAM
    fixture::Image image =
        fixture::FromPixels(kWidth, kHeight, 4, 1, fixture::PhotoPixels(kWidth, kHeight, 15));
    for (std::size_t i = 0; i < image.headerPalette.size(); ++i)
        image.headerPalette[i] = uint8_t(i * 5);
    const fixture::Bytes file = fixture::EncodePcx(image);
    ScratchFolder folder;
    folder.Write("cut.pcx", fixture::Truncate(file, file.size() * 3 / 5));
    const ProgramResult one =
        RunPcxconvert({"-j", "1", "--format", "pam", "-o", "-", "cut.pcx"}, folder.path());
    const ProgramResult several =
        RunPcxconvert({"-j", "4", "--format", "pam", "-o", "-", "cut.pcx"}, folder.path());
    EXPECT_EQ(one.exitStatus, kFailed);
    EXPECT_TRUE(one.err.starts_with("pcxconvert: cut.pcx: page 1: the data end at row "))
        << one.err;
    EXPECT_EQ(ReadNetpbm(fixture::Bytes(one.out.begin(), one.out.end())).height, kHeight);
    EXPECT_EQ(several.exitStatus, one.exitStatus);
    EXPECT_EQ(several.err, one.err);
    EXPECT_TRUE(several.out == one.out);
}

// An 8-bit palette page cut short loses its trailing palette with its last rows: it is written
// as grey levels (index v as grey v) rather than black, with a line for each loss.
TEST(PcxconvertTruncatedFile, PalettePageWithoutItsColoursIsWrittenAsGreyLevels) {
    constexpr int kWidth = 9, kHeight = 4;
    std::vector<uint32_t> indices = fixture::PhotoPixels(kWidth, kHeight, 0xBF);
    fixture::Image image = fixture::FromPixels(kWidth, kHeight, 8, 1, indices);
    image.trailer.emplace();
    image.trailer->fill(0x80);
    fixture::Bytes file = fixture::EncodePcx(image, fixture::Runs::LiteralsOnly);
    const int bytesPerLine = image.bytesPerLine;
    ScratchFolder folder;
    folder.Write("cut.pcx", fixture::Truncate(file, 128 + 3 * bytesPerLine));

    ProgramResult result = RunPcxconvert({"-o", "cut.png", "cut.pcx"}, folder.path());

    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_EQ(result.err,
              "pcxconvert: cut.pcx: page 1: the data end at row 4 of 4\n"
              "pcxconvert: cut.pcx: page 1: no palette colours received: written as grey "
              "levels\n");
    ConvertedImage png = ReadPng(folder.Read("cut.png"));
    EXPECT_EQ(png.layout, "png 8-bit grey");
    std::vector<Rgb> expected;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto level = static_cast<uint8_t>(y < 3 ? indices[y * kWidth + x] : 0xFF);
            expected.push_back({level, level, level});
        }
    EXPECT_EQ(png.pixels, expected);

    // --info --verbose finds the same by decoding the rows.
    ProgramResult info = RunPcxconvert({"--info", "--verbose", "cut.pcx"}, folder.path());
    EXPECT_EQ(info.exitStatus, kFailed);
    EXPECT_NE(info.out.find("the data end at row 4 of 4"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("no palette colours received"), std::string::npos) << info.out;
}

// An image that takes a while: a header of 10000 x 30000 pixels of 24 bits, with the first
// quarter of its rows (black, coded as runs) and white rows from there on, as the filter
// delivers the rows past the end of the file.
fixture::Bytes SlowImage() {
    constexpr int kWidth = 10000, kHeight = 30000, kRowsPresent = kHeight / 4;
    fixture::Image image = fixture::FromPixels(1, 1, 8, 3, {0});
    image.xMax = kWidth - 1;
    image.yMax = kHeight - 1;
    image.bytesPerLine = kWidth;
    image.rows.clear();
    fixture::Bytes file = fixture::EncodePcx(image);
    const fixture::Bytes row =
        fixture::EncodeRow(fixture::Bytes(3 * kWidth, 0), kWidth, fixture::Runs::Shortest);
    for (int y = 0; y < kRowsPresent; ++y) file.insert(file.end(), row.begin(), row.end());
    return file;
}

TEST(PcxconvertInterrupt, EverySignalThatEndsItRemovesTheTemporaryAndEndsItTheSameWay) {
    // Every signal whose default action ends a process, sent from outside, but SIGKILL and
    // SIGSTOP (no process can catch them) and SIGPIPE (ignored: a closed reader is a write
    // error) and the faults of the program's own code.
    const std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,  SIGTERM,      SIGUSR1, SIGUSR2,
                                      SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,      SIGXFSZ, SIGIO,
                                      SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        ScratchFolder folder;
        folder.Write("slow.pcx", SlowImage());
        pid_t program = StartPcxconvert({"-o", "slow.ppm", "slow.pcx"}, folder.path());
        // Wait for the temporary to appear, then interrupt.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (folder.Names().size() < 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(folder.Names().size(), 2u) << "no temporary appeared";
        ASSERT_NE(folder.Names()[0], "slow.ppm") << "finished before it could be interrupted";
        kill(program, signal);
        ProgramResult result = WaitFor(program);
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"slow.pcx"});
    }
}

TEST(PcxconvertInterrupt, AWritePastTheFileSizeLimitRemovesTheTemporary) {
    // `ulimit -f`: the system sends SIGXFSZ to the thread whose write went past it.
    ScratchFolder folder;
    folder.Write("slow.pcx", SlowImage());
    const MeasuredRun run =
        RunMeasured({"/bin/sh", "-c",
                     "ulimit -f 256 && exec " + std::string(PCXCONVERT_PATH) + " -q -o " +
                         (folder / "slow.ppm").string() + " " + (folder / "slow.pcx").string()});
    EXPECT_EQ(run.signal, SIGXFSZ) << run.output;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"slow.pcx"});
}

// The number of a process that has ended.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(PcxconvertInterrupt, TemporariesLeftByKilledRunsAreRemovedWhenProvablyAbandoned) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    const std::string dead = std::to_string(EndedProcess());
    const std::string alive = std::to_string(getpid());
    auto make = [&](const std::string& name, int hoursAgo) {
        folder.Write(name, {'p', 'a', 'r', 't'});
        const timespec when[2] = {{time(nullptr) - hoursAgo * 3600, 0},
                                  {time(nullptr) - hoursAgo * 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), when, 0), 0);
    };
    make(".out.png.pcxconvert-" + dead + "-a1B2c3", 2);   // abandoned: removed
    make(".old.png.pcxconvert-" + dead + "-d4E5f6", 2);   // another output's: removed too
    make(".out.png.pcxconvert-" + dead + "-g7H8i9", 0);   // touched just now: kept
    make(".out.png.pcxconvert-" + alive + "-j0K1l2", 2);  // its process runs: kept
    make(".out.png.pcxconvert-" + dead + "-m3N", 2);      // not a name it makes: kept
    make(".out.png.XXXXXX-" + dead, 2);                   // nor this
    ProgramResult result = RunPcxconvert({"-o", "out.png", "in.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> kept = {".out.png.XXXXXX-" + dead,
                                     ".out.png.pcxconvert-" + dead + "-g7H8i9",
                                     ".out.png.pcxconvert-" + dead + "-m3N",
                                     ".out.png.pcxconvert-" + alive + "-j0K1l2",
                                     "in.pcx",
                                     "out.png"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.Names(), kept);
}

}  // namespace
}  // namespace hosttest
