// pcxconvert writing to standard output: netpbm takes every chosen page, one image after
// another; PNG takes one, and a file of several pages must choose it. A reader that goes away
// ends the program quietly, and output that cannot be written is one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// One-bit pages of different widths, so that every netpbm format holds them.
fixture::Bytes DcxOf(int pages) {
    // Page n is n + 8 pixels wide: 9, 10 and 11 for three pages. A page left out, repeated or out
    // of order therefore changes the output.
    std::vector<fixture::Bytes> encoded;
    for (int n = 1; n <= pages; ++n)
        encoded.push_back(fixture::EncodePcx(
            fixture::FromPixels(n + 8, 3, 1, 1, fixture::PhotoPixels(n + 8, 3, 1, n))));
    return fixture::EncodeDcx(encoded);
}

// Built from the iterator range, so zero bytes in image data are kept and the result can be
// compared with a program's captured output.
std::string Text(const fixture::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The pages' own files, as -o page-%d.FORMAT writes them, one after another.
std::string PagesOneAfterAnother(const fixture::Bytes& dcx, const std::string& format,
                                 const std::vector<int>& pages) {
    // A folder of its own keeps these files out of the caller's folder, whose names the tests
    // check.
    ScratchFolder folder;
    folder.Write("in.dcx", dcx);
    // No --format is given: the ending of the output name selects it. Every page is converted, and
    // the loop below picks from them by page number.
    ProgramResult result = RunPcxconvert({"-o", "page-%d." + format, "in.dcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::string stream;
    // Joined in the order of `pages`: {1, 3} gives page-1 followed directly by page-3, with
    // nothing between them.
    for (int page : pages)
        stream += Text(folder.Read("page-" + std::to_string(page) + "." + format));
    return stream;
}

TEST(PcxconvertStandardOutput, NetpbmTakesEveryChosenPage) {
    struct Case {
        std::vector<std::string> pagesOption;
        std::vector<int> pages;
    };
    // Each option stands beside the pages it should select from a file of three: no option means
    // all of them, and "2-" runs from page 2 to the last.
    const std::vector<Case> cases = {
        {{}, {1, 2, 3}},
        {{"--pages", "2-"}, {2, 3}},
        {{"--pages", "1,3"}, {1, 3}},
        {{"--pages", "2"}, {2}},
    };
    for (const std::string format : {"pbm", "pgm", "ppm", "pnm", "pam"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(format + " " + testing::PrintToString(c.pagesOption));
            ScratchFolder folder;
            folder.Write("in.dcx", DcxOf(3));
            std::vector<std::string> arguments = c.pagesOption;
            arguments.insert(arguments.end(), {"--format", format, "-o", "-", "in.dcx"});
            ProgramResult result = RunPcxconvert(arguments, folder.path());
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.out, PagesOneAfterAnother(DcxOf(3), format, c.pages));
            // Only the input is there afterwards, so "-" was not taken as a file name and no
            // temporary file stayed behind.
            EXPECT_EQ(folder.Names(), std::vector<std::string>{"in.dcx"});
        }
    }
}

TEST(PcxconvertStandardOutput, PngOfSeveralPagesWantsOneChosen) {
    ScratchFolder folder;
    folder.Write("three.dcx", DcxOf(3));
    folder.Write("one.dcx", DcxOf(1));

    ProgramResult refused = RunPcxconvert({"-o", "-", "three.dcx"}, folder.path());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err,
              "pcxconvert: three.dcx: it has several pages: PNG to standard output holds one, "
              "chosen with --pages; a netpbm format (--format pnm) holds them all\n");
    // The refusal comes before any image data, so a reader never gets the start of a PNG that will
    // not be finished.
    EXPECT_EQ(refused.out, "");
    // Two pages chosen are still several.
    EXPECT_EQ(RunPcxconvert({"--pages", "2-", "-o", "-", "three.dcx"}, folder.path()).out, "");

    ProgramResult chosen = RunPcxconvert({"--pages", "3", "-o", "-", "three.dcx"}, folder.path());
    EXPECT_EQ(chosen.exitStatus, 0) << chosen.err;
    EXPECT_EQ(chosen.out, PagesOneAfterAnother(DcxOf(3), "png", {3}));

    // A file with a single page needs no --pages, as there is nothing to choose.
    ProgramResult single = RunPcxconvert({"-o", "-", "one.dcx"}, folder.path());
    EXPECT_EQ(single.exitStatus, 0) << single.err;
    EXPECT_EQ(single.out, PagesOneAfterAnother(DcxOf(1), "png", {1}));
}

TEST(PcxconvertStandardOutput, FifoTakesEveryPageAsStandardOutputDoes) {
    for (const std::string format : {"pbm", "pam"}) {
        SCOPED_TRACE(format);
        ScratchFolder folder;
        folder.Write("in.dcx", DcxOf(3));
        const std::string name = "pages." + format;
        ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
        std::string received;
        // Opening a FIFO blocks until its other end is opened too, so the reader runs beside
        // pcxconvert. It reads until the writing end is closed, which is how both pages arrive in
        // one string.
        std::thread reader([&] {
            std::ifstream in(folder / name, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), {});
        });
        ProgramResult result =
            RunPcxconvert({"--pages", "2-", "-o", name, "in.dcx"}, folder.path());
        // `received` is written by the reader's thread and may be read only after the join.
        reader.join();
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(received, PagesOneAfterAnother(DcxOf(3), format, {2, 3}));
        // The FIFO is still listed under its name, next to the input, and no page files were made.
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.dcx", name}));
    }
}

