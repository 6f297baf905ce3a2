#include "host/kit/filter_places.h"

#include <unistd.h>

#include <stdexcept>

namespace pcxhost {

std::vector<std::string> FilterPaths(const std::optional<std::filesystem::path>& ownFolder,
                                     const FilterPlaces& places) {
    std::vector<std::string> paths;
    if (ownFolder) {
        paths.push_back((*ownFolder / places.fileName).string());
        paths.push_back((*ownFolder / places.libdirFromOwnFolder / places.fileName)
                            .lexically_normal()
                            .string());
    }
    paths.push_back(places.installedPath);
    return paths;
}

std::unique_ptr<FilterLibrary> LoadFirstFilter(const std::vector<std::string>& paths,
                                               std::string_view whenNoneIsThere) {
    std::string reasons;
    for (const std::string& path : paths) {
        if (access(path.c_str(), F_OK) != 0) continue;
        try {
            return std::make_unique<FilterLibrary>(path);
        } catch (const std::exception& error) {
            reasons += std::string(reasons.empty() ? "" : "; ") + error.what();
        }
    }
    if (reasons.empty()) reasons = whenNoneIsThere;
    throw std::runtime_error("cannot load the filter: " + reasons);
}

}  // namespace pcxhost
