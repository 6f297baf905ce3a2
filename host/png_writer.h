// PNG through libpng: a one-bit page as 1-bit grey, a palette page as 4- or 8-bit palette with
// the received colours, a grey page as 4- or 8-bit grey, an RGB page as 8-bit RGB. Every
// delivered row is already a PNG row of its depth, so rows pass through unchanged.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "image_writer.h"

namespace pcxhost {

class PngWriter final : public ImageWriter {
  public:
    // `level`: the zlib level, 0 to 9.
    PngWriter(const PageImage& image, std::FILE* out, int level);
    ~PngWriter() override;

    void WriteRow(const uint8_t* row) override;
    void Finish() override;

  private:
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp, png_const_charp) {}
    // Writes through the stream, so that a failure reports the system's reason.
    static void Write(png_structp png, png_bytep data, png_size_t size);
    static void Flush(png_structp) {}  // the stream is flushed when the page is complete
    struct PngHeader {
        png_uint_32 width = 0, height = 0;
        int depth = 8;
        int colourType = PNG_COLOR_TYPE_GRAY;
        std::vector<png_color> palette;
    };
    void WriteHeader(const PageImage& image, std::FILE* out, int level);
    void WriteChunks(const PngHeader& header, std::FILE* out, int level);

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    [[noreturn]] void Fail() const;  // after a long jump: the exception for the error kept

    std::string error_;  // libpng's reason, kept for the exception after its long jump
    int writeErrno_ = 0;  // the system's error when a write failed
};

}  // namespace pcxhost
