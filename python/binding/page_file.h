// A page written to an image file by the encoders (PNG, netpbm), as pcxconvert writes it: into
// pcxconvert's temporary file beside the target, renamed into place once the page is complete,
// so that a failure leaves no half-written file.
#pragma once

#include <optional>
#include <string>

#include "host/encode/output_format.h"
#include "host/encode/png_settings.h"
#include "python/binding/document.h"

namespace pcxpython {

// Writes page `index` of `document` to `path` in `format` (nothing: told by the extension);
// with `sync`, the data reach the disk before the file takes its name. Answers the page's
// damage, as Document::Damage. Throws DocumentError.
std::optional<std::string> WritePage(Document& document, int index, const std::string& path,
                                     std::optional<pcxhost::OutputFormat> format,
                                     const pcxhost::PngSettings& png, bool sync);

}  // namespace pcxpython
