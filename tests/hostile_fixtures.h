// The table of hostile files: each a tiny fixture made by changing bytes of a valid file, with
// what it attacks and what the filter must do with it, either refuse the section at set-up
// (VwStreamSection -1, no output call, VwStreamRead -1) or decode it within its buffers, past
// the end of the data with 0xFF bytes. Used by the library's test and by pcxconvert's.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pcxfilter.h"
#include "tests/kit/fixture_builder.h"
#include "tests/kit/recording_routines.h"

namespace hostile {

using Bytes = std::vector<uint8_t>;
using fixture::PutLe16;
using fixture::PutLe32;

// Where the fields of the headers lie.
namespace pcx {
inline constexpr std::size_t kBitsPerPlane = 3, kXMin = 4, kYMin = 6, kXMax = 8, kYMax = 10;
inline constexpr std::size_t kPlanes = 65, kBytesPerLine = 66, kFirstRow = 128;
}  // namespace pcx
namespace snapshot {
inline constexpr std::size_t kWidth = 2, kHeight = 4, kBytesPerLine = 6, kBitsPerPlane = 8,
                             kPlanes = 9, kFirstRow = 18;
}  // namespace snapshot

// What one section must give.
struct PageOutcome {
    bool refused = false;  // set-up answers -1: nothing announced, no row, read -1
    uint16_t bitsPerPixel = 0;
    uint16_t width = 0;
    int palette = -1;  // colours sent between OutPaletteBegin and End; -1: no palette
    std::vector<std::pair<int, kit::Rgb>> colours;  // some of them, by index
    long breaks = 0;                                // rows read, one break each
    intptr_t lastBreak = BreakFileEnd;  // the kind of the last break (BreakRow: the host stopped)
    std::vector<Bytes> rows;            // the first rows delivered, byte for byte
    std::optional<uint8_t> rest;        // every later row holds only this byte
    std::size_t rowLength = 0;          // when not 0, the length of every row delivered
    std::vector<std::pair<std::size_t, Bytes>> rowStarts;  // row index, its first bytes

    static PageOutcome Refused() {
        PageOutcome p;
        p.refused = true;
        return p;
    }
};

struct Case {
    std::string name;     // a C identifier: the test's name, the file's name for pcxconvert
    std::string attacks;  // what the fixture attacks
    uint16_t fileId = IdPcx;
    Bytes file;
    std::vector<PageOutcome> pages;  // every section the host meets, in order
    long maxBreaks = -1;             // the host stops after this many rows (-1: reads to the end)

    bool Refused() const { return !pages.empty() && pages.front().refused; }
};

// A parameterised test over the table names its case by the case's name.
inline void PrintTo(const Case* c, std::ostream* out) {
    *out << c->name;
}

// ---- valid files the fixtures start from

inline Bytes RowOf(std::initializer_list<int> bytes) {
    Bytes row;
    for (int b : bytes) row.push_back(static_cast<uint8_t>(b));
    return row;
}

inline std::array<uint8_t, 768> Ramp() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(7 * i);
    }
    return palette;
}

inline kit::Rgb RampColour(int i) {
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(7 * i)};
}

// 8 bits in 1 plane, 4 x 3, bytesPerLine 4, rows 10 11 12 13 / 20 .. / 30 .., every byte a
// literal code, so the data are the 12 row bytes themselves. Without a trailing palette the file
// is shorter than a palette block and gets an empty palette; the header palette holds 1 to 48.
inline fixture::Image Base8Image(bool trailer) {
    fixture::Image image;
    image.bitsPerPlane = 8;
    image.planes = 1;
    image.bytesPerLine = 4;
    image.xMax = 3;
    image.yMax = 2;
    for (int i = 0; i < 48; ++i) image.headerPalette[i] = static_cast<uint8_t>(i + 1);
    image.rows = {RowOf({0x10, 0x11, 0x12, 0x13}), RowOf({0x20, 0x21, 0x22, 0x23}),
                  RowOf({0x30, 0x31, 0x32, 0x33})};
    if (trailer) image.trailer = Ramp();
    return image;
}

