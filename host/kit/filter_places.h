// Where a host finds the filter library when it is not told: the places, and the first of them
// that loads. Each host says only what differs: its own folder, and the paths it was built with.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/kit/filter_library.h"

namespace pcxhost {

struct FilterPlaces {
    std::string fileName;             // the library's file name as linked: libpcxfilter.so.1
    std::string libdirFromOwnFolder;  // the install's libdir, relative to the host's own folder
    std::string installedPath;        // the library at the prefix the host was built for
};

// In order: the library in the host's own folder (the build tree puts them side by side), then
// the installed library found from that folder (an install tree that was moved), then the
// installed library at the path it was built for. Without an own folder, only the last.
std::vector<std::string> FilterPaths(const std::optional<std::filesystem::path>& ownFolder,
                                     const FilterPlaces& places);

// The first of `paths` that is there and loads. Throws std::runtime_error: "cannot load the
// filter: " and the loader's reasons for those that are there, or `whenNoneIsThere`.
std::unique_ptr<FilterLibrary> LoadFirstFilter(const std::vector<std::string>& paths,
                                               std::string_view whenNoneIsThere);

}  // namespace pcxhost