TEST(PcxconvertStandardOutput, DeviceTakingOnePngRefusesSeveralBeforeWriting) {
    ScratchFolder folder;
    folder.Write("three.dcx", DcxOf(3));
    // 1,7 refuses every write: a refusal that came after writing would say so.
    if (mknod((folder / "full.png").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    // The name ends in .png, so the output is PNG, which holds one page, and three.dcx has three
    // without --pages to choose one.
    ProgramResult result = RunPcxconvert({"-o", "full.png", "three.dcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "pcxconvert: three.dcx: it has several pages: PNG to full.png holds one, chosen "
              "with --pages; a netpbm format (--format pnm) holds them all\n");
}

TEST(PcxconvertStandardOutput, ReaderThatGoesAwayEndsItQuietly) {
    ScratchFolder folder;
    // 12 MB of PPM: far more than a pipe holds.
    folder.Write("big.pcx", fixture::EncodePcx(fixture::FromPixels(
                                4000, 1000, 8, 1, fixture::FlatPixels(4000, 1000, 255))));
    for (const std::string format : {"ppm", "png"}) {
        SCOPED_TRACE(format);
        // The reader leaves after 100 bytes. Level 0 matters for PNG: a flat page that is
        // compressed could shrink until the pipe holds all of it, and the program would finish
        // without noticing that the reader had gone.
        ProgramResult result = RunPcxconvertUntilOutputHas(
            100, {"--format", format, "--png-level", "0", "-o", "-", "big.pcx"}, folder.path());
        EXPECT_EQ(result.err, "");
        // The program is ended by the signal itself, not by an exit status of its own, and prints
        // nothing.
        EXPECT_EQ(result.signal, SIGPIPE);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"big.pcx"});
    }
}

TEST(PcxconvertStandardOutput, OutputThatCannotBeWrittenIsOneLine) {
    ScratchFolder folder;
    folder.Write("in.dcx", DcxOf(2));
    // Making a device node usually needs privileges, so a failure here skips the test rather than
    // failing it.
    if (mknod((folder / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    // Both kinds of output are covered: text, from the first four commands, and image data, from
    // the last.
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"--version"},
        {"--info", "in.dcx"},
        {"--json", "in.dcx"},
        {"--format", "pbm", "-o", "-", "in.dcx"},
    };
    for (const std::vector<std::string>& arguments : commands) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ProgramResult result =
            RunPcxconvertWritingTo((folder / "full").string(), arguments, folder.path());
        EXPECT_EQ(result.exitStatus, 1);
        // Only the conversion names its input in the message. --info and --json read in.dcx too,
        // but their error line speaks of standard output alone.
        std::string line = arguments[0] == "--format"
                               ? "pcxconvert: in.dcx: cannot write standard output: No space left "
                                 "on device\n"
                               : "pcxconvert: cannot write standard output: No space left on "
                                 "device\n";
        EXPECT_EQ(result.err, line);
    }
}

TEST(PcxconvertStandardOutput, DocumentOnADeviceThatCannotBeWrittenNamesItOnce) {
    ScratchFolder folder;
    folder.Write("in.dcx", DcxOf(2));
    // The endings select document formats that take both pages of in.dcx, so the run gets as far
    // as writing instead of being refused for having several pages. The names differ, so the
    // second mknod does not meet the first node in the shared folder.
    for (const std::string name : {"full.pdf", "full.tif"}) {
        SCOPED_TRACE(name);
        if (mknod((folder / name).c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            GTEST_SKIP() << "cannot make device nodes here";
        ProgramResult result = RunPcxconvert({"-f", "-o", name, "in.dcx"}, folder.path());
        EXPECT_EQ(result.exitStatus, 1);
        // The whole error output is compared, so a second message, for instance one for each of
        // the two pages, would fail the test.
        EXPECT_EQ(result.err,
                  "pcxconvert: in.dcx: cannot write " + name + ": No space left on device\n");
    }
}

}  // namespace
}  // namespace hosttest
