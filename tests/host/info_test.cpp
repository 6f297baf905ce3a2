// pcxconvert --info and --json: one line (or object) per page, and no image written.
#include <gtest/gtest.h>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

class PcxconvertInfo : public testing::Test {
  protected:
    void SetUp() override {
        fixture::Image palette =
            fixture::FromPixels(20, 10, 8, 1, fixture::PhotoPixels(20, 10, 255));
        palette.trailer.emplace();
        folder_.Write("photo.pcx", fixture::EncodePcx(palette));
        fixture::Bytes oneBit =
            fixture::EncodePcx(fixture::FromPixels(300, 2, 1, 1, fixture::PhotoPixels(300, 2, 1)));
        fixture::Bytes rgb = fixture::EncodePcx(
            fixture::FromPixels(4, 1000, 8, 3, fixture::PhotoPixels(4, 1000, 0xFFFFFF)));
        folder_.Write("fax.dcx", fixture::EncodeDcx({oneBit, rgb}));
        folder_.Write("shot.snp", fixture::EncodeSnapshot(fixture::FromPixels(
                                      7, 5, 1, 3, fixture::PhotoPixels(7, 5, 7))));
        folder_.Write("text.txt", {'x'});
    }
    ScratchFolder folder_;
};

TEST_F(PcxconvertInfo, TableListsEveryPageInAlignedColumns) {
    ProgramResult result =
        RunPcxconvert({"--info", "photo.pcx", "fax.dcx", "shot.snp", "text.txt"}, folder_.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "pcxconvert: text.txt: not a PCX, DCX or Snapshot file\n");
    EXPECT_EQ(result.out,
              "FILE       PAGE  TYPE              WIDTH  HEIGHT  BITS  KIND     COLOURS    DPI\n"
              "photo.pcx     1  PCX                  20      10     8  palette      256  72x72\n"
              "fax.dcx       1  DCX                 300       2     1  one-bit        -  72x72\n"
              "fax.dcx       2  DCX                   4    1000    24  RGB            -  72x72\n"
              "shot.snp      1  Ami Pro Snapshot      7       5     4  palette        8  72x72\n");
    EXPECT_EQ(folder_.Names().size(), 4u);  // nothing written
}

TEST_F(PcxconvertInfo, JsonHoldsTheSameAsOneDocument) {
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

}  // namespace
}  // namespace hosttest
