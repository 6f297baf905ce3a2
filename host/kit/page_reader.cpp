/*
 * Collects one section at a time: BeginSection clears the state, the callbacks fill in the
 * announcement and palette, Scanline passes rows to the writer and Break counts them. Since
 * BeginSection also drops the writer, SendRowsTo must be called after it, and again after
 * ResumeSection.
 */
#include "host/kit/page_reader.h"

#include <stdexcept>
#include <string>

namespace pcxhost {
namespace {

constexpr std::size_t kMostColours = 256;  // a delivered pixel has at most 8 bits

}  // namespace

void PageReader::BeginSection() {
    announcement_ = {};
    announced_ = false;
    writer_ = nullptr;
    rows_ = 0;
    lastBreak_ = 0;
    dataEndRow_.reset();
    // A new baseline, so that reads past the end during an earlier section are not charged to this
    // one.
    if (readsPastEnd_) readsPastEndBefore_ = *readsPastEnd_;
}

void PageReader::ResumeSection(const PageAnnouncement& announcement, int rowsDelivered) {
    BeginSection();
    announcement_ = announcement;
    announced_ = true;
    rows_ = rowsDelivered;
}

void PageReader::SectionKind(intptr_t kind) {
    if (kind != SectionRaster)
        throw std::runtime_error("unsupported section kind " + std::to_string(kind));
}

void PageReader::BitmapInfoReceived(const BitmapInfo& info) {
    announcement_.info = info;
    announced_ = true;
}

void PageReader::PaletteColor(uint8_t red, uint8_t green, uint8_t blue) {
    if (announcement_.palette.size() < kMostColours)
        announcement_.palette.push_back({red, green, blue});
}

void PageReader::Scanline(const uint8_t* row) {
    // Rows beyond the announced height are not written, though Break still counts them.
    if (writer_ != nullptr && rows_ < announcement_.height()) writer_->WriteRow(row);
}

bool PageReader::Break(intptr_t kind) {
    // Tested before the count goes up: with rows_ at 4, the fifth row is ending and 5 is recorded.
    // Later growth leaves the first row found in place.
    if (readsPastEnd_ && !dataEndRow_ && *readsPastEnd_ != readsPastEndBefore_)
        dataEndRow_ = rows_ + 1;
    ++rows_;
    if (rowDone_) rowDone_();
    lastBreak_ = kind;
    return everyRow_ || kind != BreakRow;
}

}  // namespace pcxhost
