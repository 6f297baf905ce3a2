// Converts one input file, page by page, or only describes its pages (--info).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/encode/writer_factory.h"
#include "host/kit/file_type.h"
#include "host/kit/filter_library.h"
#include "host/kit/image_writer.h"
#include "host/kit/input_file.h"
#include "host/kit/page_header.h"
#include "host/kit/page_image.h"
#include "host/kit/page_resolution.h"
#include "host/kit/page_summary.h"
#include "host/kit/size_guard.h"
#include "host/pcxconvert/output_file.h"
#include "host/pcxconvert/output_naming.h"
#include "host/pcxconvert/page_destination.h"
#include "host/pcxconvert/page_list.h"
#include "host/pcxconvert/progress_bar.h"

namespace pcxhost {

struct FileReport {
    std::string input;
    std::string typeName;  // as the filter names it
    std::vector<PageSummary> pages;
    bool ok = true;      // false once any error was reported for the file
    std::string reason;  // the first error reported, for --json
    uint64_t fileSize = 0;
    bool brokenPipe = false;  // the output's reader went away: ok is false, nothing was said
    // What conversion did with the pages: written (damaged ones too), written although their
    // data ended early, and refused (their kind, their size, the output format).
    int pagesWritten = 0;
    int pagesDamaged = 0;
    int pagesRefused = 0;
};

struct ConversionSettings {
    OutputNaming naming = OutputNaming::Beside(OutputFormat::Png);
    PageList pages;
    std::optional<FileType> type;  // nothing: by content
    bool describeOnly = false;     // --info: describe the pages from their set-up, write nothing
    bool checkData = false;        // with describeOnly (--verbose): decode the rows too
    int pngLevel = kDefaultPngLevel;
    uint64_t maxPixels = kDefaultMaxPixels;        // 0: no limit
    uint64_t maxInputSize = kDefaultMaxInputSize;  // read into memory from a pipe; 0: no limit
    unsigned pngThreads = 1;                       // bands of a page compressed at once
    std::size_t readAhead = PosixBlockFile::kDefaultReadAhead;  // read from disk at a time
    OutputRules output;                                         // --force, --no-sync
    std::optional<Resolution> dpi;     // every page's; nothing: the header's
    DocumentOutput* joined = nullptr;  // --join: the document every input's pages go into
    MakeDocumentWriterFn makeDocument = nullptr;  // PDF, TIFF: the document module's writers
};

class FileConverter {
  public:
    FileConverter(const FilterLibrary& library, ConversionSettings settings, ProgressBar& progress,
                  std::vector<std::string> inputs);

    // Converts (or describes) `input`. Reports each failure as one line; never throws.
    // `subfolder`: where the input lies below a folder named as an input, kept below -o DIR/.
    FileReport Convert(const std::string& input, const std::filesystem::path& subfolder = {}) const;

  private:
    const FilterLibrary& library_;
    ConversionSettings settings_;
    ProgressBar& progress_;
    std::vector<FileIdentity> inputs_;  // never written: an output must not replace one
};

}  // namespace pcxhost
