#include "python/binding/document.h"

#include <exception>
#include <utility>

#include "host/kit/failure_reasons.h"
#include "host/kit/header_reason.h"
#include "host/kit/page_resolution.h"

namespace pcxpython {
namespace {

using pcxhost::FileType;

// The most sections the filter can count (a 16-bit section number).
constexpr int kMostSections = 32767;

std::string PageText(int page) {
    return "page " + std::to_string(page) + ": ";
}

}  // namespace

Document::Document(std::shared_ptr<const pcxhost::FilterLibrary> library, pcxhost::InputFile file,
                   std::optional<FileType> type, const Limits& limits)
    : library_(std::move(library)), file_(std::move(file)) {
    const pcxhost::InputFile& bytes = file_;
    source_ = {[&bytes](uint8_t* buffer, std::size_t size, uint64_t offset) {
                   return bytes.Peek(buffer, size, offset);
               },
               file_.Size()};
    if (!type) {
        uint8_t head[pcxhost::kFileTypeProbeSize];
        std::size_t got = file_.Peek(head, sizeof head, 0);
        type = pcxhost::DetectFileType(std::span<const uint8_t>(head, got));
        if (!type) throw DocumentError(std::string(pcxhost::kNotOurFile));
    }
    type_ = *type;
    reader_.WatchEndOfData(&file_.readsPastEnd());
    // RGBA rows where the library offers them: an 8-bit page of four planes is RGB with alpha.
    instance_ = std::make_unique<pcxhost::FilterInstance>(
        library_->routines(), file_.handle(), reader_, pcxhost::Extensions{.rgbaRows = true});
    typeName_ = instance_->OpenStream(pcxhost::FileTypeId(type_));
    DescribePages(limits);
    if (!pages_.front().described) throw DocumentError(*pages_.front().refusal);
}

// Sets up each page in turn, as pcxconvert does, and stops where it would stop: at a header
// the filter refuses, or a page the size guard refuses. A page that cannot be rendered is
// listed with its reason, and the pages after it are still read.
void Document::DescribePages(const Limits& limits) {
    uint64_t pixelsBefore = 0;
    for (int index = 0; index < kMostSections; ++index) {
        const int number = index + 1;
        const std::string where = pcxhost::PagePrefix(type_, number);
        DocumentPage page;
        page.header = pcxhost::ReadPageHeader(source_, type_, index);
        if (index > 0) instance_->GoToSection(index);
        reader_.BeginSection();
        bool started = instance_->StartSection();
        try {
            reader_.RethrowIfFailed();
        } catch (const std::exception& error) {
            page.refusal = where + error.what();
        }
        if (!page.refusal && !started)
            page.refusal = where + pcxhost::RefusedHeaderReason(source_, type_, index,
                                                                instance_->granted().rgbaRows);
        if (!page.refusal && !reader_.announced())
            page.refusal = where + std::string(pcxhost::kNoImageDescribed);
        if (page.refusal) {
            page.endsInput = true;
            pages_.push_back(std::move(page));
            break;
        }
        page.described = true;
        page.start = instance_->Tell();
        page.paletteKind = instance_->paletteKind();
        page.announcement = reader_.announcement();
        const int height = page.announcement.height();
        if (height > 0) {
            if (auto refusal = pcxhost::SizeRefusal(page.header, limits.maxPixels, pixelsBefore)) {
                page.refusal = PageText(number) + *refusal;
                page.listedRefusal = refusal;
                page.endsInput = true;
                pages_.push_back(std::move(page));
                break;
            }
        }
        try {
            page.image = pcxhost::RenderablePage(page.announcement);
            page.noPalette = pcxhost::LacksItsPalette(page.announcement);
            // The resolution a PNG records, as pcxconvert gives it without --dpi.
            page.image->resolution = pcxhost::HeaderResolution(page.header);
            pixelsBefore += uint64_t(page.image->width) * uint64_t(page.image->height);
        } catch (const std::runtime_error& error) {
            page.refusal = where + error.what();
            page.listedRefusal = error.what();
        }
        pages_.push_back(std::move(page));
        if (type_ != FileType::Dcx || pcxhost::DcxTableEntry(source_, number) == 0) break;
    }
    servedCursor_ = 0;
}

RowCursor Document::StartRows(int index) {
    std::lock_guard lock(mutex_);
    const DocumentPage& page = pages_.at(std::size_t(index));
    if (page.refusal) throw DocumentError(*page.refusal);
    RowCursor cursor;
    cursor.page = index;
    cursor.id = nextCursorId_++;
    return cursor;
}

// Brings the filter to where the cursor stands: the start of its page, or back to the row
// after its last one when another reading was served in between. The filter sets the page up
// again when another one is loaded.
void Document::GoToCursor(RowCursor& cursor) {
    if (cursor.started && servedCursor_ == cursor.id) return;
    const DocumentPage& page = pages_[std::size_t(cursor.page)];
    reader_.ResumeSection(page.announcement, cursor.rowsDone);
    if (!instance_->ReturnTo(cursor.started ? cursor.position : page.start))
        throw DocumentError(pcxhost::PagePrefix(type_, cursor.page + 1) +
                            pcxhost::RefusedHeaderReason(source_, type_, cursor.page,
                                                         instance_->granted().rgbaRows));
    cursor.started = true;
    servedCursor_ = cursor.id;
}

int Document::ReadRows(RowCursor& cursor, pcxhost::ImageWriter& writer, int maxRows) {
    std::lock_guard lock(mutex_);
    const DocumentPage& page = pages_.at(std::size_t(cursor.page));
    if (page.refusal) throw DocumentError(*page.refusal);
    const int height = page.image->height;
    const int wanted = std::min(maxRows, height - cursor.rowsDone);
    if (wanted <= 0) return 0;
    try {
        GoToCursor(cursor);
        const int rowsBefore = reader_.rowsDelivered();
        // A whole page is read in one call; a part of one returns after every row.
        const bool rest = wanted == height - cursor.rowsDone;
        reader_.ReturnAfterEveryRow(!rest);
        reader_.SendRowsTo(&writer);
        int read = 0;
        while (read < wanted) {
            bool ok = instance_->ReadRows();
            reader_.RethrowIfFailed();
            if (!ok)
                throw DocumentError(pcxhost::PagePrefix(type_, cursor.page + 1) +
                                    std::string(pcxhost::kDataUnreadable));
            read = reader_.rowsDelivered() - rowsBefore;
            if (reader_.lastBreak() != BreakRow) break;
        }
        reader_.SendRowsTo(nullptr);
        if (!cursor.dataEndRow) cursor.dataEndRow = reader_.dataEndRow();
        cursor.rowsDone += read;
        if (cursor.rowsDone < height) cursor.position = instance_->Tell();
        return read;
    } catch (...) {
        reader_.SendRowsTo(nullptr);
        servedCursor_ = 0;
        throw;
    }
}

std::optional<std::string> Document::Damage(const RowCursor& cursor) const {
    const DocumentPage& page = pages_.at(std::size_t(cursor.page));
    if (!cursor.dataEndRow) return std::nullopt;
    std::string text =
        PageText(cursor.page + 1) + pcxhost::DataEndText(*cursor.dataEndRow, page.image->height);
    // Colours lost with the end of the file are part of its damage.
    if (page.noPalette) text += "; " + NoPaletteText(cursor.page);
    return text;
}

std::string Document::NoPaletteText(int index) {
    return PageText(index + 1) + std::string(pcxhost::kNoPaletteText);
}

}  // namespace pcxpython
