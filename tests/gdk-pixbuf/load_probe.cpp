// Loads one file through GdkPixbuf the way a desktop program does, for tests that watch the
// process from outside (its peak memory):
//     load_probe file FILE          gdk_pixbuf_new_from_file
//     load_probe animation FILE     gdk_pixbuf_animation_new_from_file, every frame
//     load_probe loader N FILE      a GdkPixbufLoader fed N bytes at a time, asked for a
//                                   128-pixel image as thumbnailers ask
// Prints "W x H" and exits 0, or prints the error and exits 1.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Loaded(GdkPixbuf* pixbuf) {
    std::printf("%d x %d\n", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    return 0;
}

int Failed(GError* error) {
    std::printf("%s\n", error != nullptr ? error->message : "no image and no error");
    g_clear_error(&error);
    return 1;
}

void AskForThumbnail(GdkPixbufLoader* loader, int width, int height, gpointer) {
    const double scale = 128.0 / std::max(width, height);
    gdk_pixbuf_loader_set_size(loader, std::max(1, int(width * scale)),
                               std::max(1, int(height * scale)));
}

int ByLoader(std::size_t chunk, const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(AskForThumbnail), nullptr);
    GError* error = nullptr;
    bool written = true;
    for (std::size_t at = 0; written && at < bytes.size(); at += chunk)
        written =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()) + at,
                                    std::min(chunk, bytes.size() - at), &error);
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    int status = written && closed ? Loaded(gdk_pixbuf_loader_get_pixbuf(loader)) : Failed(error);
    g_object_unref(loader);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    GError* error = nullptr;
    if (mode == "file" && argc == 3) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[2], &error);
        return pixbuf != nullptr ? Loaded(pixbuf) : Failed(error);
    }
    if (mode == "animation" && argc == 3) {
        GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(argv[2], &error);
        if (animation == nullptr) return Failed(error);
        return Loaded(gdk_pixbuf_animation_get_static_image(animation));
    }
    if (mode == "loader" && argc == 4) return ByLoader(std::strtoul(argv[2], nullptr, 10), argv[3]);
    std::fprintf(stderr, "usage: load_probe file|animation FILE, or load_probe loader N FILE\n");
    return 2;
}
