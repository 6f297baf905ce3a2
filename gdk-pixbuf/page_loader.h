// One page of a PCX, DCX or Snapshot file decoded into a GdkPixbuf as the file's bytes arrive.
//
// The loader is a host of the filter like any other: a file object (over the bytes held so
// far), the output routines of PageReader, rows one at a time and a break after each.
//
// What it waits for before it asks the filter for anything:
//   type     the first four bytes (fewer only once the file is complete);
//   header   PCX: the 128-byte header; Snapshot: its 18-byte header; DCX: the page table up to
//            the entry after the chosen page's, then that page's 128-byte header;
//   size     the bytes the size guard asks of the page (an eighth of the least its rows need):
//            a small file that declares a huge page is never announced nor allocated, and is
//            refused once the file is complete. A page over the pixel budget is refused at once;
//   palette  a PCX or DCX page of 8 bits per pixel with a palette takes its colours from the
//            end of the image, so its size is announced (prepared) as soon as the header is in,
//            but its rows are decoded only once the whole file has arrived;
//   rows     each row is decoded from a recorded position; when the filter's position after
//            the row lies past the bytes held, the row needed bytes that have not arrived: it
//            is dropped, the position restored, and tried again once the bytes from the row's
//            start reach the least coded size of a row and half as many again as it had: the
//            bytes a row is given grow geometrically, so the decoding stays linear in the file
//            however small the pieces it arrives in.
// When the file is complete, what is still missing is decoded from the padding the filter
// delivers past the end of the data, and a warning says at which row the data ended.
//
// A page with alpha (RGBA rows, which the loader asks the filter for) gives a pixbuf with
// has_alpha.
//
// Memory: the pixbuf, one row of RGB (or RGBA), and the file's bytes from the next row to decode
// on (a DCX file and a page whose colours follow its rows keep all of theirs).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/kit/file_type.h"
#include "host/kit/filter_instance.h"
#include "host/kit/filter_library.h"
#include "host/kit/memory_block_file.h"
#include "host/kit/page_reader.h"
#include "host/kit/rgb_row.h"

namespace pcxpixbuf {

// A file that cannot be loaded, with the one-line reason every host gives.
struct LoadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the loader tells its caller, as GdkPixbuf's loader callbacks do.
struct LoadEvents {
    // The page's size, before anything is allocated. Answers false when no pixels are wanted
    // (the caller asked only for the size): loading then stops without a pixbuf.
    std::function<bool(int width, int height)> sized = [](int, int) { return true; };
    // The pixbuf exists, its size and options set, no row yet.
    std::function<void(GdkPixbuf*)> prepared = [](GdkPixbuf*) {};
    // Rows firstRow .. firstRow + rows - 1 have been decoded.
    std::function<void(GdkPixbuf*, int firstRow, int rows)> updated = [](GdkPixbuf*, int, int) {};
};

// What the pages of one file loaded so far used of its budget.
struct PagesBefore {
    uint64_t pixels = 0;
    uint64_t leastDataBytes = 0;  // pcxhost::LeastDataBytes of each
};

class PageLoader {
  public:
    // Loads page `page` (from 1) of the file.
    PageLoader(const pcxhost::FilterLibrary& library, int page, LoadEvents events = {},
               PagesBefore before = {});
    ~PageLoader();
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    // More bytes of the file; decodes what they complete. Throws LoadFailure or bad_alloc.
    void Append(const uint8_t* data, std::size_t size);
    // The file is complete: decodes every row still missing. Throws LoadFailure or bad_alloc.
    void Finish();
    // The whole file at once: Append and Finish, the file's end known from the start.
    void LoadWhole(const uint8_t* data, std::size_t size);

    // The page's pixbuf, null before it is prepared (or when no pixels were wanted). The
    // loader keeps its reference.
    GdkPixbuf* pixbuf() const { return pixbuf_; }
    // Set by Finish when rows had to be decoded from padding.
    const std::optional<std::string>& warning() const { return warning_; }
    // The number of pages, once known (DCX: once the page table's end has arrived).
    std::optional<int> pageCount() const;
    std::optional<pcxhost::FileType> type() const { return type_; }
    // This page's share of the file's budget, once it is prepared: what the next page's
    // PagesBefore adds.
    PagesBefore spent() const { return spent_; }

  private:
    std::string Where() const;
    bool HeaderHeld() const;
    void Pump();
    void StartPage();
    void Prepare(const pcxhost::PageImage& image);
    void DecodeRows();

    const pcxhost::FilterLibrary& library_;
    const int page_;
    LoadEvents events_;
    const PagesBefore before_;
    PagesBefore spent_;
    pcxhost::MemoryBlockFile file_;
    bool complete_ = false;
    bool stopped_ = false;  // no pixels wanted, or the page failed
    std::optional<pcxhost::FileType> type_;
    bool waitForWholeFile_ = false;
    uint64_t plausibleAt_ = 0;  // the page is set up again once this many bytes have arrived

    // Destroyed in reverse order: the instance goes before the reader it calls.
    std::unique_ptr<pcxhost::PageReader> reader_;
    std::unique_ptr<pcxhost::FilterInstance> instance_;
    std::unique_ptr<pcxhost::RgbRow> rgbRow_;

    GdkPixbuf* pixbuf_ = nullptr;
    int height_ = 0;
    int rowsDone_ = 0;
    uint64_t leastRowBytes_ = 0;     // the fewest file bytes a row can take
    uint64_t retryAt_ = 0;           // a row found incomplete is tried again with this many bytes
    uint64_t bytesTried_ = 0;        // file bytes read by every try of a row, dropped ones too
    std::optional<int> dataEndRow_;  // the first row decoded (partly) from padding
    bool withoutColours_ = false;    // an 8-bit palette page that received none: shown grey
    std::optional<std::string> warning_;
};

}  // namespace pcxpixbuf
