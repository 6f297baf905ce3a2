// A multi-page TIFF through libtiff: one directory a page, in order. Its strips are coded on
// several threads while the next rows are read, and written in order as raw strips: one-bit
// pages as one Group 4 strip (Group4Page), the others as Deflate strips of about 256 KiB, each
// a zlib stream of its own. libtiff seeks and reads back what it wrote (each directory is
// linked from the one before); an output that cannot (a pipe, a file open for writing only)
// gets the document through a scratch file, copied to it once complete.
#pragma once

#include <cstdio>
#include <memory>

#include "host/encode/document_writer.h"
#include "host/encode/ordered_jobs.h"
#include "host/encode/png_settings.h"
#include "host/encode/tiff_stream.h"

namespace pcxhost {

class TiffWriter final : public DocumentWriter {
  public:
    // Into `out`, which the caller keeps open until Finish has returned. `settings`: the
    // Deflate level and the threads that code at once.
    TiffWriter(std::FILE* out, PngSettings settings);

    std::unique_ptr<ImageWriter> BeginPage(const PageImage& image) override;
    void Finish() override;

  private:
    // The writer of the page as it is stored.
    std::unique_ptr<ImageWriter> BeginStoredPage(const PageImage& image);

    std::FILE* out_;
    PngSettings settings_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> scratch_{nullptr, std::fclose};
    std::unique_ptr<TiffStream> tiff_;
    int pages_ = 0;
    OrderedJobs jobs_;  // last: its workers end before what their deliveries write into goes
};

}  // namespace pcxhost
