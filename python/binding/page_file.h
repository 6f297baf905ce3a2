// Pages written to files by the encoders, as pcxconvert writes them: an image (PNG, netpbm) or
// a document of pages (PDF, TIFF), each into pcxconvert's temporary file beside the target,
// renamed into place once complete, so that a failure leaves no half-written file.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/encode/output_format.h"
#include "host/encode/png_settings.h"
#include "host/kit/page_resolution.h"
#include "python/binding/document.h"

namespace pcxpython {

// How a file is written: the format (nothing: told by the extension), the Deflate level
// (nothing: the format's default, as pcxconvert's) and threads, the resolution in place of each
// header's (nothing: the header's, as pcxconvert --dpi), and whether the data reach the disk
// before the file takes its name.
struct WriteSettings {
    std::optional<pcxhost::OutputFormat> format;
    std::optional<int> level;
    unsigned threads = 1;
    std::optional<pcxhost::Resolution> dpi;
    bool sync = true;
};

// The format `path` is written in: the settings' or its extension's. Throws DocumentError.
pcxhost::OutputFormat ChosenFormat(const std::string& path, const WriteSettings& settings);

// The Deflate settings of a file in `format`.
pcxhost::PngSettings DeflateSettings(pcxhost::OutputFormat format, const WriteSettings& settings);

// Writes page `index` of `document` to `path`: an image, or a document of that one page.
// Answers the page's damage, as Document::Damage. Throws DocumentError.
std::optional<std::string> WritePage(Document& document, int index, const std::string& path,
                                     const WriteSettings& settings);

// A page's file held in memory: its bytes, as WritePage would write them, and the page's damage.
struct EncodedPage {
    std::unique_ptr<char, decltype(&std::free)> data{nullptr, &std::free};
    std::size_t size = 0;
    std::optional<std::string> damage;
};

// Writes page `index` of `document` as an image file into memory, for a caller that puts the
// bytes in place itself (and can hash them as they are). Throws DocumentError.
EncodedPage EncodePage(Document& document, int index, pcxhost::OutputFormat format,
                       const WriteSettings& settings);

// Writes pages `indices` of `document`, in that order, into one document at `path` (PDF or
// TIFF). A damaged page goes in as delivered. Answers each page's damage. Throws DocumentError,
// and then no file is left.
std::vector<std::optional<std::string>> WriteDocument(Document& document,
                                                      const std::vector<int>& indices,
                                                      const std::string& path,
                                                      const WriteSettings& settings);

}  // namespace pcxpython
