// A document's page that shows only greys is stored as the grey page it is: a palette page of
// greys at once (its palette comes before its rows), an RGB page once its rows have shown it
// (GreyRgbWriter). Every other page is stored as it comes.
#pragma once

#include <memory>

#include "host/encode/grey_rgb_writer.h"
#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"

namespace pcxhost {

// The writer of `image`, the page as the filter delivers it; `beginStored` begins the writer of
// the page as stored, `image` itself or the grey page it shows.
std::unique_ptr<ImageWriter> BeginGreyWhereGrey(const PageImage& image,
                                                const GreyRgbWriter::Begin& beginStored);

}  // namespace pcxhost
