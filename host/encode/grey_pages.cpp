/*
 * Picks the wrapper for a page: a grey palette page begins its stored writer at once, an RGB page
 * later, and the rest get the stored writer bare.
 */
#include "host/encode/grey_pages.h"

#include "host/encode/grey_palette_writer.h"

namespace pcxhost {

std::unique_ptr<ImageWriter> BeginGreyWhereGrey(const PageImage& image,
                                                const GreyRgbWriter::Begin& beginStored) {
    if (GreyPaletteWriter::Applies(image))
        return std::make_unique<GreyPaletteWriter>(image,
                                                   beginStored(GreyPaletteWriter::GreyOf(image)));
    // The writer keeps its own copy of beginStored and calls it during WriteRow or Finish, so
    // whatever it refers to must live until then.
    if (GreyRgbWriter::Applies(image)) return std::make_unique<GreyRgbWriter>(image, beginStored);
    return beginStored(image);
}

}  // namespace pcxhost
