#include "gdk-pixbuf/filter_path.h"

#include <dlfcn.h>

#include <filesystem>

namespace pcxpixbuf {

std::vector<std::string> FilterPathsForModule() {
    std::vector<std::string> paths;
    Dl_info self{};
    // Any address inside the module names the module's file.
    if (dladdr(reinterpret_cast<const void*>(&FilterPathsForModule), &self) != 0 &&
        self.dli_fname != nullptr) {
        std::filesystem::path folder = std::filesystem::path(self.dli_fname).parent_path();
        paths.push_back((folder / PCXPIXBUF_FILTER_NAME).string());
        paths.push_back(
            (folder / PCXPIXBUF_LIBDIR_FROM_MODULEDIR / PCXPIXBUF_FILTER_NAME).lexically_normal());
    }
    paths.push_back(PCXPIXBUF_INSTALLED_FILTER);
    return paths;
}

}  // namespace pcxpixbuf
