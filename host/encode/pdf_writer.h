// A PDF of one image a page, through qpdf: each page is as large as its pixels at the page's
// resolution, its image drawn over the whole page. One-bit pages are CCITT Group 4 streams
// (coded by libtiff on several threads while the next pages are read, Group4Page), the others
// Flate streams with PNG predictors (PngRowCoder, its bands on several threads), in indexed
// colour, grey (also palette pages of greys, GreyPaletteWriter, and RGB pages of grey pixels,
// GreyRgbWriter) or RGB, an RGBA page's alpha its soft mask (8-bit grey, coded so too); the pixels
// are those of the PNG pcxconvert writes. As each page ends its stream goes into a scratch file;
// Finish builds the document, whose writer reads each stream back when it comes to it, so memory
// holds the coded data of one page (and the pages at work on the threads), however many pages come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>

#include "host/encode/document_writer.h"
#include "host/encode/ordered_jobs.h"
#include "host/encode/png_settings.h"

namespace pcxhost {

class PdfWriter final : public DocumentWriter {
  public:
    // Into `out`, which the caller keeps open until Finish has returned; it need not seek.
    PdfWriter(std::FILE* out, PngSettings settings);

    std::unique_ptr<ImageWriter> BeginPage(const PageImage& image) override;
    void Finish() override;

    // A page's image as it lies in the scratch file.
    struct StoredPage {
        PageImage image;      // the palette as the stream's indices refer to it
        uint64_t offset = 0;  // of the stream in the scratch file
        uint64_t length = 0;
        bool group4 = false;  // else Flate with PNG predictors
        bool alpha = false;   // an RGB image with its alpha stored behind it
        uint64_t alphaOffset = 0;
        uint64_t alphaLength = 0;
    };

  private:
    // The writer of the page as it is stored.
    std::unique_ptr<ImageWriter> BeginStoredPage(const PageImage& image);

    std::FILE* out_;
    PngSettings settings_;
    std::shared_ptr<std::FILE> scratch_;
    std::deque<StoredPage> pages_;  // a page writer holds its own entry
    OrderedJobs jobs_;  // last: its workers end before what their deliveries write into goes
};

}  // namespace pcxhost
