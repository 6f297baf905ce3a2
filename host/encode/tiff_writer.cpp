#include "host/encode/tiff_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/encode/grey_pages.h"
#include "host/encode/group4_coder.h"
#include "host/encode/parallel_deflate.h"

namespace pcxhost {
namespace {

void WriteStrip(TiffStream& tiff, uint32_t strip, std::vector<uint8_t>& bytes) {
    tiff.Check(TIFFWriteRawStrip(tiff.tiff(), strip, bytes.data(), tmsize_t(bytes.size())) ==
                   tmsize_t(bytes.size()),
               "cannot write a strip");
}

void EndPage(TiffStream& tiff) {
    tiff.Check(TIFFWriteDirectory(tiff.tiff()) == 1, "cannot write the page's directory");
}

// Each row's samples less the sample on their left, from the row's end, as TIFF's horizontal
// predictor stores them.
void Predict(const PageImage& image, std::vector<uint8_t>& rows) {
    const std::size_t rowBytes = image.RowBytes();
    const std::size_t left = std::size_t(image.bitsPerPixel) / 8;  // a pixel's samples
    for (std::size_t start = 0; start < rows.size(); start += rowBytes)
        for (std::size_t i = rowBytes; i-- > left;)
            rows[start + i] = uint8_t(rows[start + i] - rows[start + i - left]);
}

// Whether the horizontal predictor codes the rows of `strip`, a page's first strip, smaller than
// none: tried on its first rows (about 32 KiB), deflated fast. The predictor helps smooth
// pages (a photo, a scan) and harms noisy ones: on the grey pages of the 20-page benchmark DCX,
// 30 levels of noise, it made the TIFF 10% larger.
bool PredictorHelps(const PageImage& image, const std::vector<uint8_t>& strip) {
    constexpr std::size_t kTrialBytes = 32 * 1024;
    const std::size_t rowBytes = image.RowBytes();
    const std::size_t rows = std::max<std::size_t>(1, kTrialBytes / rowBytes);
    std::vector<uint8_t> plain(strip.begin(),
                               strip.begin() + std::min(strip.size(), rows * rowBytes));
    std::vector<uint8_t> predicted = plain;
    Predict(image, predicted);
    constexpr int kTrialLevel = 1;
    return ZlibStream(kTrialLevel, predicted).size() < ZlibStream(kTrialLevel, plain).size();
}

// A page of Deflate strips: each strip's rows, once complete, are predicted and deflated on one
// of the jobs' threads, and written in order. The page's directory is begun once its first
// strip is complete, which decides whether the page is predicted.
class DeflatePage final : public ImageWriter {
  public:
    DeflatePage(OrderedJobs& jobs, TiffStream& tiff, const PageImage& image, int level)
        : jobs_(jobs),
          tiff_(tiff),
          image_(image),
          level_(level),
          rowsPerStrip_(TiffStream::RowsPerStrip(image)) {}

    void WriteRow(const uint8_t* row) override {
        if (rows_ == uint32_t(image_.height)) throw WriteError("more rows than the image has");
        strip_.insert(strip_.end(), row, row + image_.RowBytes());
        if (++rows_ % rowsPerStrip_ == 0 || rows_ == uint32_t(image_.height)) SubmitStrip();
    }
    void Finish() override {
        if (rows_ != uint32_t(image_.height))
            throw WriteError("the image ended before its last row");
        jobs_.Submit({}, [&tiff = tiff_](std::vector<uint8_t>&) { EndPage(tiff); });
    }

  private:
    void SubmitStrip() {
        const std::size_t bytes = strip_.size();
        const uint32_t index = (rows_ - 1) / rowsPerStrip_;
        if (index == 0) {
            predicted_ = TiffStream::CanPredict(image_) && PredictorHelps(image_, strip_);
            jobs_.Submit({}, [&tiff = tiff_, image = image_, predicted = predicted_](
                                 std::vector<uint8_t>&) { tiff.DescribePage(image, predicted); });
        }
        jobs_.Submit(
            [image = image_, level = level_, predicted = predicted_,
             rows = std::move(strip_)]() mutable {
                if (predicted) Predict(image, rows);
                return ZlibStream(level, rows);
            },
            [&tiff = tiff_, index](std::vector<uint8_t>& coded) { WriteStrip(tiff, index, coded); },
            bytes);
        strip_ = {};
    }

    OrderedJobs& jobs_;
    TiffStream& tiff_;
    PageImage image_;
    int level_;
    uint32_t rowsPerStrip_;
    uint32_t rows_ = 0;
    bool predicted_ = false;
    std::vector<uint8_t> strip_;
};

void Copy(std::FILE* from, std::FILE* to) {
    if (std::fflush(from) != 0 || fseeko(from, 0, SEEK_SET) != 0) ThrowWriteError(errno);
    std::vector<char> buffer(1 << 16);
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from))
        if (std::fwrite(buffer.data(), 1, got, to) != got) ThrowWriteError(errno ? errno : EIO);
    if (std::ferror(from)) ThrowWriteError(errno ? errno : EIO);
}

}  // namespace

TiffWriter::TiffWriter(std::FILE* out, PngSettings settings)
    : out_(out), settings_(settings), jobs_(settings.threads, WritersHeldBytes()) {
    if (!TiffStream::ReadsBack(out)) {
        scratch_.reset(std::tmpfile());
        if (!scratch_) ThrowWriteError(errno, "cannot make a scratch file: ");
    }
    tiff_ = std::make_unique<TiffStream>(scratch_ ? scratch_.get() : out);
}

std::unique_ptr<ImageWriter> TiffWriter::BeginPage(const PageImage& image) {
    return BeginGreyWhereGrey(image,
                              [this](const PageImage& page) { return BeginStoredPage(page); });
}

std::unique_ptr<ImageWriter> TiffWriter::BeginStoredPage(const PageImage& image) {
    ++pages_;
    // The page's directory is begun in order, once the pages before it are written.
    if (image.kind == ImageKind::OneBit) {
        jobs_.Submit({},
                     [&tiff = *tiff_, image](std::vector<uint8_t>&) { tiff.DescribePage(image); });
        return std::make_unique<Group4Page>(jobs_, image,
                                            [&tiff = *tiff_](std::vector<uint8_t>& coded) {
                                                WriteStrip(tiff, 0, coded);
                                                EndPage(tiff);
                                            });
    }
    return std::make_unique<DeflatePage>(jobs_, *tiff_, image, settings_.level);
}

void TiffWriter::Finish() {
    if (pages_ == 0) throw WriteError("the document has no pages");
    jobs_.Finish();
    tiff_->Close();
    if (scratch_) Copy(scratch_.get(), out_);
}

}  // namespace pcxhost
