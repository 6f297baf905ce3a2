// Text as a JSON string literal, for any bytes: a file name need not be UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pcxhost {

// `text` in double quotes. Valid UTF-8 is kept as it is; each byte that is not part of a valid
// UTF-8 sequence becomes \udcXX (XX the byte in hex, the escape by which programs that read
// names as text keep such bytes, and the byte is restored); control characters, '"' and '\'
// are escaped.
std::string JsonString(std::string_view text);

}  // namespace pcxhost
