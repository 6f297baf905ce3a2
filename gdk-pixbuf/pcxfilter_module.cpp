// The GdkPixbuf loader module: the entry points GdkPixbuf looks up by name, and the glue from
// its callbacks to PageLoader. Nothing thrown inside may cross into GdkPixbuf: every entry
// point turns a failure into a GError with the reason every host of the filter gives.
//
// The filter library is loaded for each image (dlopen counts its users, so only the first is
// costly) from the places FilterPathsForModule lists.
//
// Pages: GdkPixbuf passes no options into a loader, so gdk_pixbuf_new_from_file and the
// incremental loader give the first page, and gdk_pixbuf_animation_new_from_file gives every
// page as a frame of its own, one a second. Each pixbuf carries the options "page" (from 1),
// "pages" (how many the file has) and, for several, "multipage" "yes".
// The module side of GdkPixbuf's interface (GdkPixbufModule, GdkPixbufFormat).
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gdk-pixbuf/filter_path.h"
#include "gdk-pixbuf/page_loader.h"
#include "host/kit/filter_library.h"

namespace pcxpixbuf {
namespace {

std::unique_ptr<pcxhost::FilterLibrary> LoadFilter() {
    return pcxhost::LoadFirstFilter(FilterPathsForModule(),
                                    "no libpcxfilter beside the loader module or installed");
}

// Runs `work`, turning what it throws into `error`. Answers whether it succeeded.
template <typename Work>
bool Reported(GError** error, Work work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "out of memory");
    } catch (const LoadFailure& failure) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            failure.what());
    } catch (const std::exception& failure) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, failure.what());
    } catch (...) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "unknown failure");
    }
    return false;
}

std::vector<uint8_t> ReadAll(FILE* file) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file)) throw std::runtime_error("cannot read the file");
    return bytes;
}

// The whole file at once; the pixbuf carries a warning option when rows were missing. `spent`
// gathers the budget of the file's pages loaded so far, this one's added.
GdkPixbuf* LoadPage(const pcxhost::FilterLibrary& library, const std::vector<uint8_t>& bytes,
                    int page, PagesBefore& spent) {
    PageLoader loader(library, page, {}, spent);
    loader.LoadWhole(bytes.data(), bytes.size());
    if (loader.pixbuf() == nullptr) throw LoadFailure("the filter described no image");
    spent.pixels += loader.spent().pixels;
    spent.leastDataBytes += loader.spent().leastDataBytes;
    return GDK_PIXBUF(g_object_ref(loader.pixbuf()));
}

GdkPixbuf* Load(FILE* file, GError** error) {
    GdkPixbuf* pixbuf = nullptr;
    Reported(error, [&] {
        std::unique_ptr<pcxhost::FilterLibrary> library = LoadFilter();
        PagesBefore spent;
        pixbuf = LoadPage(*library, ReadAll(file), 1, spent);
    });
    return pixbuf;
}

// Every page a frame; the pages share one budget, and a page the size guard refuses ends the
// animation with its reason.
GdkPixbufAnimation* LoadAnimation(FILE* file, GError** error) {
    GdkPixbufSimpleAnim* animation = nullptr;
    const bool loaded = Reported(error, [&] {
        std::unique_ptr<pcxhost::FilterLibrary> library = LoadFilter();
        const std::vector<uint8_t> bytes = ReadAll(file);
        PagesBefore spent;
        PageLoader first(*library, 1);
        first.LoadWhole(bytes.data(), bytes.size());
        GdkPixbuf* firstPixbuf = first.pixbuf();
        if (firstPixbuf == nullptr) throw LoadFailure("the filter described no image");
        spent = first.spent();
        animation = gdk_pixbuf_simple_anim_new(gdk_pixbuf_get_width(firstPixbuf),
                                               gdk_pixbuf_get_height(firstPixbuf), 1.0f);
        gdk_pixbuf_simple_anim_add_frame(animation, firstPixbuf);
        const int pages = first.pageCount().value_or(1);
        for (int page = 2; page <= pages; ++page) {
            GdkPixbuf* pixbuf = LoadPage(*library, bytes, page, spent);
            gdk_pixbuf_simple_anim_add_frame(animation, pixbuf);
            g_object_unref(pixbuf);
        }
    });
    if (!loaded && animation != nullptr) {
        g_object_unref(animation);
        animation = nullptr;
    }
    return animation ? GDK_PIXBUF_ANIMATION(animation) : nullptr;
}

