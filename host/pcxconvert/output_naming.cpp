/*
 * Turns the output option and the chosen format into a rule for naming outputs, then applies that
 * rule page by page. ChooseNaming picks the rule through one of the factory functions, and PathFor
 * derives a path from it for an input and a page. NamesEachPage and PathFor look for page marks
 * with the same parser, so they agree on whether a path varies by page. OutputCollision runs
 * PathFor over the listed inputs and compares the resolved results, without creating anything on
 * disk.
 */
#include "host/pcxconvert/output_naming.h"

#include <system_error>
#include <unordered_map>

#include "host/pcxconvert/display_name.h"
#include "host/pcxconvert/output_file.h"
#include "host/pcxconvert/usage_error.h"

namespace pcxhost {
namespace {

// A page mark: '%', then an optional flag '0' and a width of one or two digits, then 'd', as
// printf reads them.
struct PageMark {
    // npos means that no mark was found; callers test this field before using the others.
    std::size_t at = std::string::npos;
    std::size_t length = 0;
    bool zeros = false;
    int width = 0;
};

// A '%' that starts no valid mark stays as literal text and the search goes on at the next one. So
// "%%d" has its mark at index 1, and page 3 gives "%3".
PageMark FindPageMark(std::string_view path, std::size_t from) {
    for (std::size_t at = path.find('%', from); at != path.npos; at = path.find('%', at + 1)) {
        PageMark mark{at, 1, false, 0};
        std::size_t i = at + 1;
        if (i < path.size() && path[i] == '0') {
            mark.zeros = true;
            ++i;
        }
        std::size_t digits = 0;
        // A third digit is read only so that the test below can reject it: "%123d" is no mark. The
        // limit also keeps the width far from overflow.
        while (i < path.size() && digits < 3 && path[i] >= '0' && path[i] <= '9') {
            mark.width = mark.width * 10 + (path[i] - '0');
            ++i;
            ++digits;
        }
        if (digits <= 2 && i < path.size() && path[i] == 'd') {
            mark.length = i + 1 - at;
            return mark;
        }
    }
    return {};
}

// The width is a minimum and never cuts the number: with "%03d", page 7 gives "007" and page 1234
// stays "1234".
std::string PageNumber(const PageMark& mark, int page) {
    std::string number = std::to_string(page);
    if (number.size() < std::size_t(mark.width))
        number.insert(0, std::size_t(mark.width) - number.size(), mark.zeros ? '0' : ' ');
    return number;
}

// Outputs as the system resolves their folders (links followed, "." and ".." gone, from the
// root), then their names: two spellings of one output compare equal. What is missing of a
// folder not made yet is kept as it is written. Each folder is resolved once.
class ResolvedOutputs {
  public:
    std::string operator()(const std::filesystem::path& path) {
        const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
        // The key is the folder as spelled, so two spellings of one folder take two entries that
        // hold the same resolved path.
        auto [entry, added] = folders_.try_emplace(folder.string());
        if (added) {
            std::error_code error;
            std::filesystem::path resolved =
                std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
            // When the system cannot resolve the folder, it is normalised by its text alone, so
            // the output still has a key to compare.
            entry->second = error ? folder.lexically_normal() : resolved;
        }
        return (entry->second / path.filename()).string();
    }

