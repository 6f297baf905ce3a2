// The in-memory file object as the filter uses it: through its operation slots, while bytes
// are still arriving.
#include "host/kit/memory_block_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace hosttest {
namespace {

using pcxhost::MemoryBlockFile;

// The characters as bytes, without a terminating zero.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Reads through the handle's slot and answers only the bytes counted. The count starts at 99 so
// that a read that leaves it unset is noticed, and the status must be 0 even at the end of the
// data.
std::string Read(BlockHandle handle, uint32_t size) {
    std::vector<uint8_t> buffer(size);
    uint32_t count = 99;
    EXPECT_EQ(handle->read(handle, buffer.data(), size, &count), 0);
    return std::string(buffer.begin(), buffer.begin() + count);
}

uint32_t Tell(BlockHandle handle) {
    uint32_t at = 0;
    EXPECT_EQ(handle->tell(handle, &at), 0);
    return at;
}

TEST(MemoryBlockFileTest, ReadsAnswerEndOfDataPastTheBytesHeldUntilMoreArrive) {
    MemoryBlockFile file(Bytes("abc"));
    BlockHandle h = file.handle();
    EXPECT_EQ(&MemoryBlockFile::FromHandle(h), &file);
    EXPECT_EQ(Read(h, 2), "ab");
    EXPECT_EQ(Read(h, 5), "c");
    EXPECT_EQ(Read(h, 5), "");
    EXPECT_EQ(Tell(h), 3u);
    EXPECT_EQ(file.furthestAsked(), 8u);  // the last read asked for bytes 3 to 7

    // Bytes that arrive after a read came back empty are still read: the position stayed at 3, so
    // the next read gives "de" and ends at 5.
    const uint8_t more[] = {'d', 'e'};
    file.Append(more, sizeof more);
    EXPECT_EQ(Read(h, 5), "de");
    EXPECT_EQ(file.bytes(), Bytes("abcde"));
    EXPECT_EQ(file.position(), 5u);
}

TEST(MemoryBlockFileTest, SeeksFromTheStartTheCurrentPositionAndTheEnd) {
    struct Case {
        uint32_t whence;
        int32_t offset;
        // What the seek slot returns: 0 when it moved, 1 when it refused.
        intptr_t answer;
        uint32_t at;
    };
    const Case cases[] = {
        {SeekStart, 4, 0, 4},
        {SeekStart, 100, 0, 100},  // past the end: reads give nothing
        {SeekCurrent, -1, 0, 1},
        {SeekCurrent, -3, 1, 2},  // before the start is refused
        {SeekEnd, -2, 0, 4},
        {SeekEnd, 0, 0, 6},
        {7, 0, 1, 2},  // an unknown whence is refused and the position stays
    };
    // Each case starts from position 2 of six bytes: -1 from there gives 1, -3 would give -1 and
    // is refused, and -2 from the end gives 4.
    for (const Case& c : cases) {
        MemoryBlockFile file(Bytes("abcdef"));
        BlockHandle h = file.handle();
        ASSERT_EQ(h->seek(h, SeekStart, 2), 0);
        EXPECT_EQ(h->seek(h, c.whence, c.offset), c.answer) << c.whence << " " << c.offset;
        EXPECT_EQ(Tell(h), c.at) << c.whence << " " << c.offset;
    }
}

TEST(MemoryBlockFileTest, PeekLeavesThePositionAndCloseLeavesTheObjectToItsOwner) {
    MemoryBlockFile file(Bytes("abcdef"));
    BlockHandle h = file.handle();
    uint8_t buffer[8] = {};
    // Eight bytes are asked for from offset 4 and only two are held, so two are copied. An offset
    // past the end, 9 below, copies none.
    EXPECT_EQ(file.Peek(buffer, 8, 4), 2u);
    EXPECT_EQ(std::memcmp(buffer, "ef", 2), 0);
    EXPECT_EQ(file.Peek(buffer, 8, 9), 0u);
    EXPECT_EQ(Tell(h), 0u);
    EXPECT_EQ(h->close(h), 0);
    EXPECT_EQ(Read(h, 3), "abc");  // still usable: the close freed nothing
}

TEST(MemoryBlockFileTest, ForgetsOnlyALargeShareAndFailsReadsOfWhatItGaveBack) {
    std::vector<uint8_t> bytes(200 * 1024);
    // The pattern repeats every 256 bytes and neighbours differ, so a read that is off by a little
    // shows. 150 * 1024 is a multiple of 256, so the two bytes expected below are 3 * 7 = 21 and
    // 28.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    MemoryBlockFile file(bytes);
    BlockHandle h = file.handle();
    EXPECT_FALSE(file.Forget(1000));  // too little to be worth a copy
    // Of 200 KiB the first 150 go and 50 stay in memory, yet size() still counts all 200.
    EXPECT_TRUE(file.Forget(150 * 1024));
    EXPECT_EQ(file.forgotten(), 150u * 1024);
    EXPECT_EQ(file.size(), bytes.size());
    EXPECT_EQ(file.bytes().size(), 50u * 1024);

    // Offsets keep counting from the original start of the file, so this is the fourth byte still
    // held.
    ASSERT_EQ(h->seek(h, SeekStart, 150 * 1024 + 3), 0);
    const std::string expected{char(bytes[150 * 1024 + 3]), char(bytes[150 * 1024 + 4])};
    EXPECT_EQ(Read(h, 2), expected);
    // The end is that of the whole file, so one before it is 204799, not a place within the 50 KiB
    // kept.
    ASSERT_EQ(h->seek(h, SeekEnd, -1), 0);
    EXPECT_EQ(Tell(h), bytes.size() - 1);
    uint8_t byte = 0;
    EXPECT_EQ(file.Peek(&byte, 1, 10), 0u);
    // Seeking into the forgotten part works; it is the read that fails. It returns an error with a
    // count of 0, unlike a read at the end of the data, which returns 0, so the two cannot be
    // confused.
    ASSERT_EQ(h->seek(h, SeekStart, 10), 0);
    uint32_t count = 99;
    EXPECT_NE(h->read(h, &byte, 1, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST(MemoryBlockFileTest, RefusesToOpenOtherFiles) {
    MemoryBlockFile file(Bytes("abc"));
    BlockHandle h = file.handle();
    // Both ways of naming a file are tried, relative to this open one and by path. Each must fail
    // and leave the handle null.
    RelativeOpenSpec request{};
    request.base = h;
    std::strcpy(request.name, "neighbour.pcx");
    BlockHandle opened = nullptr;
    EXPECT_NE(h->open(&opened, SpecRelative, &request, 1), 0);
    EXPECT_NE(h->open(&opened, SpecPath, "neighbour.pcx", 1), 0);
    EXPECT_EQ(opened, nullptr);
}

}  // namespace
}  // namespace hosttest
