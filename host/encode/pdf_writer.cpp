#include "host/encode/pdf_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "host/encode/colour_only_writer.h"
#include "host/encode/grey_palette_writer.h"
#include "host/encode/group4_coder.h"
#include "host/encode/pdf_assembly.h"
#include "host/encode/png_row_coder.h"
#include "host/kit/pixel_rows.h"

namespace pcxhost {
namespace {

using StoredPage = PdfWriter::StoredPage;

constexpr double kPointsPerInch = 72;

void Append(std::FILE* scratch, const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, scratch) != size)
        ThrowWriteError(errno ? errno : EIO, "cannot write the scratch file: ");
}

uint64_t EndOf(std::FILE* scratch) {
    off_t end = ftello(scratch);
    if (end < 0) ThrowWriteError(errno, "cannot seek in the scratch file: ");
    return uint64_t(end);
}

// A page's rows filtered and deflated, as PNG codes them, into the scratch file.
class FlatePage final : public ImageWriter {
  public:
    FlatePage(std::FILE* scratch, StoredPage& page, PngSettings settings)
        : scratch_(scratch),
          page_(page),
          coder_(page.image, settings, [this](std::span<const uint8_t> piece) {
              Append(scratch_, piece.data(), piece.size());
          }) {
        page_.image.palette = coder_.storedPalette();
    }
    void WriteRow(const uint8_t* row) override { coder_.WriteRow(row); }
    void Finish() override {
        coder_.Finish();
        page_.length = EndOf(scratch_) - page_.offset;
    }

  private:
    std::FILE* scratch_;
    StoredPage& page_;
    PngRowCoder coder_;
};

// Grey levels in `grey` of the `width` pixels of an RGB row; false, with `grey` undefined, where a
// pixel is not grey.
bool GreyLevelsOf(const uint8_t* rgb, int width, uint8_t* grey) {
    unsigned differ = 0;
    for (int x = 0; x < width; ++x, rgb += 3) {
        differ |= unsigned(rgb[0] ^ rgb[1]) | unsigned(rgb[1] ^ rgb[2]);
        grey[x] = rgb[0];
    }
    return differ == 0;
}

PageImage GreyOf(const PageImage& rgb) {
    PageImage grey = rgb;
    grey.kind = ImageKind::Grey;
    grey.bitsPerPixel = 8;
    return grey;
}

// An RGB page whose rows, so far, are all grey (red, green and blue equal) is coded as grey, in
// memory, its rows held too (up to kHeldGreyBytes); at its first colour row, or once the hold is
// full, the held rows go to an RGB coding into the scratch file, which the rows after follow.
// A page that ends grey is stored as grey, its samples a third (the first page of the 8-bit
// benchmark DCX, 2000 x 1600: 1089 KiB against 1527 KiB), without coding it as RGB unless it
// is larger than the hold. A colour page leaves the grey coding at its first colour row.
class RgbOrGreyPage final : public ImageWriter {
  public:
    // An A4 page at 300 dpi is 8.7 MB of grey.
    static constexpr std::size_t kHeldGreyBytes = 16 << 20;

    RgbOrGreyPage(std::FILE* scratch, StoredPage& page, PngSettings settings)
        : scratch_(scratch),
          page_(page),
          settings_(settings),
          width_(std::size_t(page.image.width)),
          grey_(width_) {}

    void WriteRow(const uint8_t* row) override {
        if (stillGrey_) {
            stillGrey_ = GreyLevelsOf(row, page_.image.width, grey_.data());
            if (stillGrey_) {
                if (!greyCoder_)
                    greyCoder_.emplace(GreyOf(page_.image), settings_,
                                       [this](std::span<const uint8_t> piece) {
                                           coded_.insert(coded_.end(), piece.begin(), piece.end());
                                       });
                greyCoder_->WriteRow(grey_.data());
                if (!rgb_ && held_.size() + width_ <= kHeldGreyBytes) {
                    held_.insert(held_.end(), grey_.begin(), grey_.end());
                    return;
                }
            } else {
                greyCoder_.reset();
                coded_ = {};
            }
        }
        if (!rgb_) StartRgb();
        rgb_->WriteRow(row);
    }
    void Finish() override {
        if (!greyCoder_ && !rgb_) StartRgb();  // no rows: the RGB coder says so
        if (rgb_) rgb_->Finish();
        if (!stillGrey_) return;
        greyCoder_->Finish();
        // The grey stream takes the place of the RGB one.
        if (std::fflush(scratch_) != 0 || ftruncate(fileno(scratch_), off_t(page_.offset)) != 0 ||
            fseeko(scratch_, off_t(page_.offset), SEEK_SET) != 0)
            ThrowWriteError(errno, "cannot write the scratch file: ");
        Append(scratch_, coded_.data(), coded_.size());
        page_.length = coded_.size();
        page_.image = GreyOf(page_.image);
        coded_ = {};
    }

  private:
    // The RGB coding, given the held rows.
    void StartRgb() {
        rgb_.emplace(scratch_, page_, settings_);
        std::vector<uint8_t> rgb(width_ * 3);
        for (std::size_t start = 0; start < held_.size(); start += width_) {
            for (std::size_t x = 0; x < width_; ++x)
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = held_[start + x];
            rgb_->WriteRow(rgb.data());
        }
        held_ = {};
    }

    std::FILE* scratch_;
    StoredPage& page_;
    PngSettings settings_;
    std::size_t width_;
    std::vector<uint8_t> grey_;
    std::vector<uint8_t> held_;  // the grey rows not yet given to rgb_
    bool stillGrey_ = true;
    std::vector<uint8_t> coded_;  // before greyCoder_, which writes into it
    std::optional<PngRowCoder> greyCoder_;
    std::optional<FlatePage> rgb_;
};