// One incremental load, from begin_load to stop_load.
struct IncrementalLoad {
    std::unique_ptr<pcxhost::FilterLibrary> library;
    std::unique_ptr<PageLoader> loader;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    IncrementalLoad* load = nullptr;
    Reported(error, [&] {
        auto made = std::make_unique<IncrementalLoad>();
        made->library = LoadFilter();
        LoadEvents events;
        events.sized = [=](int width, int height) {
            if (sizeFunc != nullptr) {
                int w = width, h = height;
                sizeFunc(&w, &h, userData);
                if (w == 0 || h == 0) return false;  // only the size was wanted
            }
            return true;
        };
        events.prepared = [=](GdkPixbuf* pixbuf) {
            if (preparedFunc != nullptr) preparedFunc(pixbuf, nullptr, userData);
        };
        events.updated = [=](GdkPixbuf* pixbuf, int firstRow, int rows) {
            if (updatedFunc != nullptr)
                updatedFunc(pixbuf, 0, firstRow, gdk_pixbuf_get_width(pixbuf), rows, userData);
        };
        made->loader = std::make_unique<PageLoader>(*made->library, 1, std::move(events));
        load = made.release();
    });
    return load;
}

gboolean LoadIncrement(gpointer context, const guchar* buffer, guint size, GError** error) {
    auto* load = static_cast<IncrementalLoad*>(context);
    return Reported(error, [&] { load->loader->Append(buffer, size); });
}

// A file that ended before its rows did keeps the rows decoded from the filter's padding and
// loads, with the warning in the pixbuf's option "pcx-warning", as a whole-file load does: a
// damaged file still gets its thumbnail.
gboolean StopLoad(gpointer context, GError** error) {
    std::unique_ptr<IncrementalLoad> load(static_cast<IncrementalLoad*>(context));
    return Reported(error, [&] { load->loader->Finish(); });
}

}  // namespace
}  // namespace pcxpixbuf

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = pcxpixbuf::Load;
    module->load_animation = pcxpixbuf::LoadAnimation;
    module->begin_load = pcxpixbuf::BeginLoad;
    module->stop_load = pcxpixbuf::StopLoad;
    module->load_increment = pcxpixbuf::LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    // PCX: the byte 10, a version (0, 2, 3, 4 or 5) and run-length encoding 1. DCX: its
    // identifying number 987654321, little-endian. Snapshot: "SS", a weaker sign.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char*>("\x0a\x05\x01"), nullptr, 100},
        {const_cast<char*>("\x0a\x03\x01"), nullptr, 100},
        {const_cast<char*>("\x0a\x02\x01"), nullptr, 100},
        {const_cast<char*>("\x0a\x04\x01"), nullptr, 100},
        {const_cast<char*>("\x0a\x30\x01"), const_cast<char*>(" z "), 100},
        {const_cast<char*>("\xb1\x68\xde\x3a"), nullptr, 100},
        {const_cast<char*>("SS"), nullptr, 30},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/vnd.zbrush.pcx", "image/x-pcx", "image/x-dcx",
                                       "image/x-ami-pro-snapshot", nullptr};
    static const gchar* extensions[] = {"pcx", "dcx", "snp", nullptr};
    info->name = const_cast<gchar*>("pcxfilter");
    info->signature = signature;
    info->description = const_cast<gchar*>("PCX, DCX and Ami Pro Snapshot images");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("other");
}

}  // extern "C"
