// The DCX page table's one reader and its two answers: an entry as far as it has arrived (a
// file still arriving) and an entry as the filter's set-up reads it (bytes past the end of the
// file as 0xFF).
#include "host/kit/dcx_page_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

pcxhost::ByteSource Over(const fixture::Bytes& bytes) {
    return pcxhost::SourceOver(bytes);
}

// The identifying number, pages at 16 and 300, the closing 0.
const fixture::Bytes kTable =
    fixture::FromHex("b1 68 de 3a  10 00 00 00  2c 01 00 00  00 00 00 00");

TEST(DcxPageTable, AWholeTableGivesTheSameEntriesBothWays) {
    const pcxhost::ByteSource source = Over(kTable);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(pcxhost::DcxPageOffset(source, index));
        EXPECT_EQ(*pcxhost::DcxPageOffset(source, index), pcxhost::DcxTableEntry(source, index));
    }
    EXPECT_EQ(pcxhost::DcxTableEntry(source, 0), 16u);
    EXPECT_EQ(pcxhost::DcxTableEntry(source, 1), 300u);
    EXPECT_EQ(pcxhost::DcxTableEntry(source, 2), 0u);
    EXPECT_EQ(pcxhost::DcxPageCount(kTable), 2);
}

TEST(DcxPageTable, AnEntryCutShortHasNotArrivedAndReadsAsTheFilterReadsIt) {
    const fixture::Bytes cut(kTable.begin(), kTable.begin() + 10);  // entry 1 half there
    const pcxhost::ByteSource source = Over(cut);
    EXPECT_EQ(pcxhost::DcxPageOffset(source, 0), 16u);
    EXPECT_EQ(pcxhost::DcxPageOffset(source, 1), std::nullopt);
    EXPECT_EQ(pcxhost::DcxTableEntry(source, 1), 0xFFFF012Cu);
    EXPECT_EQ(pcxhost::DcxTableEntry(source, 2), 0xFFFFFFFFu);  // a page the filter will look for
    EXPECT_EQ(pcxhost::DcxPageCount(cut), std::nullopt);
    EXPECT_EQ(pcxhost::DcxEntryEnd(1), 12u);
}

}  // namespace
}  // namespace hosttest