inline Bytes Base8(bool trailer = false) {
    return fixture::EncodePcx(Base8Image(trailer), fixture::Runs::LiteralsOnly);
}

inline std::vector<Bytes> Base8Rows() {
    return {RowOf({0x10, 0x11, 0x12, 0x13}), RowOf({0x20, 0x21, 0x22, 0x23}),
            RowOf({0x30, 0x31, 0x32, 0x33})};
}

inline PageOutcome Base8Outcome(int palette = 0) {
    PageOutcome p;
    p.bitsPerPixel = 8;
    p.width = 4;
    p.palette = palette;
    p.breaks = 3;
    p.rows = Base8Rows();
    return p;
}

// 1 bit in 1 plane, 8 wide, bytesPerLine 2: the host sees one byte a row.
inline Bytes OneBitPage(const std::vector<uint8_t>& firstBytes) {
    fixture::Image image;
    image.bitsPerPlane = 1;
    image.planes = 1;
    image.bytesPerLine = 2;
    image.xMax = 7;
    image.yMax = static_cast<uint16_t>(firstBytes.size() - 1);
    for (uint8_t b : firstBytes) image.rows.push_back(RowOf({b, 0x00}));
    return fixture::EncodePcx(image);
}

inline PageOutcome OneBitOutcome(const std::vector<uint8_t>& firstBytes, intptr_t lastBreak) {
    PageOutcome p;
    p.bitsPerPixel = 1;
    p.width = 8;
    p.breaks = static_cast<long>(firstBytes.size());
    p.lastBreak = lastBreak;
    for (uint8_t b : firstBytes) p.rows.push_back(RowOf({b}));
    return p;
}

