// Reads pcxconvert's documents back with independent readers: PDF with poppler's pdfimages
// and pdfinfo and with qpdf --check, TIFF with Pillow. Each page's pixels as RGB, with what
// the reader says of its size, resolution and coding; an RGBA page's alpha from the PDF's soft
// mask or the TIFF's alpha sample.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/converted_images.h"

namespace hosttest {

struct DocumentPage {
    ConvertedImage image;  // its alpha that of the soft mask or of the alpha sample
    double widthPoints = 0, heightPoints = 0;  // PDF: the page's size
    double dpiX = 0, dpiY = 0;  // PDF: the image's pixels over the page; TIFF: its tags
    // PDF: pdfimages' "enc" ("ccitt", "image" for Flate); TIFF: Pillow's ("group4",
    // "tiff_adobe_deflate", ...).
    std::string coding;
    std::string colours;    // PDF: pdfimages' "color" ("gray", "index", "rgb")
    bool softMask = false;  // PDF: pdfimages lists a soft mask of the page's image
    std::string mode;       // TIFF: Pillow's mode ("RGB", "RGBA", "L", "P", "1")
    int predictor = 0;      // TIFF: its tag (1 none, 2 horizontal differences)
};

struct ReadDocument {
    std::vector<DocumentPage> pages;
    int pageCount = 0;         // as the document's reader counts them
    std::string checkProblem;  // what qpdf --check found, if anything (PDF)
};

// `work`: a folder the readers may write their images into.
ReadDocument ReadPdf(const std::filesystem::path& pdf, const std::filesystem::path& work);
ReadDocument ReadTiff(const std::filesystem::path& tiff, const std::filesystem::path& work);

}  // namespace hosttest
