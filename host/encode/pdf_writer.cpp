/*
 * Writes a document of images as a PDF in two stages. While pages arrive, each is coded as Group 4
 * (one-bit) or Flate (the rest) and its stream appended to one scratch file, its offset and length
 * noted in the page's entry. Finish then turns the entries into plain records, from which WritePdf
 * builds the document. Both kinds append at the same file position, so a Flate page begins only
 * after the queued Group 4 pages have been delivered.
 */
#include "host/encode/pdf_writer.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/encode/colour_only_writer.h"
#include "host/encode/grey_pages.h"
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

// The current position is the end because the scratch file is only appended to until Finish hands
// it to WritePdf.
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
        // The coder may reorder an 8-bit palette, so the entry must keep the coder's palette: the
        // stream's indices refer to that one.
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
        // Colour must end first: its length is the file's end less its offset, so alpha bytes
        // appended before that would be counted as colour.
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
    // A 4-bit palette page has 16 stored colours and so a lookup of 48 bytes.
    for (const Rgb& colour : image.palette)
        described.lookup += {char(colour.red), char(colour.green), char(colour.blue)};
    described.group4 = page.group4;
    // A width of 2550 pixels at 300 to the inch gives 2550 * 72 / 300 = 612 points.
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
    : out_(out), settings_(settings), jobs_(settings.threads, WritersHeldBytes()) {
    // Overrides the caller's choice, so that noisy grey and RGB bands can be stored unfiltered
    // where that codes smaller.
    settings_.tryUnfiltered = true;
    // The deleter also runs for a null pointer, as when tmpfile fails and the constructor throws,
    // and fclose must not get one.
    scratch_.reset(std::tmpfile(), [](std::FILE* file) {
        if (file) std::fclose(file);
    });
    if (!scratch_) ThrowWriteError(errno, "cannot make a scratch file: ");
}

std::unique_ptr<ImageWriter> PdfWriter::BeginPage(const PageImage& image) {
    return BeginGreyWhereGrey(image,
                              [this](const PageImage& page) { return BeginStoredPage(page); });
}

std::unique_ptr<ImageWriter> PdfWriter::BeginStoredPage(const PageImage& image) {
    // A deque keeps references to its entries valid as more are added, which the page writers and
    // the Group 4 deliveries rely on. Entries stand in page order, however late a stream is
    // delivered.
    StoredPage& page = pages_.emplace_back();
    page.image = image;
    page.group4 = image.kind == ImageKind::OneBit;
    if (page.group4)
        return std::make_unique<Group4Page>(
            jobs_, image, [scratch = scratch_.get(), &page](std::vector<uint8_t>& coded) {
                // Taken at delivery, not when the page begins, since earlier pages may still have
                // streams to append.
                page.offset = EndOf(scratch);
                page.length = coded.size();
                Append(scratch, coded.data(), coded.size());
            });
    // The Flate stream goes into the scratch file as it is made, behind the pages still being
    // coded.
    jobs_.Finish();
    page.offset = EndOf(scratch_.get());
    if (image.alpha) {
        // FlatePage codes what page.image describes, so that must already be the colour-only image
        // when the writer is made; the RGBA description is passed separately.
        page.image = ColourOnlyWriter::ColourOf(image);
        page.alpha = true;
        return std::make_unique<FlateAlphaPage>(scratch_.get(), page, image, settings_);
    }
    return std::make_unique<FlatePage>(scratch_.get(), page, settings_);
}

void PdfWriter::Finish() {
    if (pages_.empty()) throw WriteError("the document has no pages");
    // Group 4 entries get their offset and length on delivery, so the jobs must be done before the
    // entries are described.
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
    // Bytes still in the stdio buffer may fail only here, so success is not known until the flush.
    if (std::fflush(out_) != 0) ThrowWriteError(errno ? errno : EIO);
}

}  // namespace pcxhost
