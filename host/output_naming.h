// Where the pages of each input are written.
//
//   beside the input (no -o):  NAME.png, or NAME-1.png, NAME-2.png... for a DCX
//   into a folder (-o DIR/):    the same names in DIR
//   a path (-o PATH):           PATH, with every %d replaced by the page number from 1
//   standard output (-o -):     one page
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "file_type.h"
#include "output_format.h"

namespace pcxhost {

class OutputNaming {
  public:
    static OutputNaming Beside(OutputFormat format);
    static OutputNaming IntoFolder(std::filesystem::path folder, OutputFormat format);
    static OutputNaming ToPath(std::string pattern, OutputFormat format);
    static OutputNaming ToStandardOutput(OutputFormat format);

    OutputFormat format() const { return format_; }
    bool toStandardOutput() const { return kind_ == Kind::StandardOutput; }
    // Whether every page gets a name of its own; if not, only one page can be written.
    bool NamesEachPage() const;

    std::filesystem::path PathFor(const std::filesystem::path& input, FileType type,
                                  int page) const;

  private:
    enum class Kind { Beside, IntoFolder, ToPath, StandardOutput };
    OutputNaming(Kind kind, std::string where, OutputFormat format)
        : kind_(kind), where_(std::move(where)), format_(format) {}

    Kind kind_;
    std::string where_;  // the folder or the path pattern
    OutputFormat format_;
};

}  // namespace pcxhost

namespace pcxhost {

// The naming that -o and --format ask for. A path names a folder when it ends in '/' or is an
// existing folder. Throws UsageError when the format cannot be told.
OutputNaming ChooseNaming(const std::optional<std::string>& output,
                          std::optional<OutputFormat> format);

}  // namespace pcxhost
