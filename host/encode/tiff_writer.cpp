#include "host/encode/tiff_writer.h"

#include <cerrno>
#include <vector>

namespace pcxhost {
namespace {

class TiffPage final : public ImageWriter {
  public:
    TiffPage(TiffStream& tiff, const PageImage& image) : tiff_(tiff), image_(image) {
        tiff_.DescribePage(image_);
    }
    void WriteRow(const uint8_t* row) override {
        if (rows_ == uint32_t(image_.height)) throw WriteError("more rows than the image has");
        tiff_.WriteRow(image_, row, rows_++);
    }
    void Finish() override {
        if (rows_ != uint32_t(image_.height))
            throw WriteError("the image ended before its last row");
        tiff_.Check(TIFFWriteDirectory(tiff_.tiff()) == 1, "cannot write the page's directory");
    }

  private:
    TiffStream& tiff_;
    PageImage image_;
    uint32_t rows_ = 0;
};

void Copy(std::FILE* from, std::FILE* to) {
    if (std::fflush(from) != 0 || fseeko(from, 0, SEEK_SET) != 0) ThrowWriteError(errno);
    std::vector<char> buffer(1 << 16);
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from))
        if (std::fwrite(buffer.data(), 1, got, to) != got) ThrowWriteError(errno ? errno : EIO);
    if (std::ferror(from)) ThrowWriteError(errno ? errno : EIO);
}

}  // namespace

TiffWriter::TiffWriter(std::FILE* out) : out_(out) {
    if (!TiffStream::ReadsBack(out)) {
        scratch_.reset(std::tmpfile());
        if (!scratch_) ThrowWriteError(errno, "cannot make a scratch file: ");
    }
    tiff_ = std::make_unique<TiffStream>(scratch_ ? scratch_.get() : out);
}

std::unique_ptr<ImageWriter> TiffWriter::BeginPage(const PageImage& image) {
    ++pages_;
    return std::make_unique<TiffPage>(*tiff_, image);
}

void TiffWriter::Finish() {
    if (pages_ == 0) throw WriteError("the document has no pages");
    tiff_->Close();
    if (scratch_) Copy(scratch_.get(), out_);
}

}  // namespace pcxhost
