/*
 * Puts off the choice between a grey and an RGB page until the rows decide it. While writer_ is
 * null, WriteRow gathers grey levels in held_; Release begins the writer, replays the held rows
 * into it and so ends that state for good. Later rows go straight through, unlooked at.
 */
#include "host/encode/grey_rgb_writer.h"

namespace pcxhost {
namespace {

// The grey levels of the `width` pixels of an RGB row into `grey`; false where a pixel is not
// grey (`grey` then holds red levels).
bool GreyLevelsOf(const uint8_t* rgb, std::size_t width, uint8_t* grey) {
    unsigned differ = 0;
    for (std::size_t x = 0; x < width; ++x, rgb += 3) {
        // Equal bytes XOR to 0, so one differing pixel leaves a bit set for the whole row: 10, 10,
        // 12 gives 0 | 6.
        differ |= unsigned(rgb[0] ^ rgb[1]) | unsigned(rgb[1] ^ rgb[2]);
        grey[x] = rgb[0];
    }
    return differ == 0;
}

}  // namespace

GreyRgbWriter::GreyRgbWriter(const PageImage& image, Begin begin)
    : image_(image), begin_(std::move(begin)), width_(std::size_t(image.width)), grey_(width_) {}

bool GreyRgbWriter::Applies(const PageImage& image) {
    return image.kind == ImageKind::Rgb && !image.alpha;
}

PageImage GreyRgbWriter::GreyOf(const PageImage& image) {
    PageImage grey = image;
    grey.kind = ImageKind::Grey;
    grey.bitsPerPixel = 8;
    return grey;
}

void GreyRgbWriter::WriteRow(const uint8_t* row) {
    if (!writer_) {
        if (held_.size() == width_ * std::size_t(image_.height))
            throw WriteError("more rows than the image has");
        // A row that would overfill the hold ends it as a colour row does: at a width of 2000,
        // 8388 rows fit and the next one releases them.
        if (GreyLevelsOf(row, width_, grey_.data()) && held_.size() + width_ <= kHeldBytes) {
            held_.insert(held_.end(), grey_.begin(), grey_.end());
            return;
        }
        // The held rows must go out before this one, which was not added to them and is written
        // below.
        Release(false);
    }
    writer_->WriteRow(row);
}

void GreyRgbWriter::Finish() {
    // Still no writer means that no row broke the hold, so the page is grey.
    if (!writer_) Release(true);
    writer_->Finish();
}

void GreyRgbWriter::Release(bool grey) {
    writer_ = begin_(grey ? GreyOf(image_) : image_);
    std::vector<uint8_t> rgb(grey ? 0 : width_ * 3);
    for (std::size_t start = 0; start < held_.size(); start += width_) {
        if (grey) {
            writer_->WriteRow(held_.data() + start);
            continue;
        }
        // A held level had three equal parts, so repeating it gives back the exact RGB pixel.
        for (std::size_t x = 0; x < width_; ++x)
            rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = held_[start + x];
        writer_->WriteRow(rgb.data());
    }
    held_ = {};
}

}  // namespace pcxhost
