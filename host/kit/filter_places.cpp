/*
 * Lists the paths where the filter library may lie and loads the first that opens; a path where
 * IsThere finds nothing is passed over and adds no reason to the error.
 */
#include "host/kit/filter_places.h"

#include <unistd.h>

namespace pcxhost {

std::vector<std::string> FilterPaths(const std::optional<std::filesystem::path>& ownFolder,
                                     const FilterPlaces& places) {
    std::vector<std::string> paths;
    if (ownFolder) {
        paths.push_back((*ownFolder / places.fileName).string());
        // From /opt/a/bin with "../lib" this gives /opt/a/lib and the file name. The ".." is
        // folded in the text alone, without consulting the disk or following symbolic links.
        paths.push_back((*ownFolder / places.libdirFromOwnFolder / places.fileName)
                            .lexically_normal()
                            .string());
    }
    paths.push_back(places.installedPath);
    return paths;
}

bool IsThere(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::unique_ptr<FilterLibrary> LoadFirstFilter(const std::vector<std::string>& paths,
                                               std::string_view whenNoneIsThere) {
    return LoadFirstThere<FilterLibrary>(paths, "cannot load the filter: ", whenNoneIsThere);
}

}  // namespace pcxhost
