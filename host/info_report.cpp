/*
 * Renders file reports as one string, either a space-padded table or a JSON document put together
 * by hand. Both forms take the wording of a page's kind from KindText. The table needs two passes
 * over its lines, since no cell can be padded before the widest one in its column is known. The
 * JSON is appended in a single pass, with each separator chosen from the element's index.
 */
#include "info_report.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace pcxhost {
namespace {

constexpr std::size_t kColumns = 8;
using Line = std::array<std::string, kColumns>;

// Numbers are right-aligned, text left-aligned.
constexpr std::array<bool, kColumns> kRightAligned{false, true, false, true,
                                                   true,  true, false, true};

std::string KindText(const PageSummary& page) {
    return page.kind ? std::string(KindName(*page.kind)) : "unknown";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned char so that bytes from 0x80 up do not compare as negative below and get
    // escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string InfoTable(const std::vector<FileReport>& reports) {
    // The heading is a line like the others, so a column is never narrower than its title.
    std::vector<Line> lines{{"FILE", "PAGE", "TYPE", "WIDTH", "HEIGHT", "BITS", "KIND", "COLOURS"}};
    for (const FileReport& report : reports)
        for (const PageSummary& page : report.pages)
            lines.push_back({report.input, std::to_string(page.page), report.typeName,
                             std::to_string(page.width), std::to_string(page.height),
                             std::to_string(page.bitsPerPixel), KindText(page),
                             page.colours ? std::to_string(*page.colours) : "-"});
    std::array<std::size_t, kColumns> widths{};
    for (const Line& line : lines)
        for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], line[c].size());
    std::string table;
    for (const Line& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < kColumns; ++c) {
            // The subtraction cannot wrap below zero, because the width is the maximum over these
            // same lines. With width 5, the cell "640" gets two spaces, put before it in a
            // right-aligned column.
            std::string pad(widths[c] - line[c].size(), ' ');
            text += kRightAligned[c] ? pad + line[c] : line[c] + pad;
            if (c + 1 < kColumns) text += "  ";
        }
        text.erase(text.find_last_not_of(' ') + 1);
        table += text + "\n";
    }
    return table;
}

std::string InfoJson(const std::vector<FileReport>& reports) {
    std::string json = "{\"files\": [";
    for (std::size_t f = 0; f < reports.size(); ++f) {
        const FileReport& report = reports[f];
        // The comma goes before each element but the first, so none is left trailing after the
        // last.
        json += f ? ",\n  " : "\n  ";
        json += "{\"file\": " + JsonString(report.input) +
                ", \"ok\": " + (report.ok ? "true" : "false");
        // A report without a type name leaves the key out rather than giving an empty string.
        if (!report.typeName.empty()) json += ", \"type\": " + JsonString(report.typeName);
        json += ", \"pages\": [";
        for (std::size_t p = 0; p < report.pages.size(); ++p) {
            const PageSummary& page = report.pages[p];
            json += p ? ",\n    " : "\n    ";
            json += "{\"page\": " + std::to_string(page.page) +
                    ", \"width\": " + std::to_string(page.width) +
                    ", \"height\": " + std::to_string(page.height) +
                    ", \"bitsPerPixel\": " + std::to_string(page.bitsPerPixel) +
                    ", \"kind\": " + JsonString(KindText(page)) +
                    ", \"colours\": " + (page.colours ? std::to_string(*page.colours) : "null") +
                    "}";
        }
        // An empty list closes on the line it opened on, as "pages": []}.
        json += report.pages.empty() ? "]}" : "\n  ]}";
    }
    json += reports.empty() ? "]}\n" : "\n]}\n";
    return json;
}

}  // namespace pcxhost
