// The page listing of --info: an aligned table, one block of fields a page (--verbose), or one
// JSON document (--json).
#pragma once

#include <string>
#include <vector>

#include "host/pcxconvert/file_converter.h"

namespace pcxhost {

// One line a page, under a heading; inputs that failed have no line (their error was printed).
std::string InfoTable(const std::vector<FileReport>& reports);

// For each page, what set-up announced, the header's own fields, where the page lies in its
// file and, from decoding its rows, whether its data are whole.
std::string InfoDetails(const std::vector<FileReport>& reports);

// {"files":[{"file":..,"ok":..,"type":..,"pages":[{"page":1,"width":..,..}]}]}; a failed input
// carries its "reason". `verbose` adds the fields of InfoDetails.
std::string InfoJson(const std::vector<FileReport>& reports, bool verbose);

}  // namespace pcxhost
