#include "host/pcxconvert/filter_location.h"

#include <system_error>

namespace pcxhost {

std::vector<std::string> DefaultFilterPaths() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return FilterPaths(
        error ? std::nullopt : std::optional(program.parent_path()),
        {PCXCONVERT_FILTER_NAME, PCXCONVERT_LIBDIR_FROM_BINDIR, PCXCONVERT_INSTALLED_FILTER});
}

}  // namespace pcxhost
