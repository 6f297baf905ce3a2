// What the filter tells about itself: the answers of VwGetInfo, byte for byte, and the
// file-type table VwPcxId.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pcxfilter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays the words end to end, two bytes each, so the three type ids become a 6-byte answer.
Bytes Words(std::initializer_list<uint16_t> words) {
    Bytes out;
    for (uint16_t w : words) {
        uint8_t b[2];
        std::memcpy(b, &w, 2);  // native byte order, as the host reads it
        out.insert(out.end(), b, b + 2);
    }
    return out;
}

Bytes Long(uint32_t value) {
    Bytes out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Includes the terminating NUL, so an 8-character time gives 9 bytes.
Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text) + 1);
}

// One id and its full expected answer; the answer's length also sets how many bytes VwGetInfo may
// change.
struct InfoCase {
    uint16_t id;
    Bytes answer;  // exactly the bytes written
};
void PrintTo(const InfoCase& c, std::ostream* out) {
    *out << "id " << c.id;
}

// The answer buffer sits between guard bytes, so the exact count written shows.
struct GuardedAnswer {
    // The longest expected answer is 12 bytes, so the 32-byte room leaves space to spare, and an
    // overrun lands in the rear guard, still inside the array.
    static constexpr std::size_t kGuard = 16, kRoom = 32;
    std::array<uint8_t, kGuard + kRoom + kGuard> bytes;
    GuardedAnswer() { bytes.fill(0xEE); }
    uint8_t* answer() { return bytes.data() + kGuard; }
    // Takes n as the answer's length from answer(), and also checks the unused part of the room.
    // With n = 2 only bytes 16 and 17 may differ from the fill; with n = 0 none may.
    bool OnlyAnswerTouched(std::size_t n) const {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if ((i < kGuard || i >= kGuard + n) && bytes[i] != 0xEE) return false;
        return true;
    }
};

class GetInfoAnswer : public ::testing::TestWithParam<InfoCase> {};

TEST_P(GetInfoAnswer, WritesExactlyItsBytes) {
    const InfoCase& c = GetParam();
    GuardedAnswer buffer;
    EXPECT_EQ(VwGetInfo(buffer.answer(), c.id, 0), 1);
    EXPECT_EQ(Bytes(buffer.answer(), buffer.answer() + c.answer.size()), c.answer);
    EXPECT_TRUE(buffer.OnlyAnswerTouched(c.answer.size()));
}

TEST_P(GetInfoAnswer, IgnoresTheThirdArgumentAndAnswersTheSameEachTime) {
    const InfoCase& c = GetParam();
    // The values include a negative one and one with a bit set above the low 32. Each pass uses a
    // fresh buffer, so nothing carries over from the pass before.
    for (intptr_t third : {intptr_t{-1}, intptr_t{1} << 40, intptr_t{12345}}) {
        GuardedAnswer buffer;
        EXPECT_EQ(VwGetInfo(buffer.answer(), c.id, third), 1);
        EXPECT_EQ(Bytes(buffer.answer(), buffer.answer() + c.answer.size()), c.answer);
        EXPECT_TRUE(buffer.OnlyAnswerTouched(c.answer.size()));
    }
}

// Each id appears once, which the test names need, since they are built from the id alone and must
// be unique.
INSTANTIATE_TEST_SUITE_P(
    EveryId, GetInfoAnswer,
    ::testing::Values(InfoCase{InfoSaveSize, Words({8})}, InfoCase{InfoWord2, Words({112})},
                      InfoCase{InfoWord3, Words({0})}, InfoCase{InfoWord4, Words({400})},
                      InfoCase{InfoIdTableSize, Words({440})}, InfoCase{InfoTypeCount, Words({3})},
                      InfoCase{InfoTypeIds, Words({IdPcx, IdSnapshot, IdDcx})},
                      InfoCase{InfoBuildDate, Text("Oct 12 1995")},
                      InfoCase{InfoBuildTime, Text("16:59:03")}, InfoCase{InfoWord10, Words({0})},
                      InfoCase{InfoWord11, Words({0})},
                      InfoCase{InfoMarker, Long(VwInfoMarkerValue)}),
    [](const auto& info) { return "Id" + std::to_string(info.param.id); });

