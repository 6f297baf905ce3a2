// The writer of a page in one of the image formats (PNG, the netpbm formats). The document
// formats' writers are in document_factory.h, apart, for they bring qpdf and libtiff.
#pragma once

#include <cstdio>
#include <memory>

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

}  // namespace pcxhost
