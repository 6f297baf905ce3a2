// The page listing of --info, as an aligned table or (--json) as one JSON document.
#pragma once

#include <string>
#include <vector>

#include "file_converter.h"

namespace pcxhost {

// One line a page, under a heading; inputs that failed have no line (their error was printed).
std::string InfoTable(const std::vector<FileReport>& reports);

// {"files":[{"file":..,"type":..,"ok":..,"pages":[{"page":1,"width":..,..}]}]}
std::string InfoJson(const std::vector<FileReport>& reports);

}  // namespace pcxhost
