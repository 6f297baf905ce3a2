// --pages lists: which pages they choose, and which texts are no list.
#include "host/pcxconvert/page_list.h"

#include <gtest/gtest.h>

namespace hosttest {
namespace {

using pcxhost::PageList;

TEST(HostPageList, ChoosesTheListedPages) {
    struct Case {
        const char* text;
        std::vector<int> chosen;  // among pages 1 to 8
    };
    // Pages are asked in rising order, so "7-7,1" yields 1 before 7, and the repeated 2 appears
    // once. The open range "6-" stops at 8 only because the loop does.
    for (const Case& c : {Case{"1", {1}}, Case{"1,3-5", {1, 3, 4, 5}}, Case{"6-", {6, 7, 8}},
                          Case{"2,2", {2}}, Case{"7-7,1", {1, 7}}}) {
        SCOPED_TRACE(c.text);
        std::optional<PageList> list = PageList::Parse(c.text);
        ASSERT_TRUE(list);
        std::vector<int> chosen;
        for (int page = 1; page <= 8; ++page)
            if (list->Contains(page)) chosen.push_back(page);
        EXPECT_EQ(chosen, c.chosen);
    }
}

TEST(HostPageList, TellsWhenNoLaterPageIsWanted) {
    PageList ranges = *PageList::Parse("1,3-5");
    // Page 5 is the last one listed, so 4 still has a successor and 5 has none.
    EXPECT_TRUE(ranges.ListsAfter(4));
    EXPECT_FALSE(ranges.ListsAfter(5));
    EXPECT_TRUE(PageList::Parse("6-")->ListsAfter(30000));
    EXPECT_TRUE(PageList().ListsAfter(30000));  // every page
}

TEST(HostPageList, RefusesWhatIsNoList) {
    // Pages count from 1, a range needs a start and cannot run backwards, and no item between
    // commas may be empty.
    for (const char* text : {"", "0", "-3", "3-1", "1,,2", "a", "1-b", "2.5", ",1", "1,"})
        EXPECT_FALSE(PageList::Parse(text)) << text;
}

}  // namespace
}  // namespace hosttest
