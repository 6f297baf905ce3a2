// The reason given for a refused header: the field that is wrong and why, read from the bytes
// of the header itself; the filter refuses each of these headers.
#include "host/kit/header_reason.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

using pcxhost::FileType;

pcxhost::ByteSource Over(const fixture::Bytes& bytes) {
    return pcxhost::SourceOver(bytes);
}

// A valid 32 x 2 one-bit PCX with the given header bytes changed (offset, value; words as two
// bytes).
fixture::Bytes OneBitPcx(std::vector<std::pair<std::size_t, uint8_t>> changes) {
    fixture::Bytes file =
        fixture::EncodePcx(fixture::FromPixels(32, 2, 1, 1, fixture::PhotoPixels(32, 2, 1)));
    for (auto [offset, value] : changes) file.at(offset) = value;
    return file;
}

struct Case {
    const char* name;
    FileType type;
    fixture::Bytes file;
    std::string reason;
};

TEST(HostHeaderReason, NamesTheFieldAndWhy) {
    fixture::Bytes snapshot =
        fixture::EncodeSnapshot(fixture::FromPixels(8, 2, 8, 1, fixture::PhotoPixels(8, 2, 255)));
    fixture::Bytes twoPlanes16 =
        fixture::EncodePcx(fixture::FromPixels(4, 1, 8, 2, fixture::PhotoPixels(4, 1, 255)));
    fixture::Bytes threeBitPlanes =
        fixture::EncodePcx(fixture::FromPixels(4, 1, 8, 2, fixture::PhotoPixels(4, 1, 255)));
    threeBitPlanes[3] = 3;  // two planes of 3 bits: 6 bits a pixel, merged
    fixture::Bytes dcx = fixture::EncodeDcx({OneBitPcx({})});
    fixture::Bytes dcxPastEnd = dcx;
    fixture::PutLe32(dcxPastEnd, 4, 90000);
    fixture::Bytes dcxEmpty = dcx;
    fixture::PutLe32(dcxEmpty, 4, 0);
    fixture::Bytes wide = OneBitPcx({});
    fixture::PutLe16(wide, 66, 9000);  // bytes per line
    wide[65] = 4;

    const std::vector<Case> cases = {
        {"FivePlanes", FileType::Pcx, OneBitPcx({{65, 5}}), "planes 5: at most 4"},
        {"NoPlanes", FileType::Pcx, OneBitPcx({{65, 0}}), "planes 0: at least 1"},
        {"ShortLine", FileType::Pcx, OneBitPcx({{66, 3}, {67, 0}}),
         "bytes per line 3 is too short for 32 pixels of 1 bit"},
        {"NegativeLine", FileType::Pcx, OneBitPcx({{66, 0xFE}, {67, 0xFF}}),
         "bytes per line -2: at least 1"},
        {"NoWidth", FileType::Pcx, OneBitPcx({{4, 5}, {8, 3}}),
         "width -1 (columns 5 to 3): at least 1"},
        {"LongRow", FileType::Pcx, wide,
         "a row of 4 planes of 9000 bytes is 36000 bytes: at most 32767"},
        {"Identifier", FileType::Pcx, OneBitPcx({{0, 11}}),
         "identifier byte 11: a PCX header starts with 10"},
        {"TwoPlanesOfEight", FileType::Pcx, twoPlanes16,
         "2 planes of 8 bits: 24-bit pixels need one plane of 16 bits or three planes"},
        {"UnmergeablePlanes", FileType::Pcx, threeBitPlanes,
         "2 planes of 3 bits: planes are merged only at 1, 2, 4 or 8 bits"},
        {"SnapshotSignature", FileType::Snapshot, OneBitPcx({}),
         "signature 10 5: a Snapshot header starts with \"SS\""},
        {"DcxPageOutside", FileType::Dcx, dcxPastEnd,
         "the page starts at byte 90000, past the end of the file (" + std::to_string(dcx.size()) +
             " bytes)"},
        {"DcxNoPage", FileType::Dcx, dcxEmpty, "the page table lists no page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pcxhost::RefusedHeaderReason(Over(c.file), c.type, 0), c.reason);
    }
    // A header cut short: its planes byte reads as 0xFF.
    EXPECT_EQ(
        pcxhost::RefusedHeaderReason(Over(fixture::Truncate(OneBitPcx({}), 60)), FileType::Pcx, 0),
        "the header is cut short, 60 of its 128 bytes in the file: planes 65535: at most 4");
    // A Snapshot header's own fields.
    fixture::Bytes narrow = snapshot;
    fixture::PutLe16(narrow, 6, 7);  // bytes per line, for 8 pixels of 8 bits
    EXPECT_EQ(pcxhost::RefusedHeaderReason(Over(narrow), FileType::Snapshot, 0),
              "bytes per line 7 is too short for 8 pixels of 8 bits");
}

// 4 planes of 8 bits read a byte of each plane a pixel only for an instance granted RGBA rows,
// and only in a version 5 header; to any other they are read but not delivered.
TEST(HostHeaderReason, RgbaRowsNeedPlanesAsWideAsTheRow) {
    fixture::Image image = fixture::FromPixels(5, 2, 8, 4, fixture::PhotoPixels(5, 2, 255));
    fixture::Bytes shortPlanes = fixture::EncodePcx(image);
    fixture::PutLe16(shortPlanes, 66, 4);  // bytes per line, for 5 pixels of 8 bits
    const pcxhost::PageHeader header = pcxhost::ReadPageHeader(Over(shortPlanes), FileType::Pcx, 0);
    EXPECT_EQ(pcxhost::HeaderFault(header, true),
              "bytes per line 4 is too short for 5 pixels of 8 bits");
    EXPECT_EQ(pcxhost::HeaderFault(header, false), std::nullopt);
    fixture::Bytes version3 = shortPlanes;
    version3[1] = 3;
    EXPECT_EQ(pcxhost::HeaderFault(pcxhost::ReadPageHeader(Over(version3), FileType::Pcx, 0), true),
              std::nullopt);
}

TEST(HostHeaderReason, AcceptedHeadersHaveNoFault) {
    for (const fixture::Bytes& file :
         {OneBitPcx({}),
          fixture::EncodePcx(fixture::FromPixels(5, 3, 8, 3, fixture::PhotoPixels(5, 3, 255))),
          fixture::EncodePcx(fixture::FromPixels(7, 3, 1, 4, fixture::PhotoPixels(7, 3, 15)))}) {
        pcxhost::ByteSource source = Over(file);
        EXPECT_EQ(pcxhost::HeaderFault(pcxhost::ReadPageHeader(source, FileType::Pcx, 0)),
                  std::nullopt);
        // Without a field to name, the reason stays general.
        EXPECT_EQ(pcxhost::RefusedHeaderReason(source, FileType::Pcx, 0),
                  "the image header is invalid");
    }
}

}  // namespace
}  // namespace hosttest
