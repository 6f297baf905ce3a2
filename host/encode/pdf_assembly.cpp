/*
 * Builds a PDF with one page for each image, using qpdf, from image data that already lies encoded
 * in a scratch file. WritePdf first makes the page objects, whose streams hold only an offset and
 * a length; the bytes are read when the writer runs at the end. The scratch file must therefore
 * stay open and readable until WritePdf returns, while memory does not grow with the size of the
 * encoded images.
 */
#include "host/encode/pdf_assembly.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

namespace pcxhost {
namespace {

constexpr int kPointDecimals = 4;

// Gives qpdf's writer a page's stream from the scratch file when it writes it.
class ScratchStream final : public QPDFObjectHandle::StreamDataProvider {
  public:
    ScratchStream(std::FILE* scratch, uint64_t offset, uint64_t length)
        : scratch_(scratch), offset_(offset), length_(length) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        // The flush puts buffered writes in the file, and the seek is what C requires between
        // writing and reading one stream. Seeking on each call also lets qpdf ask for the streams
        // in any order.
        if (std::fflush(scratch_) != 0 || fseeko(scratch_, off_t(offset_), SEEK_SET) != 0) Fail();
        std::vector<unsigned char> buffer(1 << 16);
        // Copies in pieces of at most 64 KiB: a length of 100000 goes as 65536 and then 34464
        // bytes. A length of zero skips the loop but still finishes the pipeline.
        for (uint64_t left = length_; left > 0;) {
            std::size_t want = std::size_t(std::min<uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, want, scratch_) != want) Fail();
            pipeline->write(buffer.data(), want);
            left -= want;
        }
        pipeline->finish();
    }

  private:
    [[noreturn]] static void Fail() {
        // A read that meets the end of the file early may leave errno at 0, which would be
        // reported as success; EIO stands in for it.
        throw std::runtime_error(std::string("cannot read the scratch file: ") +
                                 std::strerror(errno ? errno : EIO));
    }
    std::FILE* scratch_;
    uint64_t offset_, length_;
};

QPDFObjectHandle Name(const char* name) {
    return QPDFObjectHandle::newName(name);
}
QPDFObjectHandle Integer(long long value) {
    return QPDFObjectHandle::newInteger(value);
}
QPDFObjectHandle Real(double value) {
    // At most four decimals, with trailing zeros trimmed: 612.0 is written as 612, and 595.27559
    // as 595.2756.
    return QPDFObjectHandle::newReal(value, kPointDecimals, true);
}

QPDFObjectHandle ColourSpace(const PdfImage& image) {
    switch (image.colours) {
        case PdfImage::Colours::Rgb:
            return Name("/DeviceRGB");
        case PdfImage::Colours::Indexed:
            // PDF wants the highest index here, not the number of entries: a lookup of 768 bytes
            // holds 256 RGB triples and gives 255.
            return QPDFObjectHandle::newArray({Name("/Indexed"), Name("/DeviceRGB"),
                                               Integer(long(image.lookup.size() / 3) - 1),
                                               QPDFObjectHandle::newString(image.lookup)});
        case PdfImage::Colours::Grey:
            break;
    }
    return Name("/DeviceGray");
}

QPDFObjectHandle ImageStream(QPDF& pdf, const PdfImage& image, std::FILE* scratch) {
    QPDFObjectHandle stream = pdf.newStream();
    QPDFObjectHandle dictionary = stream.getDict();
    dictionary.replaceKey("/Type", Name("/XObject"));
    dictionary.replaceKey("/Subtype", Name("/Image"));
    dictionary.replaceKey("/Width", Integer(image.width));
    dictionary.replaceKey("/Height", Integer(image.height));
    dictionary.replaceKey("/ColorSpace", ColourSpace(image));
    dictionary.replaceKey("/BitsPerComponent", Integer(image.bitsPerComponent));
    QPDFObjectHandle parameters = QPDFObjectHandle::newDictionary();
    // The parameters must match how the scratch data was coded, since a reader decodes by them
    // alone. A negative /K means pure two-dimensional coding, which is Group 4.
    if (image.group4) {
        // Decoded, 0 is black: the DeviceGray of a one-bit page as delivered.
        parameters.replaceKey("/K", Integer(-1));
        parameters.replaceKey("/Columns", Integer(image.width));
        parameters.replaceKey("/Rows", Integer(image.height));
    } else {
        parameters.replaceKey("/Predictor", Integer(15));  // PNG filters, chosen row by row
        // An indexed pixel counts as one component, as a grey one does. With the bits and columns
        // this gives the reader its row length and the distance back to the pixel on the left: 3
        // bytes for 8-bit RGB.
        parameters.replaceKey("/Colors", Integer(image.colours == PdfImage::Colours::Rgb ? 3 : 1));
        parameters.replaceKey("/BitsPerComponent", Integer(image.bitsPerComponent));
        parameters.replaceKey("/Columns", Integer(image.width));
    }
    // Hands over the provider, not the bytes; the filter named here describes data that is already
    // compressed.
    stream.replaceStreamData(std::make_shared<ScratchStream>(scratch, image.offset, image.length),
                             Name(image.group4 ? "/CCITTFaxDecode" : "/FlateDecode"), parameters);
    return stream;
}

}  // namespace

void WritePdf(std::FILE* out, std::FILE* scratch, const std::vector<PdfImage>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    for (const PdfImage& image : pages) {
        QPDFObjectHandle images = QPDFObjectHandle::newDictionary();
        // The same name serves every page because each has a resource dictionary of its own.
        images.replaceKey("/Im0", ImageStream(pdf, image, scratch));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", images);
        // An image is drawn into a unit square, so the matrix scales it to the page's size in
        // points: "612 0 0 792 0 0 cm" fills a page of 612 by 792. The q and Q keep the scaling
        // from outlasting the image.
        const std::string drawing = "q " + Real(image.widthPoints).unparse() + " 0 0 " +
                                    Real(image.heightPoints).unparse() + " 0 0 cm /Im0 Do Q\n";
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", Name("/Page"));
        page.replaceKey("/MediaBox",
                        QPDFObjectHandle::newArray({Integer(0), Integer(0), Real(image.widthPoints),
                                                    Real(image.heightPoints)}));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(drawing));
        // The false appends the page after those already there, which keeps the order of the
        // vector.
        pdf.addPage(pdf.makeIndirectObject(page), false);
    }
    QPDFWriter writer(pdf);
    // The false leaves out open, so closing it stays with the caller; "output" is only the name
    // qpdf uses in its messages.
    writer.setOutputFile("output", out, false);
    writer.setDecodeLevel(qpdf_dl_none);  // the image streams go as they are
    writer.setObjectStreamMode(qpdf_o_generate);
    // The file's ID is made from its content instead of the time, so the same pages give the same
    // ID.
    writer.setDeterministicID(true);
    // Cleared so that a failure while writing does not report an error code left by some earlier
    // call.
    errno = 0;
    writer.write();
}

}  // namespace pcxhost
