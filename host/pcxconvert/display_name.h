// Names and text as this program prints them: a file name in a line of text (names may hold
// any byte but '/' and NUL, and a tab, a newline or a terminal control sequence in one must not
// break a line or a column), and text as a JSON string literal, for any bytes: a file name need
// not be UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pcxhost {

// `name` with '\' as "\\", tab as "\t", newline as "\n", carriage return as "\r" and every
// other control byte as "\xHH"; everything else is kept.
std::string DisplayName(std::string_view name);

// `text` in double quotes. Valid UTF-8 is kept as it is; each byte that is not part of a valid
// UTF-8 sequence becomes \udcXX (XX the byte in hex, the escape by which programs that read
// names as text keep such bytes, and the byte is restored); control characters, '"' and '\'
// are escaped.
std::string JsonString(std::string_view text);

}  // namespace pcxhost
