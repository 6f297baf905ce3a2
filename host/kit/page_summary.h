// One page of an input as the hosts describe it (pcxconvert's --info and --json, the Python
// package's page.info): what set-up announced, the header's own fields, and what decoding its
// rows found. The fields under their JSON names are given here once, for every host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/kit/page_header.h"
#include "host/kit/page_image.h"
#include "host/kit/page_resolution.h"
#include "pcxfilter.h"

namespace pcxhost {

struct PageSummary {
    int page = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::optional<ImageKind> kind;  // nothing for a kind this host does not know
    bool alpha = false;             // RGB with alpha
    std::optional<int> colours;     // palette images only
    uint8_t paletteKind = PalNone;  // where the filter took the colours from
    Resolution resolution;          // what a document, TIFF or PNG records: the header's
    PageHeader header;              // as the host read it from the file
    // Found only by decoding the rows: the row, from 1, where the file's data ran out, and
    // whether a palette page received no colours.
    bool checked = false;
    std::optional<int> dataEndRow;
    bool noPalette = false;
    std::optional<std::string> refusal;  // why its rows would not be decoded
};

// The summary of page `page` (from 1) from its announcement, where its colours came from
// (FilterInstance::paletteKind) and its header.
PageSummary Summarise(int page, const PageAnnouncement& announcement, uint8_t paletteKind,
                      const PageHeader& header);

// "one-bit", "palette", "grey", "RGB", "RGBA", or "unknown".
std::string KindText(const PageSummary& page);
// The palette the filter sends for the page, as its set-up chose it: "none", "eight colours",
// "256 colours after the image data", ...
std::string PaletteText(const PageSummary& page);
// What decoding the rows found ("complete", "the data end at row R of H"), "not read", or
// why they were not decoded.
std::string DataText(const PageSummary& page);

// A field's value, as JSON holds it: null, a truth value, a number, text, or a list of numbers.
using FieldValue = std::variant<std::nullptr_t, bool, int64_t, std::string, std::vector<int64_t>>;
struct PageField {
    std::string name;  // as a JSON key: "bitsPerPixel"
    FieldValue value;
};

// The fields of a page in their order: page, size, depth, kind, colours and a refusal;
// `verbose` adds where the page lies, the header's fields, its palette and its data.
std::vector<PageField> PageFields(const PageSummary& page, bool verbose);

}  // namespace pcxhost
