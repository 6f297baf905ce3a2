// A multi-page TIFF through libtiff: one directory a page, in order, each page's rows written
// into its strips as they arrive. libtiff seeks and reads back what it wrote (each directory
// is linked from the one before); an output that cannot (a pipe, a file open for writing
// only) gets the document through a scratch file, copied to it once complete.
#pragma once

#include <cstdio>
#include <memory>

#include "host/encode/document_writer.h"
#include "host/encode/tiff_stream.h"

namespace pcxhost {

class TiffWriter final : public DocumentWriter {
  public:
    // Into `out`, which the caller keeps open until Finish has returned.
    explicit TiffWriter(std::FILE* out);

    std::unique_ptr<ImageWriter> BeginPage(const PageImage& image) override;
    void Finish() override;

  private:
    std::FILE* out_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> scratch_{nullptr, std::fclose};
    std::unique_ptr<TiffStream> tiff_;
    int pages_ = 0;
};

}  // namespace pcxhost
