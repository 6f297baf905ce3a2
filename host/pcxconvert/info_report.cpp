/*
 * Turns finished file reports into one string, in three layouts that read the same reports and
 * leave them unchanged. The table collects its cells first and pads them in a later pass, since a
 * column's width depends on all its rows. The details print each page from a list of name and
 * value pairs, and the JSON is joined by hand around the fields that PageFields supplies. A report
 * without pages adds nothing to the table or the details; the JSON still gives it an entry.
 */
#include "host/pcxconvert/info_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <variant>

#include "host/kit/failure_reasons.h"
#include "host/kit/page_summary.h"
#include "host/pcxconvert/display_name.h"

namespace pcxhost {
namespace {

// The heading, the page rows and kRightAligned share one column order, so a new column goes into
// all three at the same place. A row with too few cells still compiles and ends in empty ones.
constexpr std::size_t kColumns = 9;
using Line = std::array<std::string, kColumns>;

// Numbers are right-aligned, text left-aligned.
constexpr std::array<bool, kColumns> kRightAligned{false, true,  false, true, true,
                                                   true,  false, true,  true};

// "200x196": the resolution a document, TIFF or PNG is given.
std::string DpiText(const Resolution& resolution) {
    return std::to_string(resolution.horizontal) + "x" + std::to_string(resolution.vertical);
}

// A field's value as JSON writes it; lists on one line, "[1, 2]".
std::string JsonValue(const FieldValue& value) {
    // std::visit picks the overload by the type the field holds. Text is the one kind that needs
    // quoting, which JsonString does.
    struct Writer {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool truth) const { return truth ? "true" : "false"; }
        std::string operator()(int64_t number) const { return std::to_string(number); }
        std::string operator()(const std::string& text) const { return JsonString(text); }
        std::string operator()(const std::vector<int64_t>& numbers) const {
            std::string list = "[";
            for (std::size_t i = 0; i < numbers.size(); ++i)
                list += (i ? ", " : "") + std::to_string(numbers[i]);
            return list + "]";
        }
    };
    return std::visit(Writer{}, value);
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of InfoDetails, in order; `json` names them as JSON keys do.
Fields DetailFields(const FileReport& report, const PageSummary& page) {
    const PageHeader& h = page.header;
    Fields fields;
    auto add = [&](std::string name, std::string value) {
        fields.emplace_back(std::move(name), std::move(value));
    };
    add("file size", std::to_string(report.fileSize) + " bytes");
    if (h.type == FileType::Dcx) {
        add("page offset", std::to_string(h.start));
        // An end at or before the start gives 0 instead of a wrapped or negative size: 1000 to 900
        // shows 0 bytes.
        add("page size", std::to_string(h.end > h.start ? h.end - h.start : 0) + " bytes");
    }
    add("size", std::to_string(page.width) + " x " + std::to_string(page.height));
    add("bits per pixel", std::to_string(page.bitsPerPixel));
    add("kind", KindText(page));
    if (!h.raw()) {
        add("version", std::to_string(h.version));
        add("encoding", std::to_string(h.encoding));
    }
    add("planes", std::to_string(h.planes));
    add("bits per plane", std::to_string(h.bitsPerPlane));
    add("bytes per line", std::to_string(h.bytesPerLine));
    if (!h.raw()) {
        add("window", std::to_string(h.xMin) + "," + std::to_string(h.yMin) + " to " +
                          std::to_string(h.xMax) + "," + std::to_string(h.yMax));
        add("resolution", std::to_string(h.hRes) + " x " + std::to_string(h.vRes));
    }
    add("written at", ResolutionText(page.resolution));
    add("palette", PaletteText(page));
    // An unknown count leaves the line out here, where the table shows "-".
    if (page.colours) add("colours", std::to_string(*page.colours));
    add("data", DataText(page));
    if (page.noPalette) add("warning", std::string(kNoPaletteText));
    return fields;
}

}  // namespace

std::string InfoTable(const std::vector<FileReport>& reports) {
    std::vector<Line> lines{
        {"FILE", "PAGE", "TYPE", "WIDTH", "HEIGHT", "BITS", "KIND", "COLOURS", "DPI"}};
    // Runs parallel to the lines, so the heading needs this empty entry: without it each note
    // would move up a line and the last read would pass the end.
    std::vector<std::string> notes{""};  // after the columns: why conversion refuses the page
    for (const FileReport& report : reports)
        for (const PageSummary& page : report.pages) {
            lines.push_back({DisplayName(report.input), std::to_string(page.page), report.typeName,
                             std::to_string(page.width), std::to_string(page.height),
                             std::to_string(page.bitsPerPixel), KindText(page),
                             page.colours ? std::to_string(*page.colours) : "-",
                             DpiText(page.resolution)});
            notes.push_back(page.refusal ? "  refused: " + *page.refusal : "");
        }
    // The heading is measured too, so no cell is longer than its column and the padding below
    // cannot underflow.
    std::array<std::size_t, kColumns> widths{};
    for (const Line& line : lines)
        for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], line[c].size());
    std::string table;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        std::string text;
        for (std::size_t c = 0; c < kColumns; ++c) {
            std::string pad(widths[c] - line[c].size(), ' ');
            // In a column as wide as its heading WIDTH, 640 gets two blanks in front; a
            // left-aligned cell gets them behind.
            text += kRightAligned[c] ? pad + line[c] : line[c] + pad;
            if (c + 1 < kColumns) text += "  ";
        }
        // The note carries its own two leading blanks, so padding goes first. On a blank line npos
        // + 1 wraps to 0 and clears it.
        text.erase(text.find_last_not_of(' ') + 1);
        table += text + notes[l] + "\n";
    }
    return table;
}

