// The PDF container of a document of images, through qpdf: one page an image, the image drawn
// over the whole page, each image's coded stream read from a scratch file as the writer comes
// to it. Built as C++17: qpdf 11's headers do not compile as C++20 with clang 14 and
// libstdc++ 12 (a vector of an incomplete type in a constexpr destructor), so this header
// holds plain records only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pcxhost {

struct PdfImage {
    enum class Colours { Grey, Rgb, Indexed };
    int width = 0;
    int height = 0;
    int bitsPerComponent = 8;
    Colours colours = Colours::Grey;
    std::string lookup;   // Indexed: the colours of every index, three bytes each
    bool group4 = false;  // CCITT Group 4 (1 is white once decoded); else Flate, PNG predictors
    double widthPoints = 0, heightPoints = 0;
    uint64_t offset = 0, length = 0;  // of the coded stream in the scratch file
};

// Writes the document of `pages` into `out`, which need not seek. Throws std::exception with
// the reason (errno tells a failed write).
void WritePdf(std::FILE* out, std::FILE* scratch, const std::vector<PdfImage>& pages);

}  // namespace pcxhost
