// Where the loader module finds the filter library.
#pragma once

#include <string>
#include <vector>

#include "host/kit/filter_places.h"

namespace pcxpixbuf {

// In order: the library in the module's own folder (as in the build tree), then the installed
// library found from the module's folder (the install tree may have moved), then the installed
// library at the libdir it was built for.
std::vector<std::string> FilterPathsForModule();

}  // namespace pcxpixbuf
