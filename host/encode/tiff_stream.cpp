/*
 * Stands between libtiff and its destination: the callbacks serve a stdio stream when out_ is set
 * and the growing memory_ otherwise. They report failure to libtiff by return value and leave the
 * cause in writeError_ or failure_, which Check and Close turn into exceptions. DescribePage comes
 * first for a page, since it sizes row_ and sets the strip layout; rows or raw strips follow, then
 * the caller writes the directory, and Close ends the document.
 */
#include "host/encode/tiff_stream.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "host/kit/image_writer.h"
#include "host/kit/pixel_rows.h"

namespace pcxhost {
namespace {

constexpr std::size_t kStripBytes = 256 * 1024;

// The handle is the `this` that Open gave libtiff, so the object must stay at its address while
// the TIFF is open.
TiffStream& Self(thandle_t handle) {
    return *static_cast<TiffStream*>(handle);
}

}  // namespace

TiffStream::TiffStream(std::FILE* out) : out_(out) {
    // The TIFF may begin after bytes already in the stream: its offsets count from here, and Seek
    // and Size convert between the two.
    origin_ = ftello(out);
    if (origin_ < 0) ThrowWriteError(errno, "cannot seek in the output: ");
    Open();
}

TiffStream::TiffStream() {
    Open();
}

bool TiffStream::ReadsBack(std::FILE* out) {
    // The access mode is a value under a mask, not a single flag, so it is compared whole. A file
    // open for writing only fails here although it seeks; the seek by 0 tests a pipe without
    // moving the position.
    const int flags = fcntl(fileno(out), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR && ftello(out) >= 0 &&
           fseeko(out, 0, SEEK_CUR) == 0;
}

TiffStream::~TiffStream() {
    if (tiff_) TIFFCleanup(tiff_);  // frees without writing: the output is given up
}

void TiffStream::Open() {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Handlers set in the options serve this TIFF alone, and their return of 1 keeps libtiff from
    // calling its global handlers as well.
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(
        options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    // "m": no memory mapping, which a stream has not.
    tiff_ = TIFFClientOpenExt("output", "wm", this, Read, Write, Seek, CloseNothing, Size, nullptr,
                              nullptr, options);
    // libtiff has copied the handlers into the TIFF by now.
    TIFFOpenOptionsFree(options);
    if (!tiff_) throw WriteError("cannot start the TIFF: " + failure_);
}

int TiffStream::OnError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    // A longer message is cut to 511 characters, and each message replaces the one before.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<TiffStream*>(user)->failure_ = text;
    return 1;
}

void TiffStream::Check(bool ok, const char* what) {
    if (ok) return;
    // A failed write or seek comes first, for libtiff's own complaint is then only its
    // consequence.
    if (writeError_) ThrowWriteError(writeError_);
    throw WriteError(std::string(what) + (failure_.empty() ? "" : ": " + failure_));
}

void TiffStream::Close() {
    // Cleared before anything can throw, so that the destructor does not free the handle again
    // after TIFFClose.
    TIFF* tiff = tiff_;
    tiff_ = nullptr;
    TIFFFlush(tiff);
    TIFFClose(tiff);
    // TIFFClose returns nothing, so these two fields are the only sign that it failed. Neither is
    // ever reset: an error from any earlier page fails the close too.
    if (writeError_) ThrowWriteError(writeError_);
    if (!failure_.empty()) throw WriteError("cannot complete the TIFF: " + failure_);
}

// libtiff reads back what it wrote when it links a page's directory to the one before. A
// stream opened for writing only is read through its descriptor, which must allow it.
tmsize_t TiffStream::Read(thandle_t handle, void* data, tmsize_t size) {
    TiffStream& self = Self(handle);
    if (!self.out_) {
        // Reading past the end gives what is there: with 100 bytes held and position_ at 90, a
        // request for 20 gets 10, and one at 100 gets 0.
        const std::size_t got =
            self.position_ >= self.memory_.size()
                ? 0
                : std::min<std::size_t>(size, self.memory_.size() - self.position_);
        std::memcpy(data, self.memory_.data() + self.position_, got);
        self.position_ += got;
        return tmsize_t(got);
    }
    // pread goes round stdio's buffer, so pending bytes are flushed first. It does not move the
    // file position either, so the stream is then set past the bytes read, as libtiff expects of a
    // read.
    const off_t at = ftello(self.out_);
    if (at < 0 || std::fflush(self.out_) != 0) return -1;
    const ssize_t got = pread(fileno(self.out_), data, std::size_t(size), at);
    if (got < 0 || fseeko(self.out_, at + got, SEEK_SET) != 0) return -1;
    return tmsize_t(got);
}

tmsize_t TiffStream::Write(thandle_t handle, void* data, tmsize_t size) {
    TiffStream& self = Self(handle);
    if (!self.out_) {
        std::vector<uint8_t>& memory = self.memory_;
        // Grows only when the write passes the end; a write into the middle, such as a directory
        // link filled in later, keeps what follows it.
        if (memory.size() < self.position_ + size) memory.resize(self.position_ + size);
        std::memcpy(memory.data() + self.position_, data, size);
        self.position_ += size;
        return size;
    }
    if (std::fwrite(data, 1, size, self.out_) != std::size_t(size)) {
        // Zero in writeError_ means no failure, so EIO stands in where errno was not set.
        self.writeError_ = errno ? errno : EIO;
        return -1;
    }
    return size;
}

toff_t TiffStream::Seek(thandle_t handle, toff_t offset, int whence) {
    TiffStream& self = Self(handle);
    if (!self.out_) {
        // A negative offset arrives as a huge unsigned number and wraps back in the sum: from
        // position 100, an offset of -4 gives 96.
        uint64_t base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? self.position_
                                             : self.memory_.size();
        self.position_ = base + offset;
        return self.position_;
    }
    // Only an absolute offset needs the origin: with origin_ 512, offset 8 seeks to 520 and 8 is
    // returned.
    off_t target = whence == SEEK_SET ? self.origin_ + off_t(offset) : off_t(offset);
    if (fseeko(self.out_, target, whence) != 0) {
        self.writeError_ = errno;
        return toff_t(-1);
    }
    return toff_t(ftello(self.out_) - self.origin_);
}

// The stream is the caller's to close, and memory_ is still to be read after the TIFF has gone.
int TiffStream::CloseNothing(thandle_t) {
    return 0;
}

toff_t TiffStream::Size(thandle_t handle) {
    TiffStream& self = Self(handle);
    if (!self.out_) return self.memory_.size();
    // The position is put back afterwards, since the next read or write goes on from it.
    off_t here = ftello(self.out_);
    fseeko(self.out_, 0, SEEK_END);
    off_t end = ftello(self.out_);
    fseeko(self.out_, here, SEEK_SET);
    return toff_t(end - self.origin_);
}

void TiffStream::DescribePage(const PageImage& image, bool predicted) {
    TIFF* t = tiff_;
    row_.resize(image.RowBytes());
    const bool rgb = image.kind == ImageKind::Rgb;
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(rgb ? 8 : image.bitsPerPixel));
    // The samples follow from the pixel's size: 24 bits give 3, 32 bits give 4 with alpha.
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(rgb ? image.bitsPerPixel / 8 : 1));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(image.resolution.horizontal));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(image.resolution.vertical));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    switch (image.kind) {
        case ImageKind::OneBit:
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            break;
        case ImageKind::Palette: {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            // TIFF wants a full table of 2^bits entries, 16 or 256, however few colours the page
            // has.
            const std::size_t entries = std::size_t{1} << image.bitsPerPixel;
            std::vector<uint16_t> red(entries), green(entries), blue(entries);  // black past
            for (std::size_t i = 0; i < std::min(entries, image.palette.size()); ++i) {
                // Widens 8 bits to 16 over the full range: 255 * 257 is 65535, and 0 stays 0.
                red[i] = uint16_t(image.palette[i].red * 257);
                green[i] = uint16_t(image.palette[i].green * 257);
                blue[i] = uint16_t(image.palette[i].blue * 257);
            }
            // libtiff copies the three arrays, so they may end with this block.
            TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
            break;
        }
        case ImageKind::Grey:
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            break;
        case ImageKind::Rgb:
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            if (image.alpha) {
                // The colour as it is, not multiplied by its alpha.
                const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
            }
            break;
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(image));
    if (image.kind == ImageKind::OneBit) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The predictor tag belongs to the Deflate codec, and libtiff knows it only once the
        // compression is set.
        TIFFSetField(t, TIFFTAG_PREDICTOR,
                     predicted && CanPredict(image) ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    }
}

