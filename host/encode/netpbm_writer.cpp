#include "host/encode/netpbm_writer.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace pcxhost {
namespace {

OutputFormat Resolved(OutputFormat format, ImageKind kind) {
    if (format != OutputFormat::Pnm) return format;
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

NetpbmWriter::NetpbmWriter(OutputFormat format, const PageImage& image, std::FILE* out)
    : image_(image), out_(out), colours_(MakeColourTable(image)) {
    bool greyLike = image.kind == ImageKind::OneBit || image.kind == ImageKind::Grey;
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
            samples_ = image.kind == ImageKind::OneBit ? Samples::OneBitLevels : Samples::Values;
            row_.resize(image.width);
            break;
        case OutputFormat::Pam:
            if (greyLike) {
                bool oneBit = image.kind == ImageKind::OneBit;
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
    Put(header.data(), header.size());
}

void NetpbmWriter::WriteRow(const uint8_t* row) {
    switch (samples_) {
        case Samples::InvertedBits:
            InvertBits(row, image_.width, row_.data());
            break;
        case Samples::Values:
            UnpackPixels(row, image_, row_.data());
            break;
        case Samples::OneBitLevels:
            UnpackPixels(row, image_, row_.data());
            for (uint8_t& value : row_) value = value ? 255 : 0;
            break;
        case Samples::Rgb:
            ExpandToRgb(row, image_, colours_, row_.data());
            break;
        case Samples::AsDelivered:
            std::memcpy(row_.data(), row, row_.size());
            break;
    }
    Put(row_.data(), row_.size());
}

void NetpbmWriter::Finish() {}

void NetpbmWriter::Put(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, out_) != size) ThrowWriteError(errno);
}

}  // namespace pcxhost
