// The image formats pcxconvert writes, and which pages each can hold.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/kit/page_image.h"

namespace pcxhost {

enum class OutputFormat {
    Png,
    Pbm,  // one-bit images only
    Pgm,  // one-bit and grey images
    Ppm,
    Pnm,  // PBM, PGM or PPM, whichever holds the page without loss
    Pam,
    Pdf,   // a document: every page of an input in one file
    Tiff,  // a document, one directory a page
};

// Whether the format holds many pages in one file (DocumentWriter) rather than one image.
inline bool IsDocument(OutputFormat format) {
    return format == OutputFormat::Pdf || format == OutputFormat::Tiff;
}

// From a --format argument, in either case: "png", "pbm", "pgm", "ppm", "pnm", "pam", "pdf",
// "tiff" or "tif".
std::optional<OutputFormat> FormatFromName(std::string_view name);
// From the extension of an output path, in either case.
std::optional<OutputFormat> FormatFromPath(const std::filesystem::path& path);
// ".png", ".pbm", ..., ".pdf", ".tif"
std::string Extension(OutputFormat format);

// Why `format` cannot hold a page of `kind` without losing colours, or nothing when it can.
std::optional<std::string> FormatRefusal(OutputFormat format, ImageKind kind);

// Whether `format` stores the alpha of an RGBA page (PNG, PAM); the others write its colour.
bool FormatKeepsAlpha(OutputFormat format);

}  // namespace pcxhost
