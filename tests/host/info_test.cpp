// pcxconvert --info and --json: one line (or object) per page, and no image written.
#include <gtest/gtest.h>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// The test framework builds a new fixture object for each test, so SetUp writes these files into a
// new folder each time and a test may add its own.
class PcxconvertInfo : public testing::Test {
  protected:
    void SetUp() override {
        // An 8-bit page with a trailing palette, the one the table lists with 256 colours.
        fixture::Image palette =
            fixture::FromPixels(20, 10, 8, 1, fixture::PhotoPixels(20, 10, 255));
        palette.trailer.emplace();
        folder_.Write("photo.pcx", fixture::EncodePcx(palette));
        // The two pages differ in depth and shape, 300 by 2 and 4 by 1000, so numbers of one to
        // four digits must line up in the same columns.
        fixture::Bytes oneBit =
            fixture::EncodePcx(fixture::FromPixels(300, 2, 1, 1, fixture::PhotoPixels(300, 2, 1)));
        fixture::Bytes rgb = fixture::EncodePcx(
            fixture::FromPixels(4, 1000, 8, 3, fixture::PhotoPixels(4, 1000, 0xFFFFFF)));
        // The order here gives the page numbers: the one-bit page is 1, the RGB page is 2.
        folder_.Write("fax.dcx", fixture::EncodeDcx({oneBit, rgb}));
        // Pixel values go up to 7, one bit in each of three planes. The table is expected to show
        // this page as 4 bits with 8 colours.
        folder_.Write("shot.snp", fixture::EncodeSnapshot(fixture::FromPixels(
                                      7, 5, 1, 3, fixture::PhotoPixels(7, 5, 7))));
        // One byte that is none of the known types, so the tests can see a bad input among good
        // ones.
        folder_.Write("text.txt", {'x'});
    }
    ScratchFolder folder_;
};

TEST_F(PcxconvertInfo, TableListsEveryPageInAlignedColumns) {
    ProgramResult result =
        RunPcxconvert({"--info", "photo.pcx", "fax.dcx", "shot.snp", "text.txt"}, folder_.path());
    // The bad file alone makes the status 1. It gets its line on standard error, and the pages of
    // the files before it are still listed.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "pcxconvert: text.txt: not a PCX, DCX or Snapshot file\n");
    EXPECT_EQ(result.out,
              "FILE       PAGE  TYPE              WIDTH  HEIGHT  BITS  KIND     COLOURS    DPI\n"
              "photo.pcx     1  PCX                  20      10     8  palette      256  72x72\n"
              "fax.dcx       1  DCX                 300       2     1  one-bit        -  72x72\n"
              "fax.dcx       2  DCX                   4    1000    24  RGB            -  72x72\n"
              "shot.snp      1  Ami Pro Snapshot      7       5     4  palette        8  72x72\n");
    // The four are the inputs SetUp wrote; an image written by --info would make a fifth.
    EXPECT_EQ(folder_.Names().size(), 4u);  // nothing written
}

TEST_F(PcxconvertInfo, JsonHoldsTheSameAsOneDocument) {
    // Choosing page 2 drops the first page but does not renumber: the object left still says page
    // 2. The bad file keeps its place in the list, with a reason and no pages.
    ProgramResult result =
        RunPcxconvert({"--json", "--pages", "2", "fax.dcx", "text.txt"}, folder_.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out,
              "{\"files\": [\n"
              "  {\"file\": \"fax.dcx\", \"ok\": true, \"type\": \"DCX\", \"pages\": [\n"
              "    {\"page\": 2, \"width\": 4, \"height\": 1000, \"bitsPerPixel\": 24, \"kind\": "
              "\"RGB\", "
              "\"colours\": null, \"dpi\": [72, 72]}\n"
              "  ]},\n"
              "  {\"file\": \"text.txt\", \"ok\": false, \"reason\": \"not a PCX, DCX or Snapshot "
              "file\", "
              "\"pages\": []}\n"
              "]}\n");
}

// --info and --json say what conversion will do: a page that conversion refuses is marked
// refused with conversion's reason, its line and its exit status, with or without -v.
TEST_F(PcxconvertInfo, APageConversionRefusesIsMarkedRefusedAsConversionSaysIt) {
    // 4 planes of 8 bits in a version 3 header: no host renders them (version 5 ones are RGBA).
    fixture::Image deepImage = fixture::FromPixels(4, 2, 8, 4, fixture::PhotoPixels(4, 2, 255));
    deepImage.version = 3;
    const fixture::Bytes deep = fixture::EncodePcx(deepImage);
    folder_.Write("deep.pcx", deep);
    // A good page comes first, so the refusal must also be found when it concerns only the second
    // page of a file.
    folder_.Write("mixed.dcx", fixture::EncodeDcx({folder_.Read("photo.pcx"), deep}));
    for (const char* input : {"deep.pcx", "mixed.dcx"}) {
        SCOPED_TRACE(input);
        // Conversion runs first, because its status and error text are what each --info and --json
        // run below is compared with.
        ProgramResult conversion = RunPcxconvert({"-o", "out/", input}, folder_.path());
        ASSERT_EQ(conversion.exitStatus, 1);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--info"}, {"--info", "-v"}, {"--json"}, {"--json", "-v"}}) {
            SCOPED_TRACE(testing::PrintToString(options));
            // The options are copied because the loop variable is const; the input goes after
            // them.
            std::vector<std::string> arguments = options;
            arguments.push_back(input);
            ProgramResult info = RunPcxconvert(arguments, folder_.path());
            EXPECT_EQ(info.exitStatus, conversion.exitStatus);
            EXPECT_EQ(info.err, conversion.err);
            const bool json = options[0] == "--json";
            // Only the sets with -v have a second entry, so the size tells them apart.
            const bool verbose = options.size() > 1;
            // Each output form has its own wording around the same reason, and 32 is 4 planes of 8
            // bits. The table form includes the newline, so the reason must be the last thing on
            // its row.
            const std::string mark =
                json      ? "\"refused\": \"unsupported image: 32 bits per pixel\""
                : verbose ? "data:            refused: unsupported image: 32 bits per pixel"
                          : "  refused: unsupported image: 32 bits per pixel\n";
            EXPECT_NE(info.out.find(mark), std::string::npos) << info.out;
        }
    }
    // The search above finds only the mark, so one table is compared whole: a refused page still
    // shows its size, kind and colours, with the reason after the last column.
    EXPECT_EQ(RunPcxconvert({"--info", "deep.pcx"}, folder_.path()).out,
              "FILE      PAGE  TYPE  WIDTH  HEIGHT  BITS  KIND     COLOURS    DPI\n"
              "deep.pcx     1  PCX       4       2    32  palette       16  72x72  refused: "
              "unsupported image: 32 bits per pixel\n");
}

}  // namespace
}  // namespace hosttest
