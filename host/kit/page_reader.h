// The receiver of one file's sections: keeps each section's announcement and palette, passes
// its rows to the page's writer (if the page is wanted), and counts them.
//
// Break policy: the answer to a row's break is 0, so one VwStreamRead delivers a whole section;
// the filter returns at the section's end, or at once when a writer failed. Each row is reported
// here, through the host's callback, so the host need not get control back more often: returning
// after every row measured about 5% slower (30000 rows of 640 pixels to PPM: 0.265 s a run against
// 0.253 s).
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "host/kit/image_writer.h"
#include "host/kit/output_receiver.h"
#include "host/kit/page_image.h"

namespace pcxhost {

class PageReader final : public OutputReceiver {
  public:
    // `rowDone` is told of every row delivered, as a progress display wants.
    explicit PageReader(std::function<void()> rowDone = {}) : rowDone_(std::move(rowDone)) {}

    // Before each VwStreamSection: forgets the previous section.
    void BeginSection();
    bool announced() const { return announced_; }
    const PageAnnouncement& announcement() const { return announcement_; }

    // Makes every break return to the host, not only a section's end: for a host that checks
    // each row before it takes the next, as one whose file is still arriving, or that hands
    // rows over a few at a time. False goes back to returning at a section's end.
    void ReturnAfterEveryRow(bool everyRow = true) { everyRow_ = everyRow; }
    // The host went back to the position before the last row, which will come again.
    void TakeBackRow() { --rows_; }
    // Before the host returns to a position saved after row `rowsDelivered` of a section that
    // `announcement` described, while other sections were read in between: the rows go on
    // from there, whether or not the filter sets the section up again.
    void ResumeSection(const PageAnnouncement& announcement, int rowsDelivered);

    // Where this section's rows go; null drops them (a page not chosen).
    void SendRowsTo(ImageWriter* writer) { writer_ = writer; }

    int rowsDelivered() const { return rows_; }

    // Where the file object counts the reads it answered past the end of the file (null: not
    // watched). The first row during which that count grew is where the file's data ended.
    void WatchEndOfData(const uint64_t* readsPastEnd) { readsPastEnd_ = readsPastEnd; }
    // The row, from 1, in which this section's data ran out; nothing while they last.
    std::optional<int> dataEndRow() const { return dataEndRow_; }
    // The break that ended the last VwStreamRead: BreakSectionEnd or BreakFileEnd at a
    // section's end.
    intptr_t lastBreak() const { return lastBreak_; }

    void SectionKind(intptr_t kind) override;
    void BitmapInfoReceived(const BitmapInfo& info) override;
    void PaletteBegin() override { announcement_.palette.clear(); }
    void PaletteColor(uint8_t red, uint8_t green, uint8_t blue) override;
    void PaletteEnd() override {}
    void Scanline(const uint8_t* row) override;
    bool Break(intptr_t kind) override;

  private:
    std::function<void()> rowDone_;
    PageAnnouncement announcement_;
    bool announced_ = false;
    bool everyRow_ = false;  // every break returns, not only a section's end
    ImageWriter* writer_ = nullptr;
    int rows_ = 0;
    intptr_t lastBreak_ = 0;
    const uint64_t* readsPastEnd_ = nullptr;
    uint64_t readsPastEndBefore_ = 0;  // the count when the section began
    std::optional<int> dataEndRow_;
};

}  // namespace pcxhost