// A row of 7440 bytes gives 262144 / 7440 = 35 rows a strip. A row longer than kStripBytes still
// gets a strip of its own, and a short page gets no more rows than it has.
uint32_t TiffStream::RowsPerStrip(const PageImage& image) {
    if (image.kind == ImageKind::OneBit) return uint32_t(image.height);
    const std::size_t rows = std::max<std::size_t>(1, kStripBytes / image.RowBytes());
    return uint32_t(std::min<std::size_t>(rows, image.height));
}

// Neighbouring samples of 4-bit rows share a byte, which the predictor cannot reach; palette
// indices are no quantities to take differences of.
bool TiffStream::CanPredict(const PageImage& image) {
    return image.bitsPerPixel >= 8 && image.kind != ImageKind::Palette;
}

void TiffStream::WriteRow(const PageImage& image, const uint8_t* row, uint32_t y) {
    // libtiff's predictor changes the row in place, and the delivered row is the filter's:
    // libtiff is given a copy.
    if (image.kind == ImageKind::OneBit)
        InvertBits(row, image.width, row_.data());
    else
        std::memcpy(row_.data(), row, row_.size());
    Check(TIFFWriteScanline(tiff_, row_.data(), y, 0) == 1, "cannot write a row");
}

}  // namespace pcxhost
