/*
 * Gathers what is known about a page into a PageSummary and turns that into text and an ordered
 * list of named fields. Summarise fills in what the announcement and header tell; checked,
 * dataEndRow, noPalette and refusal keep their defaults until the caller sets them after trying
 * the rows. PageFields then builds the list, with KindText, PaletteText and DataText wording some
 * of the values.
 */
#include "host/kit/page_summary.h"

#include <utility>

#include "host/kit/failure_reasons.h"

namespace pcxhost {

PageSummary Summarise(int page, const PageAnnouncement& announcement, uint8_t paletteKind,
                      const PageHeader& header) {
    PageSummary summary;
    summary.page = page;
    summary.width = announcement.width();
    summary.height = announcement.height();
    summary.bitsPerPixel = announcement.bitsPerPixel();
    summary.kind = announcement.kind();
    summary.alpha = announcement.alpha();
    // Other kinds leave colours empty, which keeps them distinct from a palette page that received
    // 0 colours. An unknown kind is an empty optional and never equals Palette.
    if (summary.kind == ImageKind::Palette)
        summary.colours = static_cast<int>(announcement.palette.size());
    summary.paletteKind = paletteKind;
    summary.resolution = HeaderResolution(header);
    summary.header = header;
    return summary;
}

std::string KindText(const PageSummary& page) {
    return page.kind ? std::string(KindName(*page.kind, page.alpha)) : "unknown";
}

std::string PaletteText(const PageSummary& page) {
    if (page.kind == ImageKind::Grey) return "none (grey scale)";
    if (page.kind != ImageKind::Palette) return "none";
    return std::string(PaletteKindName(page.paletteKind));
}

std::string DataText(const PageSummary& page) {
    // The order matters: a refused page gives its reason even if it was never checked, and
    // "complete" is left for a checked page whose data did not run out.
    if (page.refusal) return "refused: " + *page.refusal;
    if (!page.checked) return "not read";
    if (page.dataEndRow) return DataEndText(*page.dataEndRow, page.height);
    return "complete";
}

std::vector<PageField> PageFields(const PageSummary& page, bool verbose) {
    const PageHeader& h = page.header;
    std::vector<PageField> fields;
    auto add = [&](std::string name, FieldValue value) {
        fields.push_back({std::move(name), std::move(value)});
    };
    // An empty value becomes null, so the field stays in the list under its name; "refused", by
    // contrast, is added only when there is a refusal.
    auto optional = [](const std::optional<int>& value) -> FieldValue {
        if (value) return int64_t{*value};
        return nullptr;
    };
    add("page", int64_t{page.page});
    add("width", int64_t{page.width});
    add("height", int64_t{page.height});
    add("bitsPerPixel", int64_t{page.bitsPerPixel});
    add("kind", KindText(page));
    add("colours", optional(page.colours));
    add("dpi", std::vector<int64_t>{page.resolution.horizontal, page.resolution.vertical});
    if (page.refusal) add("refused", *page.refusal);
    if (!verbose) return fields;
    if (h.type == FileType::Dcx) {
        add("pageOffset", int64_t(h.start));
        // The offsets are unsigned, so a start beyond the end would wrap to a huge size: start
        // 5000 with end 3000 gives 0 instead.
        add("pageSize", int64_t(h.end > h.start ? h.end - h.start : 0));
    }
    // A Snapshot header has no such fields, and listing them would show their default zeros as if
    // they had been read.
    if (!h.raw()) {
        add("version", int64_t{h.version});
        add("encoding", int64_t{h.encoding});
    }
    add("planes", int64_t{h.planes});
    add("bitsPerPlane", int64_t{h.bitsPerPlane});
    add("bytesPerLine", int64_t{h.bytesPerLine});
    if (!h.raw()) {
        add("window", std::vector<int64_t>{h.xMin, h.yMin, h.xMax, h.yMax});
        add("resolution", std::vector<int64_t>{h.hRes, h.vRes});
    }
    add("palette", PaletteText(page));
    add("dataEndRow", optional(page.dataEndRow));
    // Also false for a page whose rows were not read, so it means something only together with
    // "data".
    add("noPalette", page.noPalette);
    add("data", DataText(page));
    return fields;
}

}  // namespace pcxhost
