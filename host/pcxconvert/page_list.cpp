/*
 * Parses a comma-separated page selection into inclusive ranges and answers queries by scanning
 * them. The ranges keep the order given, neither sorted nor merged, so overlaps only lengthen the
 * scan. One bad item rejects the whole list.
 */
#include "host/pcxconvert/page_list.h"

#include <charconv>
#include <limits>

namespace pcxhost {
namespace {

constexpr int kLastPage = std::numeric_limits<int>::max();

std::optional<int> PageNumber(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so the end check turns down "3x" and the "2-3" left
    // over from "1-2-3".
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PageList> PageList::Parse(std::string_view text) {
    PageList list;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        std::size_t dash = item.find('-');
        std::optional<int> first = PageNumber(item.substr(0, dash));
        std::optional<int> last = first;
        if (dash != item.npos)
            last = dash + 1 == item.size() ? kLastPage : PageNumber(item.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        list.ranges_.emplace_back(*first, *last);
        // A trailing comma leaves an empty item, which the next round rejects.
        if (comma == text.npos) return list;
        text.remove_prefix(comma + 1);
    }
}

bool PageList::Contains(int page) const {
    if (ranges_.empty()) return true;
    for (auto [first, last] : ranges_)
        if (page >= first && page <= last) return true;
    return false;
}

bool PageList::ListsAfter(int page) const {
    if (ranges_.empty()) return true;
    // For "1,3-5", page 4 gives true and page 5 false.
    for (auto [first, last] : ranges_)
        if (last > page) return true;
    return false;
}

}  // namespace pcxhost