  private:
    std::unordered_map<std::string, std::filesystem::path> folders_;
};

// The page number depends on the type, not on the page count, which is not known here: a DCX of
// one page still gives NAME-1.png.
std::string DefaultName(const std::filesystem::path& input, FileType type, int page,
                        OutputFormat format) {
    std::string stem = input.stem().string();
    // A document holds every page of its input.
    if (HoldsPages(type) && !IsDocument(format)) stem += "-" + std::to_string(page);
    return stem + Extension(format);
}

}  // namespace

OutputNaming OutputNaming::Beside(OutputFormat format) {
    return {Kind::Beside, "", format};
}

OutputNaming OutputNaming::IntoFolder(std::filesystem::path folder, OutputFormat format) {
    return {Kind::IntoFolder, folder.string(), format};
}

OutputNaming OutputNaming::ToPath(std::string pattern, OutputFormat format) {
    return {Kind::ToPath, std::move(pattern), format};
}

OutputNaming OutputNaming::ToStandardOutput(OutputFormat format) {
    return {Kind::StandardOutput, "", format};
}

bool OutputNaming::NamesEachPage() const {
    switch (kind_) {
        case Kind::Beside:
        case Kind::IntoFolder:
            return !IsDocument(format_);
        case Kind::ToPath:
            // One mark anywhere is enough, even in a folder part such as "%d/out.png".
            return FindPageMark(where_, 0).at != std::string::npos;
        case Kind::StandardOutput:
            return false;
    }
    return false;
}

std::filesystem::path OutputNaming::PathFor(const std::filesystem::path& input, FileType type,
                                            int page,
                                            const std::filesystem::path& subfolder) const {
    switch (kind_) {
        case Kind::Beside:
            return input.parent_path() / DefaultName(input, type, page, format_);
        case Kind::IntoFolder:
            // `subfolder` must be relative, since appending an absolute path would discard the
            // folder before it. An empty one adds nothing.
            return std::filesystem::path(where_) / subfolder /
                   DefaultName(input, type, page, format_);
        case Kind::ToPath: {
            std::string path = where_;
            for (PageMark mark = FindPageMark(path, 0); mark.at != path.npos;) {
                std::string number = PageNumber(mark, page);
                path.replace(mark.at, mark.length, number);
                // The search resumes after the inserted number, so that output is not read as a
                // mark again: "%%dd" for page 3 becomes "%3d", which a search from the start would
                // replace once more.
                mark = FindPageMark(path, mark.at + number.size());
            }
            return path;
        }
        case Kind::StandardOutput:
            return "-";
    }
    return {};
}

// Each output goes into a map under its resolved path, with the first input that claims it. For
// example, a-1.pcx and page 1 of a.dcx in one folder both lead to a-1.png.
std::optional<std::string> OutputCollision(const std::vector<ListedInput>& inputs,
                                           const OutputNaming& naming, std::optional<FileType> type,
                                           const PageList& pages) {
    if (naming.toStandardOutput()) return std::nullopt;
    struct Writer {
        const ListedInput* input;
        std::filesystem::path output;  // as it is spelled
    };
    std::unordered_map<std::string, Writer> writers;
    ResolvedOutputs resolved;
    for (const ListedInput& input : inputs) {
        std::optional<FileType> read = type ? type : input.type;
        if (!read) continue;
        // A path without %d takes one page of each input, whichever it is.
        const int last = naming.NamesEachPage() && HoldsPages(*read) ? input.pages : 1;
        for (int page = 1; page <= last; ++page) {
            // With a single output to consider, the page list is not asked: page 1 then stands for
            // whichever page is chosen.
            if (last > 1 && !pages.Contains(page)) continue;
            std::filesystem::path output = naming.PathFor(input.path, *read, page, input.subfolder);
            auto [entry, added] = writers.emplace(resolved(output), Writer{&input, output});
            // Inputs are told apart by their place in the list, so a file listed twice counts as
            // two inputs.
            if (!added && entry->second.input != &input)
                return DisplayName(entry->second.input->path) + " and " + DisplayName(input.path) +
                       " would both write " +
                       DisplayName(entry->second.output.lexically_normal().string());
        }
    }
    return std::nullopt;
}

}  // namespace pcxhost

namespace pcxhost {

// The order of the tests matters: a folder is recognised before any extension is read, so
// "out.pdf/" without a format receives PNG files. A given format wins over the extension of a
// path.
OutputNaming ChooseNaming(const std::optional<std::string>& output,
                          std::optional<OutputFormat> format) {
    OutputFormat chosen = format.value_or(OutputFormat::Png);
    if (!output) return OutputNaming::Beside(chosen);
    if (*output == "-") return OutputNaming::ToStandardOutput(chosen);
    std::error_code error;
    // The error is left unread: a path that cannot be examined counts as no folder and is taken as
    // a file path.
    if (output->ends_with('/') || std::filesystem::is_directory(*output, error))
        return OutputNaming::IntoFolder(*output, chosen);
    if (!format) {
        std::optional<OutputFormat> byExtension = FormatFromPath(*output);
        // A device or a descriptor (-o /dev/stdout) without an extension: PNG, as for "-".
        if (!byExtension && OutputFile::WritesAsItIs(*output)) byExtension = OutputFormat::Png;
        if (!byExtension)
            throw UsageError("cannot tell the format of " + *output +
                             ": end it in .png, .pbm, .pgm, .ppm, .pnm, .pam, .pdf or .tif, or "
                             "give --format");
        chosen = *byExtension;
    }
    return OutputNaming::ToPath(*output, chosen);
}

}  // namespace pcxhost