// A DCX file of the given page-table entries (the closing 0 is not added), then `body`.
inline Bytes Dcx(const std::vector<uint32_t>& entries, const Bytes& body) {
    Bytes file;
    PutLe32(file, 0, fixture::kDcxMagic);
    for (std::size_t i = 0; i < entries.size(); ++i) PutLe32(file, 4 * (i + 1), entries[i]);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// 8 bits in 1 plane, 4 x 3, as a Snapshot: the 12 row bytes of Base8 after an 18-byte header.
inline Bytes BaseSnapshot() {
    fixture::Image image = Base8Image(false);
    return fixture::EncodeSnapshot(image);
}

inline Bytes With(Bytes file, std::size_t offset, uint16_t value) {
    PutLe16(file, offset, value);
    return file;
}

inline Bytes WithByte(Bytes file, std::size_t offset, uint8_t value) {
    file.at(offset) = value;
    return file;
}

// ---- the table

inline std::vector<Case> Cases() {
    using namespace pcx;
    std::vector<Case> cases;
    auto refused = [&](std::string name, std::string attacks, Bytes file, uint16_t id = IdPcx) {
        cases.push_back(
            {std::move(name), std::move(attacks), id, std::move(file), {PageOutcome::Refused()}});
    };
    auto decoded = [&](std::string name, std::string attacks, Bytes file, PageOutcome page,
                       uint16_t id = IdPcx, long maxBreaks = -1) {
        cases.push_back({std::move(name),
                         std::move(attacks),
                         id,
                         std::move(file),
                         {std::move(page)},
                         maxBreaks});
    };
    const Bytes base = Base8();

    // bytesPerLine
    refused("bpl_zero", "bytesPerLine 0: a row of no bytes", With(base, kBytesPerLine, 0));
    refused("bpl_negative", "bytesPerLine -2: a negative row length",
            With(base, kBytesPerLine, 0xFFFE));
    refused("bpl_most_negative", "bytesPerLine -32768", With(base, kBytesPerLine, 0x8000));
    {
        PageOutcome p = Base8Outcome();
        p.width = 3;
        p.rows = {RowOf({0x10, 0x11, 0x12}), RowOf({0x13, 0x20, 0x21}), RowOf({0x22, 0x23, 0x30})};
        decoded("bpl_odd", "bytesPerLine 3 with width 3: an odd row length, rows cut from the data",
                With(With(base, kXMax, 2), kBytesPerLine, 3), p);
    }
    refused("bpl_short_8bit",
            "bytesPerLine 3 with width 4 at 8 bits: the host would read past the row",
            With(base, kBytesPerLine, 3));
    {
        fixture::Image image = fixture::FromPixels(17, 2, 1, 1, std::vector<uint32_t>(34, 1));
        refused("bpl_short_1bit", "bytesPerLine 2 with width 17 at 1 bit: 3 bytes needed",
                With(fixture::EncodePcx(image), kBytesPerLine, 2));
    }
    {
        fixture::Image image = fixture::FromPixels(16, 2, 1, 4, std::vector<uint32_t>(32, 9));
        refused("bpl_short_4planes",
                "bytesPerLine 1 with 4 planes of 1 bit, width 16: merging reads 2",
                With(fixture::EncodePcx(image), kBytesPerLine, 1));
    }
    {
        fixture::Image image = fixture::FromPixels(4, 2, 8, 3, std::vector<uint32_t>(8, 0x102030));
        refused("bpl_short_rgb",
                "bytesPerLine 3 with 3 planes of 8 bits, width 4: interleaving reads 4",
                With(fixture::EncodePcx(image), kBytesPerLine, 3));
    }
    {
        fixture::Image image = fixture::FromWords16(3, 2, std::vector<uint16_t>(6, 0x1234));
        refused("bpl_short_words", "bytesPerLine 5 with 16-bit pixels, width 3: the words need 6",
                With(fixture::EncodePcx(image), kBytesPerLine, 5));
    }
    {
        PageOutcome p = Base8Outcome();
        p.rows = {Base8Rows()[0]};
        p.rest = 0xFF;
        decoded("bpl_32767",
                "bytesPerLine 32767: one row swallows the whole file, the rest is 0xFF",
                With(base, kBytesPerLine, 32767), p);
    }
    refused("bpl_32767_2planes", "bytesPerLine 32767 in 2 planes: a row of 65534 bytes",
            WithByte(WithByte(With(base, kBytesPerLine, 32767), kPlanes, 2), kBitsPerPlane, 1));
    refused("row_of_32768", "2 planes of 16384 bytes: a row of exactly 2^15 bytes",
            WithByte(WithByte(With(base, kBytesPerLine, 16384), kPlanes, 2), kBitsPerPlane, 1));
    {
        // Plane 0 begins 10 11 12 13, plane 1 lies past the end (0xFF): pixels 2 2 2 3.
        PageOutcome p;
        p.bitsPerPixel = 4;
        p.width = 4;
        p.palette = 16;
        p.colours = {{0, {1, 2, 3}}, {15, {46, 47, 48}}};
        p.breaks = 3;
        p.rows = {RowOf({0x22, 0x23}), RowOf({0x33, 0x33}), RowOf({0x33, 0x33})};
        decoded(
            "row_of_32766", "2 planes of 16383 bytes: the longest row there is, decoded in full",
            WithByte(WithByte(With(base, kBytesPerLine, 16383), kPlanes, 2), kBitsPerPlane, 1), p);
    }

    // planes
    refused("planes_0", "no colour planes", WithByte(base, kPlanes, 0));
    refused("planes_5", "5 planes: the record has room for 4", WithByte(base, kPlanes, 5));
    refused("planes_255", "255 planes", WithByte(base, kPlanes, 255));

    // bitsPerPlane
    {
        // No delivered depth: rows are read and broken, never passed on; the header palette.
        PageOutcome p;
        p.bitsPerPixel = 0;
        p.width = 4;
        p.palette = 16;
        p.breaks = 3;
        decoded("bits_0", "0 bits per pixel: rows of no pixels", WithByte(base, kBitsPerPlane, 0),
                p);
        p.bitsPerPixel = 48;
        decoded("bits_16_3planes", "3 planes of 16 bits: 48 bits per pixel, not delivered",
                WithByte(WithByte(With(base, kBytesPerLine, 8), kBitsPerPlane, 16), kPlanes, 3), p);
        p.bitsPerPixel = 32;
        decoded("bits_16_2planes", "2 planes of 16 bits: 32 bits per pixel, not delivered",
                WithByte(WithByte(With(base, kBytesPerLine, 8), kBitsPerPlane, 16), kPlanes, 2), p);
        decoded("bits_32", "32 bits in 1 plane: not delivered", WithByte(base, kBitsPerPlane, 32),
                p);
        p.bitsPerPixel = 255;
        decoded("bits_255", "255 bits in 1 plane: not delivered",
                WithByte(base, kBitsPerPlane, 255), p);
        p.bitsPerPixel = 1020;
        decoded("bits_255_4planes", "4 planes of 255 bits: not delivered",
                WithByte(WithByte(base, kBitsPerPlane, 255), kPlanes, 4), p);
    }
    refused("bits_3", "3 bits in 1 plane: merged into 4-bit pixels, a depth merging cannot read",
            WithByte(base, kBitsPerPlane, 3));
    refused("bits_3_2planes", "2 planes of 3 bits: 6 bits merged into 8",
            WithByte(WithByte(base, kBitsPerPlane, 3), kPlanes, 2));
    refused("bits_24", "24 bits in 1 plane: 24-bit rows need three planes",
            WithByte(base, kBitsPerPlane, 24));
    refused("bits_8_2planes", "2 planes of 8 bits: announced as 24-bit, with no third plane",
            WithByte(base, kPlanes, 2));

    // the window
    refused("window_backwards", "xMax 2 below xMin 5: a negative width",
            With(With(base, kXMin, 5), kXMax, 2));
    refused("window_empty", "xMax just below xMin: width 0", With(With(base, kXMin, 3), kXMax, 2));
    refused("window_65535", "xMin 0, xMax 65534: 65535 wide, -1 as a 16-bit width",
            With(With(base, kBytesPerLine, 32767), kXMax, 65534));
    refused("window_65536", "xMin 0, xMax 65535: 65536 wide, 0 as a 16-bit width",
            With(With(base, kBytesPerLine, 32767), kXMax, 65535));
    refused("window_32768", "xMax 32767: a width of -32768",
            With(With(base, kBytesPerLine, 32767), kXMax, 32767));
    {
        PageOutcome p = Base8Outcome();
        p.width = 32767;
        p.rows.clear();
        p.rowLength = 32767;
        Bytes start;
        for (const Bytes& row : Base8Rows()) start.insert(start.end(), row.begin(), row.end());
        start.insert(start.end(), 4, 0xFF);
        p.rowStarts = {{0, start}, {1, Bytes(64, 0xFF)}, {2, Bytes(64, 0xFF)}};
        decoded("window_32767", "32767 wide in a row of 32767 bytes: the widest image, decoded",
                With(With(base, kBytesPerLine, 32767), kXMax, 32766), p);
    }
    decoded("window_high", "a window at the top of the coordinate range, 65530 to 65533",
            With(With(base, kXMin, 65530), kXMax, 65533), Base8Outcome());
    {
        PageOutcome p = Base8Outcome();
        p.breaks = 65536;
        p.rest = 0xFF;
        decoded("height_0", "yMax below yMin: height 0, read until the row count wraps",
                With(With(base, kYMin, 1), kYMax, 0), p);
        p.breaks = 65532;
        decoded("height_negative", "yMax 5, yMin 10: height -4, 65532 rows",
                With(With(base, kYMin, 10), kYMax, 5), p);
    }

    // the trailing palette
    {
        // The last 769 bytes of an 800-byte file start inside the header: a marker there makes
        // header, rows and padding the palette; the rows are still read from offset 128.
        Bytes file = base;
        file.resize(800, 0);
        file[800 - fixture::kTrailerSize] = fixture::kTrailerMarker;
        PageOutcome p = Base8Outcome(256);
        auto at = [&](int i) {
            const std::size_t o = 800 - 768 + 3 * static_cast<std::size_t>(i);
            return kit::Rgb{file[o], file[o + 1], file[o + 2]};
        };
        p.colours = {{0, at(0)}, {31, at(31)}, {32, {0x10, 0x11, 0x12}}, {255, {0, 0, 0}}};
        decoded("trailer_in_header", "a 256-colour file whose palette block starts in the header",
                file, p);
    }
    decoded("trailer_too_short", "a 256-colour file shorter than a palette block: no colour", base,
            Base8Outcome(0));
    {
        PageOutcome p = Base8Outcome(256);
        p.colours = {{0, RampColour(0)}, {255, RampColour(255)}};
        decoded("trailer_valid", "the valid file the palette fixtures are made from", Base8(true),
                p);
        Bytes file = Base8(true);
        file[file.size() - fixture::kTrailerSize] = 0x0A;
        decoded("trailer_no_marker", "a palette block whose marker is 0x0A: no colour", file,
                Base8Outcome(0));
    }
    {
        // Page 0 ends 2000 bytes past the end of the file: its palette block lies past the end.
        const Bytes page = Base8(true);
        const uint32_t end = static_cast<uint32_t>(16 + page.size() + 2000);
        PageOutcome p = Base8Outcome(0);
        p.lastBreak = BreakSectionEnd;
        cases.push_back({"trailer_past_end",
                         "a DCX page whose palette block lies past the end of the file",
                         IdDcx,
                         Dcx({16, end, 0}, page),
                         {p, PageOutcome::Refused()}});
    }
    {
        // Page 0 ends 100 bytes past the end: the block starts inside the file, marked, and runs
        // off its end, where every value reads as 255.
        const Bytes page = Base8(true);
        Bytes file = Dcx({16, 0, 0}, page);
        const uint32_t end = static_cast<uint32_t>(file.size() + 100);
        PutLe32(file, 8, end);
        file[end - fixture::kTrailerSize] = fixture::kTrailerMarker;
        PageOutcome p = Base8Outcome(256);
        p.lastBreak = BreakSectionEnd;
        const std::size_t from = end - 768;
        const std::size_t whole = (file.size() - from) / 3;  // entries wholly inside the file
        auto at = [&](std::size_t i) {
            auto byte = [&](std::size_t o) -> uint8_t { return o < file.size() ? file[o] : 0xFF; };
            return kit::Rgb{byte(from + 3 * i), byte(from + 3 * i + 1), byte(from + 3 * i + 2)};
        };
        p.colours = {{0, at(0)},
                     {static_cast<int>(whole - 1), at(whole - 1)},
                     {static_cast<int>(whole), at(whole)},
                     {255, {255, 255, 255}}};
        cases.push_back({"trailer_cut_short",
                         "a DCX page whose palette block runs off the end of the file",
                         IdDcx,
                         file,
                         {p, PageOutcome::Refused()}});
    }

    // files that end early
    refused("ends_empty", "an empty file", {});
    refused("ends_after_identifier", "a file of one byte, the identifier",
            fixture::Truncate(base, 1));
    refused("ends_in_window", "a file that ends inside the window fields",
            fixture::Truncate(base, 10));
    refused("ends_before_planes", "a file that ends before the plane count (read as 65535)",
            fixture::Truncate(base, kPlanes));
    refused("ends_in_bpl", "a file that ends inside bytesPerLine (4 - 256)",
            fixture::Truncate(base, kBytesPerLine + 1));
    {
        PageOutcome p = Base8Outcome(0);
        p.rows.clear();
        p.rest = 0xFF;
        decoded("ends_after_bpl", "a file that ends after bytesPerLine: every row past the end",
                fixture::Truncate(base, kBytesPerLine + 2), p);
        decoded("ends_before_first_row", "a file whose header lacks its last byte",
                fixture::Truncate(base, kFirstRow - 1), p);
    }
    {
        PageOutcome p = Base8Outcome(0);
        p.rows = {Base8Rows()[0], RowOf({0x20, 0x21, 0xFF, 0xFF}), RowOf({0xFF, 0xFF, 0xFF, 0xFF})};
        decoded("ends_in_row", "a file that ends in the middle of its second row",
                fixture::Truncate(base, kFirstRow + 6), p);
    }
    {
        // Codes 11 22 C2 33 / C4 44 / C4 55, cut after the run code C2: its value reads as 0xFF.
        fixture::Image image = Base8Image(false);
        image.rows = {RowOf({0x11, 0x22, 0x33, 0x33}), RowOf({0x44, 0x44, 0x44, 0x44}),
                      RowOf({0x55, 0x55, 0x55, 0x55})};
        const Bytes file = fixture::EncodePcx(image, fixture::Runs::Shortest);
        PageOutcome p = Base8Outcome(0);
        p.rows = {RowOf({0x11, 0x22, 0xFF, 0xFF})};
        p.rest = 0xFF;
        decoded("ends_in_run_value", "a file that ends between a run's count and its value",
                fixture::Truncate(file, kFirstRow + 3), p);
    }
    {
        // 200 rows of bytes 0x40 to 0x7F, then a palette cut after 400 of its bytes: the last
        // 769 bytes now start inside the rows, where no byte is a marker.
        fixture::Image image = Base8Image(true);
        image.yMax = 199;
        image.rows.clear();
        for (int y = 0; y < 200; ++y) {
            Bytes row;
            for (int x = 0; x < 4; ++x)
                row.push_back(static_cast<uint8_t>(0x40 | ((4 * y + x) & 0x3F)));
            image.rows.push_back(row);
        }
        const Bytes file = fixture::Truncate(fixture::EncodePcx(image, fixture::Runs::LiteralsOnly),
                                             kFirstRow + 800 + 1 + 400);
        PageOutcome p = Base8Outcome(0);
        p.breaks = 200;
        p.rows = image.rows;
        decoded("ends_in_trailer",
                "a file that ends inside its trailing palette: no colour, rows intact", file, p);
    }

    // DCX page tables
    {
        const Bytes p1 = OneBitPage({0xA5, 0x5A});
        const Bytes p2 = OneBitPage({0x0F, 0xF0, 0xFF});
        refused("dcx_past_end", "a page offset past the end of the file", Dcx({100000, 0}, p1),
                IdDcx);
        refused("dcx_no_pages", "a page table whose first entry is 0: the magic read as a header",
                Dcx({0}, p1), IdDcx);
        refused("dcx_into_table", "a page offset pointing into the page table itself",
                Dcx({4, 0}, p1), IdDcx);
        cases.push_back({"dcx_into_table_identifier",
                         "a page offset into the table where an entry reads as the identifier 10",
                         IdDcx,
                         Dcx({8, 10, 0}, p1),
                         {PageOutcome::Refused()}});
        cases.push_back({"dcx_same_page_twice",
                         "two page offsets naming the same page",
                         IdDcx,
                         Dcx({16, 16, 0}, p1),
                         {OneBitOutcome({0xA5, 0x5A}, BreakSectionEnd),
                          OneBitOutcome({0xA5, 0x5A}, BreakFileEnd)}});
        const uint32_t a = 16, b = static_cast<uint32_t>(16 + p1.size());
        Bytes both = p1;
        both.insert(both.end(), p2.begin(), p2.end());
        cases.push_back({"dcx_backwards",
                         "page offsets that run backwards",
                         IdDcx,
                         Dcx({b, a, 0}, both),
                         {OneBitOutcome({0x0F, 0xF0, 0xFF}, BreakSectionEnd),
                          OneBitOutcome({0xA5, 0x5A}, BreakFileEnd)}});
        // No 0 entry: the entry after the table is the page's own first bytes, 0x0101050A.
        cases.push_back({"dcx_never_ends",
                         "a page table without its closing 0",
                         IdDcx,
                         Dcx({16, 16, 16}, p1),
                         {OneBitOutcome({0xA5, 0x5A}, BreakSectionEnd),
                          OneBitOutcome({0xA5, 0x5A}, BreakSectionEnd),
                          OneBitOutcome({0xA5, 0x5A}, BreakSectionEnd), PageOutcome::Refused()}});
        std::vector<uint32_t> entries(10000, 4 * 10002);
        entries.push_back(0);
        Case many{"dcx_10000_pages",
                  "a DCX file of 10000 pages, all the same page",
                  IdDcx,
                  Dcx(entries, p1),
                  {}};
        for (int i = 0; i < 10000; ++i)
            many.pages.push_back(
                OneBitOutcome({0xA5, 0x5A}, i < 9999 ? BreakSectionEnd : BreakFileEnd));
        cases.push_back(std::move(many));
    }

    // Snapshot size fields
    {
        const Bytes snap = BaseSnapshot();
        Bytes most = snap;
        PutLe16(most, snapshot::kWidth, 32767);
        PutLe16(most, snapshot::kHeight, 32767);
        PutLe16(most, snapshot::kBytesPerLine, 32767);
        most[snapshot::kBitsPerPlane] = 255;
        most[snapshot::kPlanes] = 255;
        refused("snapshot_all_max", "a Snapshot with every size field at its largest", most,
                IdSnapshot);
        Bytes least = snap;
        PutLe16(least, snapshot::kWidth, 0x8000);
        PutLe16(least, snapshot::kHeight, 0x8000);
        PutLe16(least, snapshot::kBytesPerLine, 0x8000);
        least[snapshot::kBitsPerPlane] = 0;
        least[snapshot::kPlanes] = 0;
        refused("snapshot_all_min", "a Snapshot with every size field at its smallest", least,
                IdSnapshot);
        refused("snapshot_width_0", "a Snapshot 0 pixels wide", With(snap, snapshot::kWidth, 0),
                IdSnapshot);
        refused("snapshot_width_negative", "a Snapshot -1 pixels wide",
                With(snap, snapshot::kWidth, 0xFFFF), IdSnapshot);
        refused("snapshot_bpl_0", "a Snapshot of rows of no bytes",
                With(snap, snapshot::kBytesPerLine, 0), IdSnapshot);
        {
            Bytes file = snap;
            PutLe16(file, snapshot::kWidth, 32767);
            PutLe16(file, snapshot::kHeight, 32767);
            PutLe16(file, snapshot::kBytesPerLine, 32767);
            PageOutcome p;
            p.bitsPerPixel = 8;
            p.width = 32767;
            p.palette = 256;
            p.breaks = 2;
            p.lastBreak = BreakRow;
            p.rowLength = 32767;
            Bytes start;
            for (const Bytes& row : Base8Rows()) start.insert(start.end(), row.begin(), row.end());
            start.insert(start.end(), 4, 0xFF);
            p.rowStarts = {{0, start}, {1, Bytes(64, 0xFF)}};
            decoded("snapshot_widest",
                    "a Snapshot 32767 x 32767 in rows of 32767 bytes (two rows read)", file, p,
                    IdSnapshot, 2);
        }
        {
            // 5 rows of 20000 plain bytes from 12 bytes of data: nearly 100000 byte reads past
            // the end, far beyond the stream's 16-bit count of them, and every one 0xFF.
            PageOutcome p = Base8Outcome(256);
            p.breaks = 5;
            p.rows = {Base8Rows()[0]};
            p.rest = 0xFF;
            decoded("snapshot_far_past_end",
                    "rows of a Snapshot that read 100000 bytes past its end",
                    With(With(snap, snapshot::kBytesPerLine, 20000), snapshot::kHeight, 5), p,
                    IdSnapshot);
        }
        {
            PageOutcome p = Base8Outcome(256);
            p.breaks = 32768;
            p.rest = 0xFF;
            decoded("snapshot_height_min", "a Snapshot of height -32768: 32768 rows",
                    With(snap, snapshot::kHeight, 0x8000), p, IdSnapshot);
        }
        {
            // 4 planes of 1 bit, 32767 wide in planes of 4096 bytes: plane 0 holds the 12 data
            // bytes, the others 0xFF, so the first pixels are 14 14 14 15 (0x10 = 00010000).
            Bytes file = snap;
            PutLe16(file, snapshot::kWidth, 32767);
            PutLe16(file, snapshot::kBytesPerLine, 4096);
            file[snapshot::kBitsPerPlane] = 1;
            file[snapshot::kPlanes] = 4;
            PageOutcome p;
            p.bitsPerPixel = 4;
            p.width = 32767;
            p.palette = 16;
            p.breaks = 2;
            p.lastBreak = BreakRow;
            p.rowLength = 16384;
            // The width is odd: the last byte holds the last pixel and a 0 nibble.
            Bytes past(16384, 0xFF);
            past.back() = 0xF0;
            p.rowStarts = {{0, RowOf({0xEE, 0xEF, 0xEE, 0xEE, 0xEE, 0xEF, 0xEE, 0xEF})}, {1, past}};
            decoded("snapshot_4planes_widest",
                    "4 planes of 1 bit, 32767 wide: a 16384-byte merged row", file, p, IdSnapshot,
                    2);
        }
        {
            Bytes file = snap;
            PutLe16(file, snapshot::kWidth, 10922);
            PutLe16(file, snapshot::kBytesPerLine, 10922);
            file[snapshot::kPlanes] = 3;
            PageOutcome p;
            p.bitsPerPixel = 24;
            p.width = 10922;
            p.breaks = 2;
            p.lastBreak = BreakRow;
            p.rowLength = 3 * 10922;
            p.rowStarts = {{0, RowOf({0x10, 0xFF, 0xFF, 0x11, 0xFF, 0xFF})},
                           {1, Bytes(3 * 10922, 0xFF)}};
            decoded("snapshot_rgb_widest", "3 planes of 10922 bytes: a 24-bit row of 32766 bytes",
                    file, p, IdSnapshot, 2);
        }
        {
            // Words 0x1110, 0x1312 give 21 42 84 and 21 c6 94; the row of 16383 pixels takes
            // 49149 bytes, beyond 2^15.
            Bytes file = snap;
            PutLe16(file, snapshot::kWidth, 16383);
            PutLe16(file, snapshot::kBytesPerLine, 32766);
            file[snapshot::kBitsPerPlane] = 16;
            PageOutcome p;
            p.bitsPerPixel = 24;
            p.width = 16383;
            p.breaks = 2;
            p.lastBreak = BreakRow;
            p.rowLength = 3 * 16383;
            p.rowStarts = {{0, RowOf({0x21, 0x42, 0x84, 0x21, 0xC6, 0x94})},
                           {1, Bytes(3 * 16383, 0xFF)}};
            decoded("snapshot_words_widest",
                    "16-bit pixels, 16383 wide: a converted row of 49149 bytes", file, p,
                    IdSnapshot, 2);
        }
    }
    return cases;
}

}  // namespace hostile
