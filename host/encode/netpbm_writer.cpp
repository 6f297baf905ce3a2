/*
 * Writes the netpbm header in the constructor, then each row in the form that samples_ names. Rows
 * that need no change go straight to the stream; others pass through Store, either one at a time
 * on the caller's thread or, when jobs_ exists, in bands made by workers. The constructor settles
 * the sample form, the stored row size and the band height, and these stay fixed, so that workers
 * can read them without a lock. Finish must follow the last row, or a partly filled band stays
 * unwritten.
 */
#include "host/encode/netpbm_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace pcxhost {
namespace {

OutputFormat Resolved(OutputFormat format, ImageKind kind) {
    if (format != OutputFormat::Pnm) return format;
    // PNM takes the smallest format that fits the kind; palette and RGB pages fall through to PPM.
    if (kind == ImageKind::OneBit) return OutputFormat::Pbm;
    if (kind == ImageKind::Grey) return OutputFormat::Pgm;
    return OutputFormat::Ppm;
}

std::string Size(const PageImage& image) {
    return std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
}

std::string PamHeader(const PageImage& image, int depth, int maxval, const char* tupleType) {
    return "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
           "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
           "\nTUPLTYPE " + tupleType + "\nENDHDR\n";
}

}  // namespace

NetpbmWriter::NetpbmWriter(OutputFormat format, const PageImage& image, std::FILE* out,
                           unsigned threads, std::size_t bandBytes)
    : image_(image), out_(out), colours_(MakeColourTable(image)) {
    bool greyLike = image.kind == ImageKind::OneBit || image.kind == ImageKind::Grey;
    // 4-bit grey keeps its values 0 to 15 and says so in the header, rather than being scaled to
    // 255.
    int greyMax = image.kind == ImageKind::Grey && image.bitsPerPixel == 4 ? 15 : 255;
    std::string header;
    switch (Resolved(format, image.kind)) {
        case OutputFormat::Pbm:
            header = "P4\n" + Size(image);
            samples_ = Samples::InvertedBits;
            row_.resize(image.RowBytes());
            break;
        case OutputFormat::Pgm:
            header = "P5\n" + Size(image) + std::to_string(greyMax) + "\n";
            // The PGM header gives 255 as the maximum for a one-bit page too, so its bits have to
            // become 0 and 255, not 0 and 1.
            samples_ = image.kind == ImageKind::OneBit ? Samples::OneBitLevels : Samples::Values;
            row_.resize(image.width);
            break;
        case OutputFormat::Pam:
            if (greyLike) {
                bool oneBit = image.kind == ImageKind::OneBit;
                // PAM states a maximum of 1 for a one-bit page, so here the unpacked bits can stay
                // as they are.
                header = PamHeader(image, 1, oneBit ? 1 : greyMax,
                                   oneBit ? "BLACKANDWHITE" : "GRAYSCALE");
                samples_ = Samples::Values;
                row_.resize(image.width);
            } else if (image.alpha) {
                header = PamHeader(image, 4, 255, "RGB_ALPHA");
                samples_ = Samples::AsDelivered;
                row_.resize(std::size_t(image.width) * 4);
            } else {
                header = PamHeader(image, 3, 255, "RGB");
                samples_ = Samples::Rgb;
                row_.resize(std::size_t(image.width) * 3);
            }
            break;
        default:  // PPM
            header = "P6\n" + Size(image) + "255\n";
            samples_ = Samples::Rgb;
            row_.resize(std::size_t(image.width) * 3);
            break;
    }
    // 8-bit grey levels and RGB are stored as delivered.
    if ((samples_ == Samples::Values && image.bitsPerPixel == 8) ||
        (samples_ == Samples::Rgb && image.bitsPerPixel == 24))
        samples_ = Samples::AsDelivered;
    // row_ was sized for one stored row in each case above, so its size also serves as the row
    // size for bands and for rows written as delivered.
    storedBytes_ = row_.size();
    Put(header.data(), header.size());
    // A palette page 2000 pixels wide stores 6000 bytes a row, so a band of 1048576 bytes takes
    // 174 rows; a row larger than the band still gets a band of its own.
    bandRows_ = std::max<std::size_t>(1, bandBytes / storedBytes_);
    // Workers pay only where samples have to be made and the page is taller than one band.
    // Otherwise jobs_ stays null, which is what WriteRow and Finish go by.
    if (threads > 1 && samples_ != Samples::AsDelivered && std::size_t(image.height) > bandRows_) {
        jobs_ = std::make_unique<OrderedJobs>(std::min(threads, kMostThreads), WritersHeldBytes());
        band_.reserve(bandRows_ * image.RowBytes());
    }
}

