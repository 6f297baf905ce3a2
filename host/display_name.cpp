/*
 * Copies the name byte by byte, swapping control bytes for escapes; doubling the backslash keeps a
 * real tab distinct from a backslash followed by a t.
 */
#include "display_name.h"

#include <cstdio>

namespace pcxhost {

std::string DisplayName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (char c : name) {
        // Unsigned, since where char is signed, bytes from 0x80 up would test as below 0x20 and
        // UTF-8 names would be escaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                shown += "\\\\";
                break;
            case '\t':
                shown += "\\t";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\r':
                shown += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    shown += escaped;
                } else {
                    shown += c;
                }
        }
    }
    return shown;
}

}  // namespace pcxhost
