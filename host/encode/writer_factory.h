// The writer of a page in one of the image formats (PNG, the netpbm formats), and the writer
// of a document in one of the document formats (PDF, TIFF).
#pragma once

#include <cstdio>
#include <memory>

#include "host/encode/document_writer.h"
#include "host/encode/output_format.h"
#include "host/encode/png_settings.h"
#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"

namespace pcxhost {

// A writer of `image` into `out`, which the caller keeps open until Finish has returned.
// The caller has checked FormatRefusal. A page with alpha goes to a format that does not keep it
// (FormatKeepsAlpha) as its colour alone.
std::unique_ptr<ImageWriter> MakeImageWriter(OutputFormat format, const PageImage& image,
                                             std::FILE* out, PngSettings png = {});

// A writer of a document in `format` (IsDocument) into `out`, which the caller keeps open
// until Finish has returned. `png`: the Deflate level and the threads that code at once.
std::unique_ptr<DocumentWriter> MakeDocumentWriter(OutputFormat format, std::FILE* out,
                                                   PngSettings png = {});

}  // namespace pcxhost
