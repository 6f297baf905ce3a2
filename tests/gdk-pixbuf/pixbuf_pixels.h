// The pixels of a pixbuf as RGB, row after row, to compare with what other hosts wrote.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "tests/host/converted_images.h"

namespace pixbuftest {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<hosttest::Rgb> rgb;  // rows top to bottom
};

inline Pixels FromPixbuf(GdkPixbuf* pixbuf) {
    Pixels pixels{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const guchar* p = bytes + std::size_t(y) * stride + std::size_t(x) * channels;
            pixels.rgb.push_back({p[0], p[1], p[2]});
        }
    return pixels;
}

}  // namespace pixbuftest
