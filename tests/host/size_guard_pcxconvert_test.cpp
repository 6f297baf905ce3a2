// pcxconvert on tiny files that declare huge images: each is refused with one line naming its
// size before any row is decoded, and --info lists their sizes without decoding. The time limit
// of each run only guards against a hang; it measures nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);

// A 128-byte PCX header of 32767 x 32767 pixels, `bits` bits in one plane, and no data.
fixture::Bytes HugePcxHeader(int bits) {
    fixture::Image image = fixture::FromPixels(1, 1, bits, 1, {0});
    image.xMax = image.yMax = 32766;
    image.bytesPerLine = static_cast<int16_t>((32767 * bits + 7) / 8);
    image.rows.clear();
    return fixture::EncodePcx(image);
}

// An 18-byte Snapshot header of 32767 rows of 32767 bytes.
fixture::Bytes HugeSnapshot() {
    fixture::Bytes file(fixture::kSnapshotHeaderSize, 0);
    file[0] = file[1] = 'S';
    fixture::PutLe16(file, 2, 32767);
    fixture::PutLe16(file, 4, 32767);
    fixture::PutLe16(file, 6, 32767);
    file[8] = 8;
    file[9] = 1;
    return file;
}

// A DCX of 1023 page entries that all point at one huge header, about 4 KB.
fixture::Bytes ManyHugePages() {
    constexpr uint32_t kPages = 1023;
    const uint32_t header = 4 * (kPages + 2);
    fixture::Bytes file(header, 0);
    fixture::PutLe32(file, 0, fixture::kDcxMagic);
    for (uint32_t n = 0; n < kPages; ++n) fixture::PutLe32(file, 4 * (n + 1), header);
    fixture::Bytes page = HugePcxHeader(1);
    file.insert(file.end(), page.begin(), page.end());
    return file;
}

struct Bomb {
    std::string name;
    fixture::Bytes file;
    std::string error;
    std::size_t infoLines;  // heading and pages
};

std::vector<Bomb> Bombs() {
    return {
        {"huge.pcx", HugePcxHeader(8),
         "pcxconvert: huge.pcx: page 1: truncated: 32767 x 32767 pixels need at least 34143214 "
         "bytes of data, the file holds 0\n",
         2},
        {"huge.sam", HugeSnapshot(),
         "pcxconvert: huge.sam: page 1: truncated: 32767 x 32767 pixels need at least "
         "1073676289 bytes of data, the file holds 0\n",
         2},
        {"pages.dcx", ManyHugePages(),
         "pcxconvert: pages.dcx: page 1: truncated: 32767 x 32767 pixels need at least 4292477 "
         "bytes of data, the file holds 0\n",
         1024},
    };
}

TEST(PcxconvertSizeGuard, TinyFilesDeclaringHugeImagesAreRefusedWithTheirSize) {
    for (const Bomb& bomb : Bombs()) {
        SCOPED_TRACE(bomb.name);
        ScratchFolder folder;
        folder.Write(bomb.name, bomb.file);
        TimedResult run = RunPcxconvertWithin(
            kHangGuard, {"-q", "--format", "pbm", "-o", "out/", bomb.name}, folder.path());
        ASSERT_TRUE(run.inTime);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, bomb.error);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{bomb.name}) << "nothing written";
    }
}

// --info says what conversion will do: the page is listed, marked refused with conversion's
// line and exit status, and no row is decoded, with or without -v.
TEST(PcxconvertSizeGuard, InfoListsTheirSizesAndRefusesThemAsConversionDoes) {
    for (const Bomb& bomb : Bombs()) {
        SCOPED_TRACE(bomb.name);
        ScratchFolder folder;
        folder.Write(bomb.name, bomb.file);
        TimedResult run = RunPcxconvertWithin(kHangGuard, {"--info", bomb.name}, folder.path());
        ASSERT_TRUE(run.inTime);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, bomb.error);
        EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')),
                  bomb.infoLines);
        EXPECT_NE(run.out.find("32767   32767"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("  refused: truncated: 32767 x 32767 pixels"), std::string::npos)
            << run.out;
        for (bool verbose : {false, true}) {
            std::vector<std::string> arguments{"--json", bomb.name};
            if (verbose) arguments.push_back("-v");
            TimedResult json = RunPcxconvertWithin(kHangGuard, arguments, folder.path());
            ASSERT_TRUE(json.inTime);
            EXPECT_EQ(json.exitStatus, 1);
            EXPECT_EQ(json.err, bomb.error);
            EXPECT_NE(json.out.find("\"refused\": \"truncated: 32767 x 32767 pixels"),
                      std::string::npos);
        }
    }
}

TEST(PcxconvertSizeGuard, MaxPixelsBoundsEachPageAndEachInput) {
    ScratchFolder folder;
    fixture::Image image = fixture::FromPixels(20, 10, 8, 1, fixture::PhotoPixels(20, 10, 255));
    image.paletteInfo = 2;
    const fixture::Bytes page = fixture::EncodePcx(image);
    folder.Write("page.pcx", page);
    folder.Write("pages.dcx", fixture::EncodeDcx(std::vector<fixture::Bytes>(11, page)));

    ProgramResult over = RunPcxconvert({"--max-pixels", "199", "page.pcx"}, folder.path());
    EXPECT_EQ(over.exitStatus, 1);
    EXPECT_EQ(over.err,
              "pcxconvert: page.pcx: page 1: 20 x 10 pixels is more than --max-pixels 199\n");
    ProgramResult fits = RunPcxconvert({"--max-pixels", "200", "page.pcx"}, folder.path());
    EXPECT_EQ(fits.exitStatus, 0) << fits.err;

    // Ten pages of 200 pixels fit an input's budget of 10 x 200; the eleventh does not.
    ProgramResult input =
        RunPcxconvert({"--max-pixels", "200", "--format", "pgm", "pages.dcx"}, folder.path());
    EXPECT_EQ(input.exitStatus, 1);
    EXPECT_EQ(input.err,
              "pcxconvert: pages.dcx: page 11: 20 x 10 pixels would bring the file's pages to "
              "2200 pixels, more than 10 x --max-pixels\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "pages-10.pgm"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pages-11.pgm"));

    ProgramResult lifted =
        RunPcxconvert({"--max-pixels", "0", "-o", "x%d.pgm", "pages.dcx"}, folder.path());
    EXPECT_EQ(lifted.exitStatus, 0) << lifted.err;

    ProgramResult bad = RunPcxconvert({"--max-pixels", "-1", "page.pcx"}, folder.path());
    EXPECT_EQ(bad.exitStatus, 2);
}

}  // namespace
}  // namespace hosttest