std::string InfoDetails(const std::vector<FileReport>& reports) {
    std::string text;
    for (const FileReport& report : reports)
        for (const PageSummary& page : report.pages) {
            if (!text.empty()) text += "\n";
            text += DisplayName(report.input) + "  page " + std::to_string(page.page) + "  " +
                    report.typeName + "\n";
            for (const auto& [name, value] : DetailFields(report, page)) {
                std::string label = name + ":";
                // Values line up: "size:" has 5 characters and gets 12 blanks. A label of 17 or
                // more still gets one, so the subtraction never goes below zero.
                text += "  " + label + std::string(label.size() < 17 ? 17 - label.size() : 1, ' ') +
                        value + "\n";
            }
        }
    return text;
}

std::string InfoJson(const std::vector<FileReport>& reports, bool verbose) {
    std::string json = "{\"files\": [";
    for (std::size_t f = 0; f < reports.size(); ++f) {
        const FileReport& report = reports[f];
        // The comma comes before each entry but the first, so none trails, which JSON forbids.
        json += f ? ",\n  " : "\n  ";
        json += "{\"file\": " + JsonString(report.input) +
                ", \"ok\": " + (report.ok ? "true" : "false");
        // An empty reason or type drops its key altogether, so a reader must allow for either
        // being absent.
        if (!report.reason.empty()) json += ", \"reason\": " + JsonString(report.reason);
        if (!report.typeName.empty()) json += ", \"type\": " + JsonString(report.typeName);
        if (verbose && !report.typeName.empty())
            json += ", \"fileSize\": " + std::to_string(report.fileSize);
        json += ", \"pages\": [";
        for (std::size_t p = 0; p < report.pages.size(); ++p) {
            const PageSummary& page = report.pages[p];
            json += p ? ",\n    " : "\n    ";
            json += "{";
            const std::vector<PageField> fields = PageFields(page, verbose);
            for (std::size_t i = 0; i < fields.size(); ++i)
                json += (i ? ", " : "") + JsonString(fields[i].name) + ": " +
                        JsonValue(fields[i].value);
            json += "}";
        }
        // An empty list closes on the line it opened, as "pages": []}.
        json += report.pages.empty() ? "]}" : "\n  ]}";
    }
    json += reports.empty() ? "]}\n" : "\n]}\n";
    return json;
}

}  // namespace pcxhost
