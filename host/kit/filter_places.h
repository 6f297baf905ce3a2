// Where a host finds the filter library when it is not told: the places, and the first of them
// that loads. Each host says only what differs: its own folder, and the paths it was built with.
// pcxconvert finds the document writers' module (document_module.h) the same way.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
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

// Whether something is at `path`.
bool IsThere(const std::string& path);

// The first of `paths` that is there and that `Library(path)` opens; it throws an exception
// with the reason when it does not. Throws std::runtime_error: `what` and
// those reasons, or `whenNoneIsThere`.
template <typename Library>
std::unique_ptr<Library> LoadFirstThere(const std::vector<std::string>& paths,
                                        std::string_view what, std::string_view whenNoneIsThere) {
    std::string reasons;
    for (const std::string& path : paths) {
        if (!IsThere(path)) continue;
        try {
            return std::make_unique<Library>(path);
        } catch (const std::exception& error) {
            reasons += std::string(reasons.empty() ? "" : "; ") + error.what();
        }
    }
    throw std::runtime_error(std::string(what) +
                             (reasons.empty() ? std::string(whenNoneIsThere) : reasons));
}

// The first of `paths` that is there and loads. Throws std::runtime_error: "cannot load the
// filter: " and the loader's reasons for those that are there, or `whenNoneIsThere`.
std::unique_ptr<FilterLibrary> LoadFirstFilter(const std::vector<std::string>& paths,
                                               std::string_view whenNoneIsThere);

}  // namespace pcxhost
