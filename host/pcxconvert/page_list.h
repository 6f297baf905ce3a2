// The pages chosen with --pages: numbers from 1 and ranges, "1,3-5", "2-" for page 2 onwards.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pcxhost {

class PageList {
  public:
    // Every page.
    PageList() = default;
    // Nothing for a list that is not one.
    static std::optional<PageList> Parse(std::string_view text);

    bool Contains(int page) const;
    // Whether some page after `page` is listed: reading can stop when none is.
    bool ListsAfter(int page) const;

  private:
    std::vector<std::pair<int, int>> ranges_;  // inclusive; empty means every page
};

}  // namespace pcxhost
