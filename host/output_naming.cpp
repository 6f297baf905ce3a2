/*
 * Turns the output options into a naming, and the naming into a path for each page. ChooseNaming
 * settles the format and the kind once, through the four factories; PathFor then builds paths from
 * its arguments and the stored text, without looking at the disk or checking whether two results
 * are equal. NamesEachPage tells beforehand whether pages would share a path, as they do on
 * standard output or in a path without %d.
 */
#include "output_naming.h"

#include <system_error>

#include "command_line.h"
#include "output_file.h"

namespace pcxhost {
namespace {

constexpr std::string_view kPageMark = "%d";

// The type decides on the number, not the count of pages, so a lone page of such a type still gets
// -1. Only the last extension is dropped: page 3 of a.b.dcx becomes a.b-3.png.
std::string DefaultName(const std::filesystem::path& input, FileType type, int page,
                        OutputFormat format) {
    std::string stem = input.stem().string();
    if (HoldsPages(type)) stem += "-" + std::to_string(page);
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
            return true;
        case Kind::ToPath:
            return where_.find(kPageMark) != std::string::npos;
        case Kind::StandardOutput:
            return false;
    }
    return false;
}

std::filesystem::path OutputNaming::PathFor(const std::filesystem::path& input, FileType type,
                                            int page) const {
    switch (kind_) {
        case Kind::Beside:
            return input.parent_path() / DefaultName(input, type, page, format_);
        case Kind::IntoFolder:
            return std::filesystem::path(where_) / DefaultName(input, type, page, format_);
        case Kind::ToPath: {
            std::string path = where_;
            std::string number = std::to_string(page);
            // The search resumes after the number just inserted: for page 12, p%d-%d becomes
            // p12-%d, then p12-12.
            for (std::size_t at = path.find(kPageMark); at != path.npos;
                 at = path.find(kPageMark, at + number.size()))
                path.replace(at, kPageMark.size(), number);
            return path;
        }
        case Kind::StandardOutput:
            return "-";
    }
    return {};
}

}  // namespace pcxhost

namespace pcxhost {

OutputNaming ChooseNaming(const std::optional<std::string>& output,
                          std::optional<OutputFormat> format) {
    OutputFormat chosen = format.value_or(OutputFormat::Png);
    if (!output) return OutputNaming::Beside(chosen);
    if (*output == "-") return OutputNaming::ToStandardOutput(chosen);
    std::error_code error;
    // With the error code passed, a path that does not exist or cannot be examined counts as no
    // folder instead of throwing.
    if (output->ends_with('/') || std::filesystem::is_directory(*output, error))
        return OutputNaming::IntoFolder(*output, chosen);
    // When --format is given the extension is not looked at, so out.dat is accepted.
    if (!format) {
        std::optional<OutputFormat> byExtension = FormatFromPath(*output);
        // A device or a descriptor (-o /dev/stdout) without an extension: PNG, as for "-".
        if (!byExtension && OutputFile::WritesAsItIs(*output)) byExtension = OutputFormat::Png;
        if (!byExtension)
            throw UsageError("cannot tell the format of " + *output +
                             ": end it in .png, .pbm, .pgm, .ppm, .pnm or .pam, or give --format");
        chosen = *byExtension;
    }
    return OutputNaming::ToPath(*output, chosen);
}

}  // namespace pcxhost