// An RGBA page: its colour as an RGB page's, and its alpha, the soft mask, as a grey page's,
// held in memory while the colour goes into the scratch file and put behind it at the end.
class FlateAlphaPage final : public ImageWriter {
  public:
    FlateAlphaPage(std::FILE* scratch, StoredPage& page, const PageImage& image,
                   PngSettings settings)
        : image_(image),
          colours_(MakeColourTable(image)),
          rgb_(std::size_t(image.width) * 3),
          alpha_(std::size_t(image.width)),
          colour_(scratch, page, settings),
          alphaCoder_(AlphaOf(image), settings,
                      [this](std::span<const uint8_t> piece) {
                          coded_.insert(coded_.end(), piece.begin(), piece.end());
                      }),
          scratch_(scratch),
          page_(page) {}

    void WriteRow(const uint8_t* row) override {
        ExpandToRgb(row, image_, colours_, rgb_.data());
        ExtractAlpha(row, image_.width, alpha_.data());
        colour_.WriteRow(rgb_.data());
        alphaCoder_.WriteRow(alpha_.data());
    }
    void Finish() override {
        colour_.Finish();
        alphaCoder_.Finish();
        page_.alphaOffset = EndOf(scratch_);
        page_.alphaLength = coded_.size();
        Append(scratch_, coded_.data(), coded_.size());
        coded_ = {};
    }

  private:
    static PageImage AlphaOf(const PageImage& image) {
        PageImage alpha = image;
        alpha.kind = ImageKind::Grey;
        alpha.bitsPerPixel = 8;
        alpha.alpha = false;
        alpha.palette.clear();
        return alpha;
    }

    PageImage image_;
    ColourTable colours_;
    std::vector<uint8_t> rgb_, alpha_;
    FlatePage colour_;
    std::vector<uint8_t> coded_;  // before alphaCoder_, which writes into it
    PngRowCoder alphaCoder_;
    std::FILE* scratch_;
    StoredPage& page_;
};

// A page's image as the container describes it, its size in points from its resolution.
PdfImage Described(const StoredPage& page) {
    const PageImage& image = page.image;
    PdfImage described;
    described.width = image.width;
    described.height = image.height;
    described.bitsPerComponent = image.kind == ImageKind::Rgb ? 8 : image.bitsPerPixel;
    described.colours = image.kind == ImageKind::Rgb       ? PdfImage::Colours::Rgb
                        : image.kind == ImageKind::Palette ? PdfImage::Colours::Indexed
                                                           : PdfImage::Colours::Grey;
    for (const Rgb& colour : image.palette)
        described.lookup += {char(colour.red), char(colour.green), char(colour.blue)};
    described.group4 = page.group4;
    described.widthPoints = image.width * kPointsPerInch / image.resolution.horizontal;
    described.heightPoints = image.height * kPointsPerInch / image.resolution.vertical;
    described.offset = page.offset;
    described.length = page.length;
    described.alpha = page.alpha;
    described.alphaOffset = page.alphaOffset;
    described.alphaLength = page.alphaLength;
    return described;
}

}  // namespace

PdfWriter::PdfWriter(std::FILE* out, PngSettings settings)
    : out_(out), settings_(settings), jobs_(settings.threads, kMostHeldBytes) {
    settings_.tryUnfiltered = true;
    scratch_.reset(std::tmpfile(), [](std::FILE* file) {
        if (file) std::fclose(file);
    });
    if (!scratch_) ThrowWriteError(errno, "cannot make a scratch file: ");
}

std::unique_ptr<ImageWriter> PdfWriter::BeginPage(const PageImage& image) {
    StoredPage& page = pages_.emplace_back();
    page.image = image;
    page.group4 = image.kind == ImageKind::OneBit;
    if (page.group4)
        return std::make_unique<Group4Page>(
            jobs_, image, [scratch = scratch_.get(), &page](std::vector<uint8_t>& coded) {
                page.offset = EndOf(scratch);
                page.length = coded.size();
                Append(scratch, coded.data(), coded.size());
            });
    // The Flate stream goes into the scratch file as it is made, behind the pages still being
    // coded.
    jobs_.Finish();
    page.offset = EndOf(scratch_.get());
    if (image.alpha) {
        page.image = ColourOnlyWriter::ColourOf(image);
        page.alpha = true;
        return std::make_unique<FlateAlphaPage>(scratch_.get(), page, image, settings_);
    }
    if (GreyPaletteWriter::Applies(image)) {
        page.image = GreyPaletteWriter::GreyOf(image);
        return std::make_unique<GreyPaletteWriter>(
            image, std::make_unique<FlatePage>(scratch_.get(), page, settings_));
    }
    if (image.kind == ImageKind::Rgb)
        return std::make_unique<RgbOrGreyPage>(scratch_.get(), page, settings_);
    return std::make_unique<FlatePage>(scratch_.get(), page, settings_);
}

void PdfWriter::Finish() {
    if (pages_.empty()) throw WriteError("the document has no pages");
    jobs_.Finish();
    std::vector<PdfImage> described;
    for (const StoredPage& page : pages_) described.push_back(Described(page));
    try {
        WritePdf(out_, scratch_.get(), described);
    } catch (const WriteError&) {
        throw;
    } catch (const std::exception& error) {
        if (errno == EPIPE) throw BrokenPipe();
        throw WriteError(std::string("cannot write the PDF: ") + error.what());
    }
    if (std::fflush(out_) != 0) ThrowWriteError(errno ? errno : EIO);
}

}  // namespace pcxhost
