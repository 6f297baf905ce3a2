// Where the pages of each input are written.
//
//   beside the input (no -o):  NAME.png, or NAME-1.png, NAME-2.png... for a DCX; a document
//                               format NAME.pdf or NAME.tif, all pages in one
//   into a folder (-o DIR/):    the same names in DIR, below the subfolder that holds the
//                               input in a folder named as an input
//   a path (-o PATH):           PATH, with every %d replaced by the page number from 1 (%03d:
//                               at least three digits, zeros in front; %3d: spaces in front)
//   standard output (-o -):     one page
//
// Two inputs that would write the same output, with any of their pages, are found before
// anything is converted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/encode/output_format.h"
#include "host/kit/file_type.h"
#include "host/pcxconvert/folder_inputs.h"
#include "host/pcxconvert/page_list.h"

namespace pcxhost {

class OutputNaming {
  public:
    static OutputNaming Beside(OutputFormat format);
    static OutputNaming IntoFolder(std::filesystem::path folder, OutputFormat format);
    static OutputNaming ToPath(std::string pattern, OutputFormat format);
    static OutputNaming ToStandardOutput(OutputFormat format);

    OutputFormat format() const { return format_; }
    bool toStandardOutput() const { return kind_ == Kind::StandardOutput; }
    // Whether every page gets a name of its own; if not, only one page can be written, or
    // every page into one document.
    bool NamesEachPage() const;
    // Whether the folders of an output are made when missing: those below -o DIR/, and DIR.
    bool MakesFolders() const { return kind_ == Kind::IntoFolder; }

    // `subfolder`: where the input lies below a folder named on the command line.
    std::filesystem::path PathFor(const std::filesystem::path& input, FileType type, int page,
                                  const std::filesystem::path& subfolder = {}) const;

  private:
    enum class Kind { Beside, IntoFolder, ToPath, StandardOutput };
    OutputNaming(Kind kind, std::string where, OutputFormat format)
        : kind_(kind), where_(std::move(where)), format_(format) {}

    Kind kind_;
    std::string where_;  // the folder or the path pattern
    OutputFormat format_;
};

// "A and B would both write PATH" for the first two inputs that would write the same output
// with any of the pages `pages` chooses, or nothing. Outputs are compared by their folder as
// the system resolves it and their name, whatever the spelling ("a.png", "$PWD/a.png").
// `type` is the --type that overrides the content, if any. Inputs whose type cannot be told
// are left out: they fail on their own.
std::optional<std::string> OutputCollision(const std::vector<ListedInput>& inputs,
                                           const OutputNaming& naming, std::optional<FileType> type,
                                           const PageList& pages);

}  // namespace pcxhost

namespace pcxhost {

// The naming that -o and --format ask for. A path names a folder when it ends in '/' or is an
// existing folder. Throws UsageError when the format cannot be told.
OutputNaming ChooseNaming(const std::optional<std::string>& output,
                          std::optional<OutputFormat> format);

}  // namespace pcxhost