// The bytes an answer touches: those that change under either of two fill patterns, so that a
// byte written with the value of one pattern still shows under the other.
std::vector<std::size_t> TouchedBytes(uint16_t id) {
    // These are positions in the whole 64-byte array, where the answer starts at 16, so a write
    // before the buffer's start is listed too.
    std::vector<std::size_t> touched;
    std::array<uint8_t, 64> a, b;
    a.fill(0xEE);
    b.fill(0x11);
    VwGetInfo(a.data() + 16, id, 0);
    VwGetInfo(b.data() + 16, id, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0xEE || b[i] != 0x11) touched.push_back(i);
    return touched;
}

TEST(GetInfo, EachAnswerWritesItsCountOfBytesFromTheBufferStart) {
    // Indexed by id - 1. Id 7 writes three 2-byte type ids, hence 6, and its expected positions
    // are 16 to 21.
    const std::size_t counts[] = {2, 2, 2, 2, 2, 2, 6, 12, 9, 2, 2, 4};  // ids 1 to 12
    for (uint16_t id = 1; id <= 12; ++id) {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < counts[id - 1]; ++i) expected.push_back(16 + i);
        EXPECT_EQ(TouchedBytes(id), expected) << "id " << id;
    }
}

TEST(GetInfo, IdsWithoutAnAnswerReturnZeroAndWriteNothing) {
    // 0 and 13 lie just outside the answered range 1 to 12, and 0x8001 is id 1 with the top bit
    // set, which must not be taken for id 1.
    for (uint16_t id : {0, 13, 14, 65, 256, 0x8001, 0xFFFF}) {
        GuardedAnswer buffer;
        EXPECT_EQ(VwGetInfo(buffer.answer(), id, 0), 0) << "id " << id;
        EXPECT_TRUE(buffer.OnlyAnswerTouched(0)) << "id " << id;
    }
}

TEST(GetInfo, DescribesTheFileTypeTable) {
    // The variables have exactly the size of the answers written into them: 2 bytes, 2 bytes and 6
    // bytes.
    uint16_t size = 0, used = 0, ids[3] = {};
    VwGetInfo(&size, InfoIdTableSize, 0);
    VwGetInfo(&used, InfoTypeCount, 0);
    VwGetInfo(ids, InfoTypeIds, 0);
    // The size is the table's length in bytes, not its number of entries.
    EXPECT_EQ(size, sizeof(VwPcxId));
    ASSERT_EQ(used, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ids[i], VwPcxId[i].id);
}

TEST(PcxIdTable, HoldsExactlyTheThreeTypesThenZeros) {
    // The table is ten entries of 44 bytes. Three are filled in below, so bytes 132 to 439 must be
    // zero.
    std::array<uint8_t, 440> expected{};
    // An entry holds the id in bytes 0 and 1, the value 4 in byte 2, and the name from byte 3 on.
    // The second entry's name thus starts at byte 47 of the table.
    auto entry = [&](int n, uint16_t id, const char* name) {
        uint8_t* e = expected.data() + 44 * n;
        std::memcpy(e, &id, 2);
        e[2] = 4;
        std::memcpy(e + 3, name, std::strlen(name));  // the rest stays NUL
    };
    entry(0, IdPcx, "PCX");
    entry(1, IdSnapshot, "Ami Pro Snapshot");
    entry(2, IdDcx, "DCX");
    std::array<uint8_t, 440> actual;
    // Copied as raw bytes, so the comparison covers every byte of the entries, including those
    // after each name.
    std::memcpy(actual.data(), VwPcxId, sizeof actual);
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "entry " << i / 44 << ", byte " << i % 44;
}

}  // namespace
