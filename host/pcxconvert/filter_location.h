// Where pcxconvert finds the filter library when --filter does not say, and its document
// writers' module.
#pragma once

#include <string>
#include <vector>

#include "host/kit/filter_places.h"

namespace pcxhost {

// In order: the library next to the running program, then the installed one (found from the
// program's folder, as installed beside it, and at the install prefix it was built for).
std::vector<std::string> DefaultFilterPaths();

// In the same order: the module next to the running program, then the installed one (in the
// library folder's pcxfilter/).
std::vector<std::string> DocumentModulePaths();

}  // namespace pcxhost
