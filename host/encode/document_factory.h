// The document writers, PDF and multi-page TIFF, linked into the program that calls this. The
// Python package and the tests link them; pcxconvert loads them as a module (document_module.h),
// whose entry answers this very function.
#pragma once

#include <cstdio>
#include <memory>

#include "host/encode/document_writer.h"
#include "host/encode/output_format.h"
#include "host/encode/png_settings.h"

namespace pcxhost {

// A writer of a document in `format` (IsDocument) into `out`, which the caller keeps open
// until Finish has returned. `png`: the Deflate level and the threads that code at once.
std::unique_ptr<DocumentWriter> MakeDocumentWriter(OutputFormat format, std::FILE* out,
                                                   PngSettings png = {});

}  // namespace pcxhost
