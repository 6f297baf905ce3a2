// Converts one input file, page by page, or only describes its pages (--info).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "file_type.h"
#include "filter_library.h"
#include "image_writer.h"
#include "output_naming.h"
#include "page_image.h"
#include "page_list.h"
#include "progress_bar.h"

namespace pcxhost {

// One page of an input as --info lists it.
struct PageSummary {
    int page = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::optional<ImageKind> kind;  // nothing for a kind this host does not know
    std::optional<int> colours;     // palette images only
};

struct FileReport {
    std::string input;
    std::string typeName;  // as the filter names it
    std::vector<PageSummary> pages;
    bool ok = true;  // false once any error was reported for the file
};

// A file as the system knows it, whatever path names it.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

struct ConversionSettings {
    OutputNaming naming = OutputNaming::Beside(OutputFormat::Png);
    PageList pages;
    std::optional<FileType> type;  // nothing: by content
    bool describeOnly = false;     // --info: read the pages, write nothing
    int pngLevel = kDefaultPngLevel;
    unsigned pngThreads = 1;  // bands of a page compressed at once
};

class FileConverter {
  public:
    FileConverter(const FilterLibrary& library, ConversionSettings settings, ProgressBar& progress,
                  std::vector<std::string> inputs);

    // Converts (or describes) `input`. Reports each failure as one line; never throws.
    FileReport Convert(const std::string& input) const;

  private:
    const FilterLibrary& library_;
    ConversionSettings settings_;
    ProgressBar& progress_;
    std::vector<FileIdentity> inputs_;  // never written: an output must not replace one
};

}  // namespace pcxhost
