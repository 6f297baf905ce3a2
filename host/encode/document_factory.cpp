/*
 * Chooses the document writer by format: Pdf gets a PdfWriter and every other value a TiffWriter,
 * so the caller must rule out other formats first.
 */
#include "host/encode/document_factory.h"

#include "host/encode/pdf_writer.h"
#include "host/encode/tiff_writer.h"

namespace pcxhost {

std::unique_ptr<DocumentWriter> MakeDocumentWriter(OutputFormat format, std::FILE* out,
                                                   PngSettings png) {
    if (format == OutputFormat::Pdf) return std::make_unique<PdfWriter>(out, png);
    return std::make_unique<TiffWriter>(out, png);
}

}  // namespace pcxhost