// Several workers may be in here at once: it changes no member and writes only to `out`, which
// must have room for storedBytes_.
void NetpbmWriter::Store(const uint8_t* row, uint8_t* out) const {
    switch (samples_) {
        case Samples::InvertedBits:
            // PBM has 1 for black, the reverse of the bits as delivered.
            InvertBits(row, image_.width, out);
            return;
        case Samples::Values:
            UnpackPixels(row, image_, out);
            return;
        case Samples::OneBitLevels:
            UnpackPixels(row, image_, out);
            // Works in place on the unpacked pixels: 0, 1, 1 becomes 0, 255, 255.
            std::transform(out, out + storedBytes_, out, [](uint8_t v) { return v ? 255 : 0; });
            return;
        case Samples::Rgb:
            ExpandToRgb(row, image_, colours_, out);
            return;
        case Samples::AsDelivered:
            std::memcpy(out, row, storedBytes_);
            return;
    }
}

void NetpbmWriter::WriteRow(const uint8_t* row) {
    if (samples_ == Samples::AsDelivered) return Put(row, storedBytes_);
    if (!jobs_) {
        Store(row, row_.data());
        return Put(row_.data(), row_.size());
    }
    band_.insert(band_.end(), row, row + image_.RowBytes());
    // Equality is enough: the band grows by exactly one row at a time and is empty again after
    // each SubmitBand.
    if (band_.size() == bandRows_ * image_.RowBytes()) SubmitBand();
}

void NetpbmWriter::SubmitBand() {
    const std::size_t rowBytes = image_.RowBytes();
    // Counted from the bytes gathered, as the last band may be short: 500 rows in bands of 174
    // make 174, 174 and 152. It has to be read before band_ is moved into the job.
    const std::size_t rows = band_.size() / rowBytes;
    // The band's samples are made on a worker and written here, in the bands' order. `this`
    // outlives the jobs, which end first.
    jobs_->Submit(
        [this, rows, rowBytes, band = std::move(band_)]() mutable {
            std::vector<uint8_t> stored = spareSamples_.Take();
            // A reused buffer may come from a band of another height, and an empty one when none
            // was spare; its old contents do not matter, as Store fills every row.
            stored.resize(rows * storedBytes_);
            for (std::size_t y = 0; y < rows; ++y)
                Store(band.data() + y * rowBytes, stored.data() + y * storedBytes_);
            // The rows are done with once their samples exist, so their buffer can serve the next
            // band before this one is written.
            spareRows_.Give(std::move(band));
            return stored;
        },
        [this](std::vector<uint8_t>& stored) {
            Put(stored.data(), stored.size());
            // The samples go back only after they are written, for a later band's worker to take.
            spareSamples_.Give(std::move(stored));
        },
        rows * (rowBytes + storedBytes_));
    band_ = spareRows_.Take();
    // A reused buffer still holds an earlier band's rows, which would otherwise be coded again
    // ahead of the new ones. Clearing keeps its memory.
    band_.clear();
    band_.reserve(bandRows_ * rowBytes);
}

// A page cut short (fewer rows than its height) is written as far as it came, as row by row.
void NetpbmWriter::Finish() {
    // Without jobs each row was written in its own WriteRow call, so nothing is left over.
    if (!jobs_) return;
    // The short last band has to be submitted before the jobs are finished.
    if (!band_.empty()) SubmitBand();
    jobs_->Finish();
}

void NetpbmWriter::Put(const void* data, std::size_t size) {
    // A short count is a failure too, so a partly written block is reported with the errno left by
    // the write.
    if (std::fwrite(data, 1, size, out_) != size) ThrowWriteError(errno);
}

}  // namespace pcxhost
