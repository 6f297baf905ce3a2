/*
 * Escapes arbitrary bytes for two readers, a person at a terminal and a JSON parser. DisplayName
 * looks at single bytes and lets those from 0x80 up through unchecked, while JsonString first
 * measures a UTF-8 sequence and escapes what does not form one. Neither fails on malformed input.
 */
#include "host/pcxconvert/display_name.h"

#include <cstdint>
#include <cstdio>

namespace pcxhost {

std::string DisplayName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (char c : name) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                // Doubled, so that a backslash and a t in a name cannot be confused with a tab.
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
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none
// (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF, cut sequences).
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    // The text must not be empty. The lead bytes 0xC0 and 0xC1 could only begin overlong forms,
    // and those from 0xF5 up only values past U+10FFFF.
    const uint8_t lead = byte(0);
    std::size_t length;
    uint32_t lowest;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    // The mask keeps the lead's value bits: 0x0F for length 3. E2 82 AC gives 2, then 0x82, then
    // 0x20AC.
    uint32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(i) & 0x3F);
    }
    // E0 80 80 has a valid shape but gives 0, below 0x800, and ED A0 80 gives the surrogate
    // 0xD800.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

void AppendEscape(std::string& out, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
    out += escaped;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            AppendEscape(out, 0xDC00 | c);
            text.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            out += text.substr(0, length);
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
        text.remove_prefix(length);
    }
    return out + "\"";
}

}  // namespace pcxhost
