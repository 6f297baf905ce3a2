// The GdkPixbuf loader's fuzz target: one input is one file, loaded through GdkPixbuf itself as
// the desktop loads it, the module found through a loaders cache made at start-up. The input's
// last four bytes steer the load:
//   [0] bits 0-1   how: 0 and 1 a GdkPixbufLoader fed in chunks, then closed (what viewers and
//                  thumbnailers do); 2 the whole file (gdk_pixbuf_new_from_file); 3 every page
//                  (gdk_pixbuf_animation_new_from_file)
//   [1]            the chunk: 1 to 255 bytes, 0 the whole file in one write
//   [2]            how much the chunks vary: each is the chunk plus a pseudo-random 0 to [2]
//   [3]            the size asked in size-prepared, as a thumbnailer asks it: 0 none, else the
//                  larger side in pixels
// Beyond the sanitizers, a load that succeeds gives a pixbuf of the size asked (or of at most
// 32767 pixels a side). libFuzzer's memory limits make a file that costs far more memory than
// its size a finding.
//
// Built with -fsanitize=fuzzer this is the libFuzzer target. Built without, main() loads every
// file below the folders or files given as a plain image file, under a few fixed controls.
#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kControls = 4;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pixbuf loader fuzzer: broken contract: %s\n", what);
    std::abort();
}

// The module made known to GdkPixbuf alone, as an installed one is, from a cache in a folder of
// the process's own.
void MakeModuleKnown() {
    // The module loads the filter library for each image and lets it go after: held here, it
    // stays mapped, and so do the coverage counters the fuzzer registered for it.
    if (dlopen(PCXPIXBUF_FILTER, RTLD_NOW) == nullptr) Fail("cannot load the filter library");
    std::string folder =
        (std::filesystem::temp_directory_path() / "pixbuf-loader-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) Fail("cannot make a folder for the loaders cache");
    const std::string cache = folder + "/loaders.cache";
    std::ofstream out(cache);
    // One module: its path, its name, flags (thread-safe), domain, description and licence,
    // then its MIME types, its extensions and no signature: the fuzzer names it.
    out << "\"" PCXPIXBUF_MODULE "\"\n"
        << "\"pcxfilter\" 4 \"gdk-pixbuf\" \"PCX\" \"other\"\n"
        << "\"image/x-pcx\" \"\"\n"
        << "\"pcx\" \"\"\n\n";
    out.close();
    setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcxfilter", &error);
    if (loader == nullptr) Fail("GdkPixbuf does not find the module");
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    // The cache has been read; nothing is left behind.
    std::filesystem::remove_all(folder);
}

struct Controls {
    int how = 0;
    std::size_t chunk = 0;  // 0: the whole file
    unsigned vary = 0;
    int thumbnail = 0;  // the larger side asked; 0: none
};

Controls ReadControls(const uint8_t* c) {
    return {c[0] & 3, c[1], c[2], c[3]};
}

struct Asked {
    int thumbnail = 0;
    int width = 0, height = 0;  // what set_size asked; 0: nothing
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* asked = static_cast<Asked*>(data);
    if (asked->thumbnail == 0) return;
    const double scale = double(asked->thumbnail) / std::max(width, height);
    asked->width = std::max(1, int(width * scale));
    asked->height = std::max(1, int(height * scale));
    gdk_pixbuf_loader_set_size(loader, asked->width, asked->height);
}

void CheckLoaded(GdkPixbuf* pixbuf, const Asked& asked) {
    if (pixbuf == nullptr) Fail("a load that succeeded gave no pixbuf");
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    if (asked.width != 0 && (width != asked.width || height != asked.height))
        Fail("the pixbuf is not of the size set_size asked");
    if (width < 1 || height < 1 || width > 32767 || height > 32767)
        Fail("a pixbuf of a size no page can have");
}

void ByLoader(const uint8_t* file, std::size_t size, const Controls& controls) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcxfilter", nullptr);
    Asked asked{controls.thumbnail};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &asked);
    uint32_t state = 0x9E3779B9u ^ controls.vary;
    bool written = true;
    for (std::size_t at = 0; written && at < size;) {
        std::size_t chunk = controls.chunk == 0 ? size : controls.chunk;
        if (controls.vary != 0) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            chunk += state % (controls.vary + 1);
        }
        chunk = std::min(chunk, size - at);
        written = gdk_pixbuf_loader_write(loader, file + at, chunk, nullptr);
        at += chunk;
    }
    GError* error = nullptr;
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    if (written && closed) CheckLoaded(gdk_pixbuf_loader_get_pixbuf(loader), asked);
    if (written && !closed && error == nullptr) Fail("a failed close gave no reason");
    g_clear_error(&error);
    g_object_unref(loader);
}

// The file behind a name, as GdkPixbuf opens files by name.
void ByName(const uint8_t* file, std::size_t size, bool everyPage) {
    const int fd = memfd_create("pixbuf-loader-fuzz", MFD_CLOEXEC);
    if (fd < 0 || write(fd, file, size) != ssize_t(size)) Fail("cannot hold the input");
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    GError* error = nullptr;
    if (everyPage) {
        GdkPixbufAnimation* pages = gdk_pixbuf_animation_new_from_file(name.c_str(), &error);
        if (pages != nullptr) {
            CheckLoaded(gdk_pixbuf_animation_get_static_image(pages), {});
            g_object_unref(pages);
        }
    } else if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(name.c_str(), &error)) {
        CheckLoaded(pixbuf, {});
        g_object_unref(pixbuf);
    }
    g_clear_error(&error);
    close(fd);
}

void LoadOne(const uint8_t* data, std::size_t size) {
    if (size < kControls) return;
    const Controls controls = ReadControls(data + size - kControls);
    size -= kControls;
    if (controls.how < 2)
        ByLoader(data, size, controls);
    else
        ByName(data, size, controls.how == 3);
}

}  // namespace

#ifdef PCXFILTER_LIBFUZZER

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeModuleKnown();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    LoadOne(data, size);
    return 0;
}

#else

namespace {

// Each plain image file is loaded under these controls: a byte at a time as a thumbnail, in
// varying chunks, in one write, whole by name, every page.
constexpr std::array<std::array<uint8_t, kControls>, 5> kFixedControls = {{
    {0, 1, 0, 128},
    {1, 100, 200, 0},
    {0, 0, 0, 0},
    {2, 0, 0, 0},
    {3, 0, 0, 0},
}};

int LoadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const std::size_t size = bytes.size();
    for (const auto& controls : kFixedControls) {
        bytes.resize(size);
        bytes.insert(bytes.end(), controls.begin(), controls.end());
        LoadOne(bytes.data(), bytes.size());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    MakeModuleKnown();
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given = argv[i];
        if (!std::filesystem::is_directory(given)) {
            files += LoadFile(given);
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(given))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                files += LoadFile(entry.path());
    }
    std::printf("pixbuf loader replay: %d files, each loaded %zu ways\n", files,
                kFixedControls.size());
    return files > 0 ? 0 : 1;
}

#endif
