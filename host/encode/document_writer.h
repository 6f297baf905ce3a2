// A writer of a document of pages (PDF, multi-page TIFF): each page is begun, given its rows
// through the image writer it hands out, and ended by that writer's Finish; after the last
// page, Finish completes the document.
#pragma once

#include <memory>

#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"

namespace pcxhost {

class DocumentWriter {
  public:
    virtual ~DocumentWriter() = default;
    // The writer of the next page's rows. One page at a time: the writer's Finish ends it, and
    // the writer goes before the next page begins.
    virtual std::unique_ptr<ImageWriter> BeginPage(const PageImage& image) = 0;
    // After the last page has ended: completes the document in the stream. Throws WriteError
    // for a document of no pages, which no reader would take.
    virtual void Finish() = 0;
};

}  // namespace pcxhost
