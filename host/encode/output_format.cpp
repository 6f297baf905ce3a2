/*
 * Maps between format names, file extensions and OutputFormat values through one table, kNames,
 * and tells which formats can hold which kinds of page. A path is looked up by its extension,
 * which goes through the same name lookup as a plain name.
 */
#include "host/encode/output_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace pcxhost {
namespace {

// The first name of a format gives its extension.
constexpr std::array<std::pair<std::string_view, OutputFormat>, 9> kNames{{
    {"png", OutputFormat::Png},
    {"pbm", OutputFormat::Pbm},
    {"pgm", OutputFormat::Pgm},
    {"ppm", OutputFormat::Ppm},
    {"pnm", OutputFormat::Pnm},
    {"pam", OutputFormat::Pam},
    {"pdf", OutputFormat::Pdf},
    {"tif", OutputFormat::Tiff},
    {"tiff", OutputFormat::Tiff},
}};

}  // namespace

std::optional<OutputFormat> FormatFromName(std::string_view name) {
    std::string lower(name);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (auto [known, format] : kNames)
        if (known == lower) return format;
    return std::nullopt;
}

std::optional<OutputFormat> FormatFromPath(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Turns away a path with no extension and one ending in a bare dot; "scan.TIF" goes on as
    // "TIF" and gives Tiff.
    if (extension.size() < 2) return std::nullopt;
    return FormatFromName(std::string_view(extension).substr(1));
}

std::string Extension(OutputFormat format) {
    // The first match wins, so Tiff gives ".tif" although "tiff" is in the table too.
    for (auto [name, known] : kNames)
        if (known == format) return "." + std::string(name);
    return ".png";
}

std::optional<std::string> FormatRefusal(OutputFormat format, ImageKind kind) {
    // "an RGB image": the article goes by the sound of the kind's name.
    std::string what =
        std::string(kind == ImageKind::Rgb ? "an " : "a ") + std::string(KindName(kind)) + " image";
    // The two checks cover just the formats limited in kind; any other format gets no refusal,
    // whatever the kind.
    if (format == OutputFormat::Pbm && kind != ImageKind::OneBit)
        return "PBM holds one-bit images only, not " + what + " (write PNG, PPM, PAM or PNM)";
    if (format == OutputFormat::Pgm && kind != ImageKind::OneBit && kind != ImageKind::Grey)
        return "PGM holds grey images only, not " + what + " (write PNG, PPM, PAM or PNM)";
    return std::nullopt;
}

bool FormatKeepsAlpha(OutputFormat format) {
    return format == OutputFormat::Png || format == OutputFormat::Pam;
}

}  // namespace pcxhost
