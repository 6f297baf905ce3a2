/*
 * Turns a converted file held in memory into rows of 8-bit RGB pixels with optional alpha, so that
 * images stored in different formats can be compared. ReadConverted picks a reader from the first
 * bytes: PNG goes through libpng into a flat buffer that is then split into pixels, while netpbm
 * has its header parsed as text and its samples indexed straight from the file's bytes. The layout
 * text describes the file as stored, before any widening to RGB. A PNG that libpng rejects and
 * netpbm samples that end early both throw.
 */
#include "tests/host/converted_images.h"

#include <png.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace hosttest {
namespace {

// A read position over borrowed bytes, which must outlive the decoding.
struct PngSource {
    const fixture::Bytes* bytes;
    std::size_t at = 0;
};

// libpng expects exactly `size` bytes or an error. png_error does not return: it jumps to the
// setjmp in DecodePng, so the copy never runs past the end.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t size) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->at + size > source->bytes->size()) png_error(png, "PNG cut short");
    std::memcpy(out, source->bytes->data() + source->at, size);
    source->at += size;
}

std::string PngLayout(int colourType, int depth) {
    std::string kind = colourType == PNG_COLOR_TYPE_PALETTE ? "palette"
                       : colourType == PNG_COLOR_TYPE_GRAY  ? "grey"
                       : colourType == PNG_COLOR_TYPE_RGB   ? "RGB"
                       : colourType == PNG_COLOR_TYPE_RGBA  ? "RGBA"
                                                            : "other";
    return "png " + std::to_string(depth) + "-bit " + kind;
}

// Decodes into 8-bit RGB, or RGBA when the file has alpha, with libpng's own expansions; no C++
// object lives across its jumps.
bool DecodePng(const fixture::Bytes& file, ConvertedImage& image, std::vector<uint8_t>& rgb,
               int& channels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource source{&file};
    // Reached a second time when libpng reports an error; the pixel buffer belongs to the caller,
    // so only libpng's own structures are freed here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, &ReadFromMemory);
    png_read_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    int colourType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    image.layout = PngLayout(colourType, depth);
    png_colorp palette = nullptr;
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(png, info, &palette, &image.paletteSize);
    // Palette, low-depth grey and 16-bit files all become 8-bit RGB, or RGBA with transparency.
    // The update must follow these requests, so that the channel count read next is that of the
    // expanded rows, 3 or 4.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    rgb.resize(std::size_t(image.width) * image.height * channels);
    for (int y = 0; y < image.height; ++y)
        png_read_row(png, rgb.data() + std::size_t(y) * image.width * channels, nullptr);
    // Reads on to the closing chunk, so a file cut after its pixels fails too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Pixels of `channels` bytes each: R, G, B and, with 4, the alpha.
void FromBytes(const std::vector<uint8_t>& bytes, int channels, ConvertedImage& image) {
    const std::size_t n = bytes.size() / channels;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes.data() + i * channels;
        image.pixels.push_back({p[0], p[1], p[2]});
        if (channels == 4) image.alpha.push_back(p[3]);
    }
}

}  // namespace

ConvertedImage ReadPng(const fixture::Bytes& file) {
    ConvertedImage image;
    std::vector<uint8_t> bytes;
    int channels = 3;
    if (!DecodePng(file, image, bytes, channels)) throw std::runtime_error("not a valid PNG");
    FromBytes(bytes, channels, image);
    return image;
}

ConvertedImage ReadNetpbm(const fixture::Bytes& file) {
    std::string text(file.begin(), file.end());
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    ConvertedImage image;
    int maxval = 1, depth = 1;
    std::string tupleType;
    if (magic == "P7") {
        std::string word;
        while (in >> word && word != "ENDHDR") {
            if (word == "WIDTH")
                in >> image.width;
            else if (word == "HEIGHT")
                in >> image.height;
            else if (word == "DEPTH")
                in >> depth;
            else if (word == "MAXVAL")
                in >> maxval;
            else if (word == "TUPLTYPE")
                in >> tupleType;
        }
        image.layout = "P7 " + tupleType + " maxval " + std::to_string(maxval);
    } else {
        in >> image.width >> image.height;
        // P4 has no maxval field; reading one would consume sample bytes.
        if (magic != "P4") in >> maxval;
        depth = magic == "P6" ? 3 : 1;
        image.layout = magic == "P4" ? "P4" : magic + " maxval " + std::to_string(maxval);
    }
    // Skipping more white space would be wrong, as a first sample may have the value of a space or
    // newline.
    in.get();  // the one white-space byte before the samples
    std::size_t at = static_cast<std::size_t>(in.tellg());
    // The checked at() throws when the samples end early.
    auto sample = [&](std::size_t i) { return file.at(at + i); };
    // With maxval 15, a sample of 7 becomes 7 * 255 / 15 = 119.
    auto scaled = [&](unsigned v) { return static_cast<uint8_t>(v * 255 / maxval); };
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (magic == "P4") {
                // Rows are padded to whole bytes, highest bit leftmost, and a set bit is black. At
                // width 10 a row takes 2 bytes, and x = 9 is bit 6 of the second.
                std::size_t rowBytes = (image.width + 7) / 8;
                bool black = sample(y * rowBytes + x / 8) >> (7 - x % 8) & 1;
                uint8_t v = black ? 0 : 255;
                image.pixels.push_back({v, v, v});
            } else if (depth == 1) {
                uint8_t v = scaled(sample(std::size_t(y) * image.width + x));
                image.pixels.push_back({v, v, v});
            } else {
                std::size_t i = (std::size_t(y) * image.width + x) * depth;
                image.pixels.push_back(
                    {scaled(sample(i)), scaled(sample(i + 1)), scaled(sample(i + 2))});
                if (depth == 4) image.alpha.push_back(scaled(sample(i + 3)));
            }
        }
    }
    return image;
}

fixture::Bytes ConvertedImage::RgbaBytes() const {
    fixture::Bytes bytes;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        bytes.insert(bytes.end(), {pixels[i].red, pixels[i].green, pixels[i].blue,
                                   alpha.empty() ? uint8_t{255} : alpha[i]});
    return bytes;
}

fixture::Bytes ConvertedImage::RgbBytes() const {
    fixture::Bytes bytes;
    for (const Rgb& p : pixels) bytes.insert(bytes.end(), {p.red, p.green, p.blue});
    return bytes;
}

ConvertedImage ReadConverted(const fixture::Bytes& file) {
    // The size is tested first so that indexing a very short file stays in bounds; netpbm files
    // start with 'P' itself, so 0x89 tells the two apart.
    if (file.size() >= 4 && file[0] == 0x89 && file[1] == 'P') return ReadPng(file);
    return ReadNetpbm(file);
}

}  // namespace hosttest
