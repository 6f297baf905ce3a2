/*
 * Codes one-bit pages through a TIFF in memory and cuts the coded strip out of it. Group4Coder
 * does the coding and insists on exactly the page's height in rows. Group4Page either gathers the
 * rows and runs a coder inside a job, or feeds a coder of its own as rows arrive; both ways end in
 * a Submit, which keeps the pages in order.
 */
#include "host/encode/group4_coder.h"

#include <utility>

#include "host/kit/image_writer.h"

namespace pcxhost {

Group4Coder::Group4Coder(const PageImage& image) : image_(image) {
    tiff_.DescribePage(image_);
}

void Group4Coder::WriteRow(const uint8_t* row) {
    if (rows_ == uint32_t(image_.height)) throw WriteError("more rows than the image has");
    tiff_.WriteRow(image_, row, rows_++);
}

std::vector<uint8_t> Group4Coder::Finish() {
    if (rows_ != uint32_t(image_.height)) throw WriteError("the image ended before its last row");
    // The strip has to be flushed before its offset and byte count are asked for and its bytes are
    // looked up in memory.
    tiff_.Check(TIFFFlushData(tiff_.tiff()) == 1, "cannot code the page");
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    tiff_.Check(TIFFGetField(tiff_.tiff(), TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
                    TIFFGetField(tiff_.tiff(), TIFFTAG_STRIPBYTECOUNTS, &counts) == 1,
                "cannot find the coded page");
    const std::vector<uint8_t>& memory = tiff_.memory();
    // Checked before the iterators are formed, which must not pass the end of the memory.
    if (offsets[0] + counts[0] > memory.size()) throw WriteError("cannot find the coded page");
    return std::vector<uint8_t>(memory.begin() + offsets[0],
                                memory.begin() + offsets[0] + counts[0]);
}

Group4Page::Group4Page(OrderedJobs& jobs, const PageImage& image, OrderedJobs::Delivery delivery)
    : jobs_(jobs), image_(image), delivery_(std::move(delivery)) {
    const std::size_t bytes = image.RowBytes() * std::size_t(image.height);
    // At 216 bytes a row, 38836 rows (8388576 bytes) are still held, and a page one row taller is
    // coded as it arrives.
    if (bytes <= kMostHeldPageBytes)
        held_.reserve(bytes);
    else
        coder_.emplace(image_);
}

void Group4Page::WriteRow(const uint8_t* row) {
    // The coder counts these rows itself; rows_ here serves held pages only.
    if (coder_) return coder_->WriteRow(row);
    if (rows_ == uint32_t(image_.height)) throw WriteError("more rows than the image has");
    held_.insert(held_.end(), row, row + image_.RowBytes());
    ++rows_;
}

void Group4Page::Finish() {
    if (coder_) {
        std::vector<uint8_t> coded = coder_->Finish();
        // The page is already coded, so the job has no work and its delivery ignores the result it
        // is passed. Submitting it still gives the page its place behind the pages before it.
        jobs_.Submit({}, [delivery = delivery_, coded = std::move(coded)](
                             std::vector<uint8_t>&) mutable { delivery(coded); });
        return;
    }
    if (rows_ != uint32_t(image_.height)) throw WriteError("the image ended before its last row");
    // Read before the call, as the capture below empties held_.
    const std::size_t bytes = held_.size();
    // The job owns a copy of the page's description and the rows themselves, so it does not depend
    // on this object, which may be gone when it runs.
    jobs_.Submit(
        [image = image_, rows = std::move(held_)] {
            Group4Coder coder(image);
            for (std::size_t at = 0; at < rows.size(); at += image.RowBytes())
                coder.WriteRow(rows.data() + at);
            return coder.Finish();
        },
        delivery_, bytes);
}

}  // namespace pcxhost
