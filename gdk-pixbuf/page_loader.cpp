#include "gdk-pixbuf/page_loader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>

#include "host/kit/dcx_page_table.h"
#include "host/kit/failure_reasons.h"
#include "host/kit/header_reason.h"
#include "host/kit/size_guard.h"

namespace pcxpixbuf {

using pcxhost::FileType;
using pcxhost::kPcxHeaderSize;
using pcxhost::kSnapshotHeaderSize;

PageLoader::PageLoader(const pcxhost::FilterLibrary& library, int page, LoadEvents events,
                       PagesBefore before)
    : library_(library), page_(page), events_(std::move(events)), before_(before) {}

PageLoader::~PageLoader() {
    instance_.reset();  // closes the filter's stream before the reader it calls goes
    if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
}

std::string PageLoader::Where() const {
    return type_ ? pcxhost::PagePrefix(*type_, page_) : "";
}

std::optional<int> PageLoader::pageCount() const {
    if (!type_) return std::nullopt;
    if (*type_ != FileType::Dcx) return 1;
    return pcxhost::DcxPageCount(file_.bytes());
}

void PageLoader::Append(const uint8_t* data, std::size_t size) {
    if (stopped_) return;
    file_.Append(data, size);
    Pump();
}

void PageLoader::Finish() {
    complete_ = true;
    if (stopped_) return;
    Pump();
    // The same words as pcxconvert's warnings, one after another.
    std::string warnings;
    auto add = [&](const std::string& warning) {
        warnings += (warnings.empty() ? "" : "; ") + Where() + warning;
    };
    if (dataEndRow_) add(pcxhost::DataEndText(*dataEndRow_ + 1, height_));
    if (withoutColours_) add(std::string(pcxhost::kNoPaletteText));
    if (!warnings.empty()) warning_ = warnings;
    if (pixbuf_ != nullptr) {
        if (std::optional<int> pages = pageCount()) {
            gdk_pixbuf_set_option(pixbuf_, "pages", std::to_string(*pages).c_str());
            if (*pages > 1) gdk_pixbuf_set_option(pixbuf_, "multipage", "yes");
        }
        if (warning_) gdk_pixbuf_set_option(pixbuf_, "pcx-warning", warning_->c_str());
    }
}

void PageLoader::LoadWhole(const uint8_t* data, std::size_t size) {
    complete_ = true;
    Append(data, size);
    Finish();
}

bool PageLoader::HeaderHeld() const {
    const std::vector<uint8_t>& bytes = file_.bytes();
    switch (*type_) {
        case FileType::Pcx:
            return bytes.size() >= kPcxHeaderSize;
        case FileType::Snapshot:
            return bytes.size() >= kSnapshotHeaderSize;
        case FileType::Dcx: {
            // The filter reads the chosen page's entry and the next one, then the page's header.
            if (bytes.size() < pcxhost::DcxEntryEnd(page_)) return false;
            std::optional<uint32_t> offset = pcxhost::DcxPageOffset(bytes, page_ - 1);
            return offset && bytes.size() >= uint64_t{*offset} + kPcxHeaderSize;
        }
    }
    return false;
}

void PageLoader::Pump() {
    try {
        const std::vector<uint8_t>& bytes = file_.bytes();
        if (!type_) {
            if (bytes.size() < pcxhost::kFileTypeProbeSize && !complete_) return;
            std::size_t probe = std::min(bytes.size(), pcxhost::kFileTypeProbeSize);
            type_ = pcxhost::DetectFileType(std::span<const uint8_t>(bytes.data(), probe));
            if (!type_) throw LoadFailure(std::string(pcxhost::kNotOurFile));
        }
        if (!instance_) {
            bool ready = waitForWholeFile_
                             ? complete_
                             : complete_ || (HeaderHeld() && file_.size() >= plausibleAt_);
            if (!ready) return;
            StartPage();
            if (!instance_) return;
        }
        DecodeRows();
    } catch (...) {
        stopped_ = true;
        instance_.reset();
        throw;
    }
}

void PageLoader::StartPage() {
    const std::vector<uint8_t>& bytes = file_.bytes();
    if (page_ > 1) {
        std::optional<int> pages = pageCount();
        if (pages && *pages < page_)
            throw LoadFailure("there is no page " + std::to_string(page_) + " in its " +
                              std::to_string(*pages) + (*pages == 1 ? " page" : " pages"));
    }
    reader_ = std::make_unique<pcxhost::PageReader>();
    reader_->ReturnAfterEveryRow();
    instance_ = std::make_unique<pcxhost::FilterInstance>(
        library_.routines(), file_.handle(), *reader_, pcxhost::Extensions{.rgbaRows = true});
    instance_->OpenStream(pcxhost::FileTypeId(*type_));
    reader_->BeginSection();
    bool ready = true;
    if (page_ > 1) {
        // A later page is set up where its rows begin, without reading the pages before it.
        std::optional<uint32_t> offset = pcxhost::DcxPageOffset(bytes, page_ - 1);
        const SaveBlock firstRow{uint32_t(offset.value_or(0) + kPcxHeaderSize), 0,
                                 int16_t(page_ - 1)};
        ready = instance_->ReturnTo(firstRow);
    }
    ready = ready && instance_->StartSection();
    reader_->RethrowIfFailed();
    const pcxhost::ByteSource source{[this](uint8_t* buffer, std::size_t size, uint64_t offset) {
                                         return file_.Peek(buffer, size, offset);
                                     },
                                     file_.size()};
    if (!ready)
        throw LoadFailure(Where() + pcxhost::RefusedHeaderReason(source, *type_, page_ - 1,
                                                                 instance_->granted().rgbaRows));
    if (!reader_->announced()) throw LoadFailure(Where() + std::string(pcxhost::kNoImageDescribed));
    const pcxhost::PageHeader header = pcxhost::ReadPageHeader(source, *type_, page_ - 1);
    // While the file is still arriving, its end is only known to lie past the bytes held: a
    // page they cannot yet fill waits for more, without a size or a pixbuf. The bytes only
    // grow, so a page once plausible stays so. A page refused whatever the rest holds (over the
    // pixel budget) waits too, for the end of the file: its reason names the file's size, and
    // is the one a load of the whole file gives.
    if (std::optional<std::string> refusal = pcxhost::SizeRefusal(
            header, pcxhost::kDefaultMaxPixels, before_.pixels, before_.leastDataBytes)) {
        if (complete_) throw LoadFailure(Where() + *refusal);
        pcxhost::PageHeader endless = header;
        endless.end = endless.fileEnd = std::numeric_limits<uint64_t>::max();
        const bool refusedAnyway = pcxhost::SizeRefusal(endless, pcxhost::kDefaultMaxPixels,
                                                        before_.pixels, before_.leastDataBytes)
                                       .has_value();
        plausibleAt_ = refusedAnyway ? std::numeric_limits<uint64_t>::max()
                                     : std::max(pcxhost::PlausibleEnd(header), file_.size() + 1);
        instance_.reset();
        reader_.reset();
        return;
    }
    leastRowBytes_ = pcxhost::LeastRowBytes(header);
    pcxhost::PageImage image;
    try {
        image = pcxhost::RenderablePage(reader_->announcement());
    } catch (const std::runtime_error& error) {
        throw LoadFailure(Where() + error.what());
    }
    Prepare(image);
    spent_ = {uint64_t(image.width) * uint64_t(image.height), pcxhost::LeastDataBytes(header)};
    if (stopped_) {
        instance_.reset();
        return;
    }
    // The colours of such a page lie after its rows; the set-up made now read whatever bytes
    // stood at the end of the part held, so it is made again once the file is complete.
    const bool coloursAtEnd = reader_->announcement().kind() == pcxhost::ImageKind::Palette &&
                              image.bitsPerPixel == 8 && *type_ != FileType::Snapshot;
    if (coloursAtEnd && !complete_) {
        waitForWholeFile_ = true;
        instance_.reset();
        return;
    }
    withoutColours_ = pcxhost::LacksItsPalette(reader_->announcement());
    rgbRow_ = std::make_unique<pcxhost::RgbRow>(image);
    reader_->SendRowsTo(rgbRow_.get());
}

void PageLoader::Prepare(const pcxhost::PageImage& image) {
    if (pixbuf_ != nullptr) {
        // The header's bytes are the same as at the first set-up.
        if (gdk_pixbuf_get_width(pixbuf_) != image.width || height_ != image.height)
            throw LoadFailure(Where() + std::string(pcxhost::kHeaderRefused));
        return;
    }
    if (!events_.sized(image.width, image.height)) {
        stopped_ = true;
        return;
    }
    // A page with alpha keeps it, so that viewers show what is transparent.
    pixbuf_ = gdk_pixbuf_new(GDK_COLORSPACE_RGB, image.alpha, 8, image.width, image.height);
    if (pixbuf_ == nullptr) throw std::bad_alloc();
    gdk_pixbuf_fill(pixbuf_, 0x000000ff);  // rows not yet decoded show black
    height_ = image.height;
    gdk_pixbuf_set_option(pixbuf_, "page", std::to_string(page_).c_str());
    events_.prepared(pixbuf_);
}

void PageLoader::DecodeRows() {
    const uint64_t held = file_.size();
    if (!complete_ && held < retryAt_) return;
    const int first = rowsDone_;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf_);
    const std::size_t rowBytes = rgbRow_->rowBytes();
    uint8_t* pixels = gdk_pixbuf_get_pixels(pixbuf_);
    while (rowsDone_ < height_) {
        const SaveBlock before = instance_->Tell();
        rgbRow_->Clear();
        const bool read = instance_->ReadRows();
        reader_->RethrowIfFailed();
        if (!read) throw LoadFailure(Where() + std::string(pcxhost::kDataUnreadable));
        const uint32_t after = instance_->Tell().savePos;
        bytesTried_ += after - before.savePos;
        const bool whole = after <= held;
        if (!whole && !complete_) {
            // Not all of the row's bytes are here: the row is dropped and read again once it
            // can be whole and has half as many bytes again as now, so that each try costs
            // at most a share of the next and a file arriving a byte at a time is not decoded
            // again for every byte.
            instance_->ReturnTo(before);
            reader_->TakeBackRow();
            const uint64_t had = held - std::min<uint64_t>(held, before.savePos);
            retryAt_ =
                std::max(before.savePos + leastRowBytes_, held + std::max<uint64_t>(1, had / 2));
            break;
        }
        if (!whole && !dataEndRow_) dataEndRow_ = rowsDone_;
        if (const uint8_t* rgb = rgbRow_->rgb())
            std::memcpy(pixels + std::size_t(rowsDone_) * stride, rgb, rowBytes);
        ++rowsDone_;
    }
    if (rowsDone_ > first) events_.updated(pixbuf_, first, rowsDone_ - first);
    // What the tries of rows cost, for whoever asks GLib for this module's debug messages.
    if (rowsDone_ == height_ && rowsDone_ > first)
        g_debug("page %d: %llu file bytes read to decode its rows", page_,
                static_cast<unsigned long long>(bytesTried_));
    // The rows decoded are not read again, nor is the header: their bytes can go. A DCX keeps
    // its page table, and a page whose colours follow its rows needed the whole file anyway.
    if (*type_ != FileType::Dcx && rowsDone_ < height_) file_.Forget(instance_->Tell().savePos);
}

}  // namespace pcxpixbuf
