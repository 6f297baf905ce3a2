// A TIFF being written through libtiff, into a seekable stdio stream or into memory, with
// libtiff's complaints turned into WriteError, and a page's tags and rows as this host writes
// them: one-bit pages as CCITT Group 4 with 1 for black (min-is-white), palette pages as
// palette, grey as grey, RGB as RGB (RGBA with an unassociated alpha sample), each compressed with
// Deflate, 8-bit samples with the horizontal predictor where the writer finds it helps.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/kit/page_image.h"

namespace pcxhost {

class TiffStream {
  public:
    // Into `out` from its current position on; the caller keeps it open. `out` must seek, and
    // its descriptor must be open for reading too (ReadsBack).
    explicit TiffStream(std::FILE* out);
    // Into `memory()`.
    TiffStream();
    ~TiffStream();
    TiffStream(const TiffStream&) = delete;
    TiffStream& operator=(const TiffStream&) = delete;

    // Whether libtiff can write into `out` itself: it seeks, and its descriptor reads.
    static bool ReadsBack(std::FILE* out);

    TIFF* tiff() const { return tiff_; }
    const std::vector<uint8_t>& memory() const { return memory_; }
    // Throws WriteError with `what` and libtiff's reason when `ok` is false.
    void Check(bool ok, const char* what);
    // Writes what libtiff still holds and closes the TIFF (the stream stays open).
    void Close();

    // The tags of a page of `image` in the current directory; one strip for a Group 4 page
    // (as fax readers and PDF want it), strips of about 256 KiB for the others. `predicted`:
    // its samples are stored as differences from the sample on their left (the horizontal
    // predictor), which only a page that CanPredict may be.
    void DescribePage(const PageImage& image, bool predicted = false);
    // The rows of each strip of a page of `image`, and whether the predictor can apply to its
    // samples.
    static uint32_t RowsPerStrip(const PageImage& image);
    static bool CanPredict(const PageImage& image);
    // Row `y` of the page as delivered.
    void WriteRow(const PageImage& image, const uint8_t* row, uint32_t y);

  private:
    static tmsize_t Read(thandle_t, void*, tmsize_t);
    static tmsize_t Write(thandle_t, void*, tmsize_t);
    static toff_t Seek(thandle_t, toff_t, int);
    static int CloseNothing(thandle_t);
    static toff_t Size(thandle_t);
    static int OnError(TIFF*, void*, const char*, const char*, va_list);
    void Open();

    std::FILE* out_ = nullptr;
    int64_t origin_ = 0;  // where the TIFF starts in out_
    std::vector<uint8_t> memory_;
    uint64_t position_ = 0;  // in memory_
    std::string failure_;    // libtiff's last complaint
    int writeError_ = 0;     // errno of a failed write into out_
    TIFF* tiff_ = nullptr;
    std::vector<uint8_t> row_;  // the row libtiff is given
};

}  // namespace pcxhost
