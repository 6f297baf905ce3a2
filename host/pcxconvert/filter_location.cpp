#include "host/pcxconvert/filter_location.h"

#include <filesystem>
#include <system_error>

namespace pcxhost {

std::vector<std::string> DefaultFilterPaths() {
    std::vector<std::string> paths;
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path folder = program.parent_path();
        paths.push_back((folder / PCXCONVERT_FILTER_NAME).string());
        paths.push_back((folder / PCXCONVERT_LIBDIR_FROM_BINDIR / PCXCONVERT_FILTER_NAME)
                            .lexically_normal()
                            .string());
    }
    paths.push_back(PCXCONVERT_INSTALLED_FILTER);
    return paths;
}

}  // namespace pcxhost
