#include "host/encode/pdf_writer.h"

#include <cerrno>
#include <cstdio>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

#include "host/encode/group4_coder.h"
#include "host/encode/png_row_coder.h"

namespace pcxhost {
namespace {

using StoredPage = PdfWriter::StoredPage;

constexpr double kPointsPerInch = 72;
constexpr int kPointDecimals = 4;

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

// Gives qpdf's writer a page's stream from the scratch file when it writes it.
class ScratchStream final : public QPDFObjectHandle::StreamDataProvider {
  public:
    ScratchStream(std::shared_ptr<std::FILE> scratch, uint64_t offset, uint64_t length)
        : scratch_(std::move(scratch)), offset_(offset), length_(length) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        std::FILE* scratch = scratch_.get();
        if (std::fflush(scratch) != 0 || fseeko(scratch, off_t(offset_), SEEK_SET) != 0)
            ThrowWriteError(errno, "cannot read the scratch file: ");
        std::vector<unsigned char> buffer(1 << 16);
        for (uint64_t left = length_; left > 0;) {
            std::size_t want = std::size_t(std::min<uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, want, scratch) != want)
                ThrowWriteError(errno ? errno : EIO, "cannot read the scratch file: ");
            pipeline->write(buffer.data(), want);
            left -= want;
        }
        pipeline->finish();
    }

  private:
    std::shared_ptr<std::FILE> scratch_;
    uint64_t offset_, length_;
};

QPDFObjectHandle Name(const char* name) {
    return QPDFObjectHandle::newName(name);
}
QPDFObjectHandle Integer(long long value) {
    return QPDFObjectHandle::newInteger(value);
}

QPDFObjectHandle ColourSpace(const PageImage& image) {
    switch (image.kind) {
        case ImageKind::Rgb:
            return Name("/DeviceRGB");
        case ImageKind::Palette: {
            std::string lookup;
            for (const Rgb& colour : image.palette)
                lookup += {char(colour.red), char(colour.green), char(colour.blue)};
            return QPDFObjectHandle::newArray({Name("/Indexed"), Name("/DeviceRGB"),
                                               Integer(long(image.palette.size()) - 1),
                                               QPDFObjectHandle::newString(lookup)});
        }
        default:
            return Name("/DeviceGray");
    }
}

QPDFObjectHandle ImageStream(QPDF& pdf, const StoredPage& page,
                             const std::shared_ptr<std::FILE>& scratch) {
    const PageImage& image = page.image;
    QPDFObjectHandle stream = pdf.newStream();
    QPDFObjectHandle dictionary = stream.getDict();
    dictionary.replaceKey("/Type", Name("/XObject"));
    dictionary.replaceKey("/Subtype", Name("/Image"));
    dictionary.replaceKey("/Width", Integer(image.width));
    dictionary.replaceKey("/Height", Integer(image.height));
    dictionary.replaceKey("/ColorSpace", ColourSpace(image));
    const bool rgb = image.kind == ImageKind::Rgb;
    dictionary.replaceKey("/BitsPerComponent", Integer(rgb ? 8 : image.bitsPerPixel));
    QPDFObjectHandle parameters = QPDFObjectHandle::newDictionary();
    if (page.group4) {
        // Decoded, 0 is black: the DeviceGray of a one-bit page as delivered.
        parameters.replaceKey("/K", Integer(-1));
        parameters.replaceKey("/Columns", Integer(image.width));
        parameters.replaceKey("/Rows", Integer(image.height));
    } else {
        parameters.replaceKey("/Predictor", Integer(15));  // PNG filters, chosen row by row
        parameters.replaceKey("/Colors", Integer(rgb ? 3 : 1));
        parameters.replaceKey("/BitsPerComponent", Integer(rgb ? 8 : image.bitsPerPixel));
        parameters.replaceKey("/Columns", Integer(image.width));
    }
    stream.replaceStreamData(std::make_shared<ScratchStream>(scratch, page.offset, page.length),
                             Name(page.group4 ? "/CCITTFaxDecode" : "/FlateDecode"), parameters);
    return stream;
}

// The page's size in points, from its pixels and resolution.
double Points(int pixels, int dpi) {
    return pixels * kPointsPerInch / dpi;
}

std::string Number(double value) {
    return QPDFObjectHandle::newReal(value, kPointDecimals, true).unparse();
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
    return std::make_unique<FlatePage>(scratch_.get(), page, settings_);
}

void PdfWriter::Finish() {
    if (pages_.empty()) throw WriteError("the document has no pages");
    jobs_.Finish();
    try {
        QPDF pdf;
        pdf.emptyPDF();
        for (const StoredPage& page : pages_) {
            const PageImage& image = page.image;
            const double width = Points(image.width, image.resolution.horizontal);
            const double height = Points(image.height, image.resolution.vertical);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle images = QPDFObjectHandle::newDictionary();
            images.replaceKey("/Im0", ImageStream(pdf, page, scratch_));
            resources.replaceKey("/XObject", images);
            const std::string drawing =
                "q " + Number(width) + " 0 0 " + Number(height) + " 0 0 cm /Im0 Do Q\n";
            QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
            dictionary.replaceKey("/Type", Name("/Page"));
            dictionary.replaceKey(
                "/MediaBox",
                QPDFObjectHandle::newArray(
                    {Integer(0), Integer(0), QPDFObjectHandle::newReal(width, kPointDecimals, true),
                     QPDFObjectHandle::newReal(height, kPointDecimals, true)}));
            dictionary.replaceKey("/Resources", resources);
            dictionary.replaceKey("/Contents", pdf.newStream(drawing));
            pdf.addPage(pdf.makeIndirectObject(dictionary), false);
        }
        QPDFWriter writer(pdf);
        writer.setOutputFile("output", out_, false);
        writer.setDecodeLevel(qpdf_dl_none);  // the image streams go as they are
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setDeterministicID(true);
        errno = 0;
        writer.write();
    } catch (const WriteError&) {
        throw;
    } catch (const std::exception& error) {
        if (errno == EPIPE) throw BrokenPipe();
        throw WriteError(std::string("cannot write the PDF: ") + error.what());
    }
    if (std::fflush(out_) != 0) ThrowWriteError(errno ? errno : EIO);
}

}  // namespace pcxhost
