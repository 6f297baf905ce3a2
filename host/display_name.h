// A file name as it is shown in a line of text: names may hold any byte but '/' and NUL, and a
// tab, a newline or a terminal control sequence in one must not break a line or a column.
#pragma once

#include <string>
#include <string_view>

namespace pcxhost {

// `name` with '\' as "\\", tab as "\t", newline as "\n", carriage return as "\r" and every
// other control byte as "\xHH"; everything else is kept.
std::string DisplayName(std::string_view name);

}  // namespace pcxhost
