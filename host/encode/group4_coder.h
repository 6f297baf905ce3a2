// A one-bit page coded as CCITT Group 4 by libtiff: the single strip of a TIFF written in
// memory, with 1 for black (min-is-white), as fax readers and PDF's CCITTFaxDecode take it.
// Rows are coded as they come; the coded page is held until Finish hands it over.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/encode/ordered_jobs.h"
#include "host/encode/tiff_stream.h"
#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"

namespace pcxhost {

class Group4Coder {
  public:
    explicit Group4Coder(const PageImage& image);

    // One row as delivered. Throws WriteError past the page's height.
    void WriteRow(const uint8_t* row);
    // After the last row: the coded page. Throws WriteError before it.
    std::vector<uint8_t> Finish();

  private:
    PageImage image_;
    TiffStream tiff_;
    uint32_t rows_ = 0;
};

// The pages a document writer codes on other threads, their rows held until then: one-bit pages
// up to this many bytes of rows (a fax page holds 475 KB). Larger ones are coded row by row as
// they arrive, so that memory does not grow with a page's height.
inline constexpr std::size_t kMostHeldPageBytes = 8u << 20;

// A one-bit page of a document: its rows held and coded on one of the jobs' threads while the
// next pages are read (pages up to kMostHeldPageBytes), or coded as they arrive; either way
// the coded page goes to `delivery` in the jobs' order.
class Group4Page final : public ImageWriter {
  public:
    Group4Page(OrderedJobs& jobs, const PageImage& image, OrderedJobs::Delivery delivery);

    void WriteRow(const uint8_t* row) override;
    void Finish() override;

  private:
    OrderedJobs& jobs_;
    PageImage image_;
    OrderedJobs::Delivery delivery_;
    std::vector<uint8_t> held_;         // the rows, when the page is held
    std::optional<Group4Coder> coder_;  // when it is coded as its rows arrive
    uint32_t rows_ = 0;
};

}  // namespace pcxhost
