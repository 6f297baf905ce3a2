#include "gdk-pixbuf/filter_path.h"

#include <dlfcn.h>

namespace pcxpixbuf {

std::vector<std::string> FilterPathsForModule() {
    Dl_info self{};
    // Any address inside the module names the module's file.
    const bool found = dladdr(reinterpret_cast<const void*>(&FilterPathsForModule), &self) != 0 &&
                       self.dli_fname != nullptr;
    return pcxhost::FilterPaths(
        found ? std::optional(std::filesystem::path(self.dli_fname).parent_path()) : std::nullopt,
        {PCXPIXBUF_FILTER_NAME, PCXPIXBUF_LIBDIR_FROM_MODULEDIR, PCXPIXBUF_INSTALLED_FILTER});
}

}  // namespace pcxpixbuf
