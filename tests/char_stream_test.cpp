// The buffered character stream over a host file object: the byte read and its refill, tell,
// seek, the little-endian readers, and the stream's behaviour at and past the end of the data.
// Cases that read data run at several host read sizes, since a host may hand over fewer bytes
// than asked.
#include "io/char_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pcxfilter.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/fixture_builder.h"
#include "tests/kit/memory_file.h"

namespace {

using kit::Bytes;
using kit::HostOp;
using kit::kReadAll;

// Bytes that differ from their neighbours and from their position modulo 256.
Bytes Pattern(std::size_t n) {
    // The step of 7 separates neighbours, and i / 256 separates positions 256 apart, since 256 * 7
    // is 0 modulo 256. Byte 0 is 3, byte 256 is 4 and byte 2048 is 11, so a buffer served twice or
    // read from the wrong place shows up as a wrong value.
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 256 + 3);
    return b;
}

// Bytes one refill brings at a host read size.
uint32_t Chunk(uint32_t bytesPerRead) {
    // kReadAll stands for a full buffer. A host read size above CharBufferSize is cut to it,
    // because one refill asks for no more than that.
    return std::min<uint32_t>(bytesPerRead == kReadAll ? uint32_t{CharBufferSize} : bytesPerRead,
                              CharBufferSize);
}

// Owns both ends of a case: the file and the character stream made over it. The destructor's body
// runs before the members are destroyed, so the stream is dropped while its file still exists.
struct Stream {
    kit::MemoryFile file;
    CharHandle* s = nullptr;
    explicit Stream(Bytes bytes, uint32_t bytesPerRead = kReadAll) : file(std::move(bytes)) {
        file.bytesPerRead = bytesPerRead;
        s = VwBlockToChar(file.handle());
    }
    ~Stream() {
        if (s != nullptr) VwCharToBlock(s);
    }
    // The wide signed result keeps the end of the data (-1) apart from a data byte of 0xff (255).
    intptr_t Get() { return VwCharGetByte(s); }
    // Reads n bytes and gives what came.
    std::vector<intptr_t> Get(std::size_t n) {
        // Does not stop at -1: the result has n entries even when the data run out. Many cases
        // call it only to move the position and drop what it gives.
        std::vector<intptr_t> got;
        for (std::size_t i = 0; i < n; ++i) got.push_back(Get());
        return got;
    }
};

// The fields a seek may change, to show that a failed one changed none.
struct Fields {
    int16_t left;
    uint32_t count, base;
    uint8_t* next;
    friend bool operator==(const Fields&, const Fields&) = default;
};
// Takes the pointer next as well as the numbers, so a move within the buffer counts as a change.
// The buffer's contents are not compared.
Fields FieldsOf(const CharHandle* s) {
    return {s->left, s->count, s->base, s->next};
}

// The parameter is the file's bytesPerRead, so a refill may bring far less than a full buffer.
class CharStreamAtReadSize : public ::testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(ReadSizes, CharStreamAtReadSize, ::testing::ValuesIn(kit::kReadSizes),
                         [](const auto& info) { return kit::ReadSizeName(info.param); });

// ---- making and dropping a stream

TEST(CharStream, NewStreamIsEmptyAtPositionZeroAndCallsNothing) {
    Stream st(Pattern(10));
    ASSERT_NE(st.s, nullptr);
    EXPECT_EQ(st.s->left, 0);
    EXPECT_EQ(st.s->count, 0u);
    EXPECT_EQ(st.s->base, 0u);
    EXPECT_EQ(st.s->block, st.file.handle());
    // Asked before the log is checked, so the empty log also shows that telling the position needs
    // no host call.
    EXPECT_EQ(VwCharTell(st.s), 0u);
    EXPECT_TRUE(st.file.log.empty());
}

TEST(CharStream, BlockToCharAnswersNullWhenTheHeapIsExhausted) {
    testheap::Guard heap;
    // Set before the stream is made, so that its allocation is the one refused. The count of live
    // blocks then shows that nothing is left behind.
    testheap::FailAfter(0);
    kit::MemoryFile file;
    EXPECT_EQ(VwBlockToChar(file.handle()), nullptr);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(CharStream, CharToBlockFreesTheStreamAndLeavesTheBlockAlone) {
    testheap::Guard heap;
    kit::MemoryFile file(Pattern(10));
    CharHandle* s = VwBlockToChar(file.handle());
    // Fills the buffer first: the block now stands at 10 while the reader is at 1. The log,
    // cleared next, stays empty, so the block is handed back without a seek to the reader's
    // position.
    VwCharGetByte(s);
    file.ClearLog();
    EXPECT_EQ(VwCharToBlock(s), file.handle());
    EXPECT_TRUE(file.log.empty());
    EXPECT_FALSE(file.closed);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

// ---- reading

TEST_P(CharStreamAtReadSize, ReadsEveryByteInOrderThenMinusOne) {
    const uint32_t chunk = Chunk(GetParam());
    // The lengths lie on both sides of a full buffer, with an empty file, a very short one and one
    // of several buffers.
    for (std::size_t length : {0, 1, 7, 2047, 2048, 2049, 5000}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes bytes = Pattern(length);
        Stream st(bytes, GetParam());
        for (std::size_t i = 0; i < length; ++i) {
            ASSERT_EQ(st.Get(), bytes[i]) << "byte " << i;
            ASSERT_EQ(VwCharTell(st.s), i + 1);
        }
        // Past the end every read answers -1 and the told position grows by one.
        for (uint32_t k = 1; k <= 3; ++k) {
            EXPECT_EQ(st.Get(), -1);
            EXPECT_EQ(VwCharTell(st.s), length + k);
        }
        // Each refill is a tell at base and a read of 2048, never a seek: the block already
        // stands at base. Each read past the end asks again.
        const std::size_t refills = (length + chunk - 1) / chunk + 3;
        // Whole refills are rounded up, and the three reads past the end add one each. For 2049
        // bytes in chunks of 2048 that is 2 + 3 = 5 refills, so 10 host calls.
        ASSERT_EQ(st.file.log.size(), 2 * refills);
        for (std::size_t r = 0; r < refills; ++r) {
            const kit::HostCall& tell = st.file.log[2 * r];
            const kit::HostCall& read = st.file.log[2 * r + 1];
            EXPECT_EQ(tell.op, HostOp::Tell);
            // The position told stops at the end of the data: for 2049 bytes in chunks of 2048 the
            // five tells answer 0, 2048, 2049, 2049, 2049.
            EXPECT_EQ(tell.count, std::min<std::size_t>(r * chunk, length));
            EXPECT_EQ(read.op, HostOp::Read);
            EXPECT_EQ(read.size, static_cast<uint32_t>(CharBufferSize));
        }
    }
}

TEST_P(CharStreamAtReadSize, FirstByteComesFromPositionZeroWhereverTheBlockStood) {
    const Bytes bytes = Pattern(100);
    Stream st(bytes, GetParam());
    // The tell answers 60, which is not the base of 0, so the refill has to seek before it reads.
    st.file.position = 60;
    EXPECT_EQ(st.Get(), bytes[0]);
    ASSERT_GE(st.file.log.size(), 3u);
    EXPECT_EQ(st.file.Ops(), (std::vector<HostOp>{HostOp::Tell, HostOp::Seek, HostOp::Read}));
    EXPECT_EQ(st.file.log[0].count, 60u);
    EXPECT_EQ(st.file.log[1].whence, uint32_t{SeekStart});
    EXPECT_EQ(st.file.log[1].offset, 0);
    for (std::size_t i = 1; i < bytes.size(); ++i) ASSERT_EQ(st.Get(), bytes[i]) << "byte " << i;
}

TEST_P(CharStreamAtReadSize, RefillMovesABlockThatWasMovedBackToBase) {
    const uint32_t chunk = Chunk(GetParam());
    const Bytes bytes = Pattern(5000);
    Stream st(bytes, GetParam());
    st.Get(chunk);            // drains the first buffer
    st.file.position = 4000;  // someone else moved the block
    st.file.ClearLog();
    // A refill that trusted the block's own position would give bytes[4000] here.
    EXPECT_EQ(st.Get(), bytes[chunk]);
    ASSERT_EQ(st.file.Ops(), (std::vector<HostOp>{HostOp::Tell, HostOp::Seek, HostOp::Read}));
    EXPECT_EQ(st.file.log[1].whence, uint32_t{SeekStart});
    EXPECT_EQ(st.file.log[1].offset, static_cast<int32_t>(chunk));
    EXPECT_EQ(st.s->base, chunk);
}

TEST(CharStream, BufferStateAfterTheFirstByteAndAtTheSecondRefill) {
    // The second buffer is partly filled (952 bytes) at 3000, exactly filled at 4096, and followed
    // by a third at 5000.
    for (std::size_t length : {3000, 4096, 5000}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes bytes = Pattern(length);
        Stream st(bytes);
        st.Get();
        EXPECT_EQ(st.s->base, 0u);
        EXPECT_EQ(st.s->count, 2048u);
        EXPECT_EQ(st.s->left, 2047);
        // The position follows from the fields as base + count - left, here 0 + 2048 - 2047 = 1.
        EXPECT_EQ(VwCharTell(st.s), 1u);
        st.Get(2047);
        // Draining the buffer does not refill it: base moves on only with the next read.
        EXPECT_EQ(st.s->left, 0);
        EXPECT_EQ(st.Get(), bytes[2048]);
        EXPECT_EQ(st.s->base, 2048u);
        EXPECT_EQ(st.s->count, std::min<std::size_t>(length - 2048, 2048));
        st.Get(length - 2049);
        EXPECT_EQ(VwCharTell(st.s), length);
        EXPECT_EQ(st.Get(), -1);
    }
}

TEST_P(CharStreamAtReadSize, RefillAnswersTheFirstByteOfTheNewBuffer) {
    const Bytes bytes = Pattern(30);
    Stream st(bytes, GetParam());
    EXPECT_EQ(vxfilbuf(st.s), bytes[0]);
    // The refill itself hands out the first byte, so one byte fewer is left and next already
    // points at the second. With 7 bytes brought in, left is 6.
    EXPECT_EQ(st.s->left, static_cast<int16_t>(st.s->count - 1));
    EXPECT_EQ(st.s->next, st.s->buffer + 1);
    EXPECT_EQ(st.Get(), bytes[1]);

    Stream empty({}, GetParam());
    EXPECT_EQ(vxfilbuf(empty.s), -1);
}

TEST_P(CharStreamAtReadSize, AFailedReadYieldsMinusOneAndLosesNoData) {
    // What a failed read reports is not to be used: a count of 100 taken at its word would serve
    // 100 bytes that never arrived.
    for (std::optional<uint32_t> reported :
         {std::optional<uint32_t>{}, std::optional<uint32_t>{0}, std::optional<uint32_t>{100}}) {
        SCOPED_TRACE(reported ? "failed read reports " + std::to_string(*reported)
                              : "reports none");
        const Bytes bytes = Pattern(50);
        Stream st(bytes, GetParam());
        st.file.failReadAt = 1;
        st.file.failedReadCount = reported;
        EXPECT_EQ(st.Get(), -1);
        EXPECT_EQ(st.s->count, 0u) << "a failed read counts as a read of nothing";
        EXPECT_EQ(st.s->base, 0u);
        EXPECT_EQ(st.Get(), bytes[0]) << "the next refill reads from base again";
    }
}

TEST_P(CharStreamAtReadSize, AFailedTellStillSeeksTheBlockToBase) {
    // At 0 the block already stands at base, yet the seek is still expected, because a failed tell
    // gives no position to rely on. At 33 the first byte would be wrong without it.
    for (uint32_t stood : {0u, 33u}) {
        SCOPED_TRACE("block stood at " + std::to_string(stood));
        const Bytes bytes = Pattern(50);
        Stream st(bytes, GetParam());
        st.file.position = stood;
        st.file.failTellAt = 1;
        EXPECT_EQ(st.Get(), bytes[0]);
        ASSERT_EQ(st.file.Ops(), (std::vector<HostOp>{HostOp::Tell, HostOp::Seek, HostOp::Read}));
        EXPECT_NE(st.file.log[0].answer, 0);
        EXPECT_EQ(st.file.log[1].whence, uint32_t{SeekStart});
        EXPECT_EQ(st.file.log[1].offset, 0);
        for (std::size_t i = 1; i < bytes.size(); ++i) ASSERT_EQ(st.Get(), bytes[i]);
    }
}

TEST_P(CharStreamAtReadSize, PastTheEndLeftStopsAtItsLowestValue) {
    for (std::size_t length : {0, 10}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes bytes = Pattern(length);
        Stream st(bytes, GetParam());
        st.Get(length);
        // 40000 reads are more than the 32768 steps from 0 down to INT16_MIN. If left wrapped
        // round to a positive value, the stream would take it for unread bytes in the buffer.
        for (int i = 0; i < 40000; ++i) ASSERT_EQ(st.Get(), -1) << "read " << i << " past the end";
        EXPECT_EQ(st.s->left, INT16_MIN);
        EXPECT_EQ(st.Get(), -1);
        EXPECT_EQ(st.s->left, INT16_MIN);
        // When data appear after all, they come from base, where the last bytes ended.
        st.file.bytes.push_back(0x42);
        EXPECT_EQ(st.Get(), 0x42);
    }
}

// ---- seeking

TEST_P(CharStreamAtReadSize, SeekLandsOnTheTargetAndCallsTheHostOnlyOutsideTheBuffer) {
    const uint32_t chunk = Chunk(GetParam());
    const Bytes bytes = Pattern(5000);
    // Each case: bytes read first, then the target of a seek from the start.
    const std::vector<std::pair<std::size_t, uint32_t>> cases = {
        {1, 0},
        {1, chunk - 1},
        {1, chunk},
        {1, 2500},
        {chunk + 1, 0},
        {chunk + 1, chunk},
        {chunk + 1, chunk + 1},
        {3, 4999},
        {3, 5000},
        {3, 7000},
    };
    for (const auto& [before, target] : cases) {
        SCOPED_TRACE("read " + std::to_string(before) + ", seek to " + std::to_string(target));
        Stream st(bytes, GetParam());
        st.Get(before);
        // Worked out from the stream's own fields, since the read size decides what the buffer
        // holds. With chunks of 2048, after 2049 bytes the buffer covers 2048 to 4095: a target of
        // 2048 is inside, 0 is not.
        const bool inside = target >= st.s->base && target < st.s->base + st.s->count;
        st.file.ClearLog();
        // A target past the end is accepted too: 7000 in a file of 5000 answers 0, and only the
        // reads that follow give -1.
        EXPECT_EQ(VwCharSeek(st.s, static_cast<int32_t>(target), SeekStart), 0);
        EXPECT_EQ(VwCharTell(st.s), target);
        if (inside) {
            EXPECT_TRUE(st.file.log.empty());
        } else {
            ASSERT_EQ(st.file.Ops(), std::vector<HostOp>{HostOp::Seek});
            EXPECT_EQ(st.file.log[0].whence, uint32_t{SeekStart});
            EXPECT_EQ(st.file.log[0].offset, static_cast<int32_t>(target));
            // With count and left at 0, base alone carries the position, and the next read has to
            // refill from there.
            EXPECT_EQ(st.s->count, 0u);
            EXPECT_EQ(st.s->left, 0);
            EXPECT_EQ(st.s->base, target);
        }
        // Ten reads in a row also cross into the next buffer or past the end: from 4999 one byte
        // comes, then nine times -1.
        for (uint32_t p = target; p < target + 10; ++p)
            ASSERT_EQ(st.Get(), p < bytes.size() ? bytes[p] : -1) << "position " << p;
    }
}

TEST(CharStream, SeekToBaseIsInsideAndSeekJustPastTheBufferIsNot) {
    const Bytes bytes = Pattern(5000);
    Stream st(bytes);
    st.Get(2049);  // second buffer: base 2048, count 2048
    ASSERT_EQ(st.s->base, 2048u);
    st.file.ClearLog();

    EXPECT_EQ(VwCharSeek(st.s, 2048, SeekStart), 0);
    // The whole buffer is unread again, without being fetched anew.
    EXPECT_EQ(st.s->left, 2048);
    EXPECT_EQ(st.s->next, st.s->buffer);
    EXPECT_TRUE(st.file.log.empty());

    // The range is half open: base + count = 2048 + 2048 = 4096 is the first position outside.
    EXPECT_EQ(VwCharSeek(st.s, 4096, SeekStart), 0);
    EXPECT_EQ(st.s->count, 0u);
    EXPECT_EQ(st.s->left, 0);
    EXPECT_EQ(st.s->base, 4096u);
    EXPECT_EQ(st.file.Ops(), std::vector<HostOp>{HostOp::Seek});
    st.file.ClearLog();
    EXPECT_EQ(st.Get(), bytes[4096]);
    EXPECT_EQ(st.file.Ops(), (std::vector<HostOp>{HostOp::Tell, HostOp::Read}))
        << "the block already stands at the target";
}

TEST_P(CharStreamAtReadSize, WhenceOtherThanOneAndTwoCountsFromTheStart) {
    const Bytes bytes = Pattern(3000);
    // The values include a negative one and the largest int16_t. The position is 5 beforehand, so
    // counting from it would land on 2505 instead of 2500.
    for (int16_t whence : {0, 3, 7, -1, 32767}) {
        SCOPED_TRACE("whence " + std::to_string(whence));
        Stream st(bytes, GetParam());
        st.Get(5);
        EXPECT_EQ(VwCharSeek(st.s, 2500, whence), 0);
        EXPECT_EQ(VwCharTell(st.s), 2500u);
        EXPECT_EQ(st.Get(), bytes[2500]);
    }
}

TEST_P(CharStreamAtReadSize, WhenceOneCountsFromThePosition) {
    const Bytes bytes = Pattern(3000);
    Stream st(bytes, GetParam());
    st.Get(5);
    // Counts from the reader's position, not the block's, which has read ahead: 5 + 10 = 15. The
    // byte read there makes it 16, so -6 gives 10, and after one more byte 11 + 2900 = 2911.
    EXPECT_EQ(VwCharSeek(st.s, 10, SeekCurrent), 0);
    EXPECT_EQ(VwCharTell(st.s), 15u);
    EXPECT_EQ(st.Get(), bytes[15]);
    EXPECT_EQ(VwCharSeek(st.s, -6, SeekCurrent), 0);
    EXPECT_EQ(VwCharTell(st.s), 10u);
    EXPECT_EQ(st.Get(), bytes[10]);
    EXPECT_EQ(VwCharSeek(st.s, 2900, SeekCurrent), 0);
    EXPECT_EQ(st.Get(), bytes[2911]);
}

TEST_P(CharStreamAtReadSize, WhenceTwoAsksTheHostForTheEnd) {
    const Bytes bytes = Pattern(3000);
    for (int32_t offset : {0, -1, -769}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        Stream st(bytes, GetParam());
        st.Get(2);
        st.file.ClearLog();
        EXPECT_EQ(VwCharSeek(st.s, offset, SeekEnd), 0);
        const uint32_t target = static_cast<uint32_t>(3000 + offset);
        EXPECT_EQ(VwCharTell(st.s), target);
        // Only the first two calls are pinned: the seek from the end, and the tell that turns it
        // into a position from the start, such as 3000 - 769 = 2231.
        ASSERT_GE(st.file.log.size(), 2u);
        EXPECT_EQ(st.file.log[0].op, HostOp::Seek);
        EXPECT_EQ(st.file.log[0].whence, uint32_t{SeekEnd});
        EXPECT_EQ(st.file.log[0].offset, offset);
        EXPECT_EQ(st.file.log[1].op, HostOp::Tell);
        EXPECT_EQ(st.Get(), offset == 0 ? -1 : bytes[target]);
    }
}

TEST(CharStream, WhenceTwoFailureChangesNothing) {
    struct Case {
        const char* what;
        int failSeekAt, failTellAt;
    };
    // A 0 means that call does not fail. The first refill needed no seek, so the seek under test
    // is number 1.
    for (const Case& c : {Case{"seek fails", 1, 0}, Case{"tell fails", 0, 2}}) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = Pattern(3000);
        Stream st(bytes);
        st.Get(3);  // the refill used tell number 1
        st.file.failSeekAt = c.failSeekAt;
        st.file.failTellAt = c.failTellAt;
        const Fields before = FieldsOf(st.s);
        EXPECT_EQ(VwCharSeek(st.s, 0, SeekEnd), -1);
        EXPECT_EQ(FieldsOf(st.s), before);
        // When only the tell fails, the block has already moved to the end, but the buffer still
        // holds byte 3 and serves it without the host.
        EXPECT_EQ(st.Get(), bytes[3]);
    }
}

TEST_P(CharStreamAtReadSize, AFailedSeekOutsideEmptiesTheBufferAndTheRefillMovesTheBlock) {
    const Bytes bytes = Pattern(5000);
    Stream st(bytes, GetParam());
    st.Get(1);
    st.file.failSeekAt = 1;
    // The low 32 bits of this answer are zero, so an answer narrowed to 32 bits would pass for
    // success.
    st.file.failureAnswer = intptr_t{1} << 40;  // any non-zero answer is a failure
    EXPECT_EQ(VwCharSeek(st.s, 4000, SeekStart), -1);
    EXPECT_EQ(st.s->count, 0u);
    EXPECT_EQ(st.s->left, 0);
    // Unlike a failed seek from the end, this one keeps its target: base is 4000 even though the
    // block never moved, and the next refill makes up the move.
    EXPECT_EQ(st.s->base, 4000u);
    st.file.ClearLog();
    EXPECT_EQ(st.Get(), bytes[4000]);
    ASSERT_EQ(st.file.Ops(), (std::vector<HostOp>{HostOp::Tell, HostOp::Seek, HostOp::Read}));
    EXPECT_EQ(st.file.log[1].offset, 4000);
}

// ---- little-endian numbers

struct NumberCase {
    const char* bytes;  // hex; fewer bytes than the number needs run past the end
    int32_t value;
};

class LittleEndianAtReadSize : public ::testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(ReadSizes, LittleEndianAtReadSize, ::testing::ValuesIn(kit::kReadSizes),
                         [](const auto& info) { return kit::ReadSizeName(info.param); });

TEST_P(LittleEndianAtReadSize, ShortTakesTheLowByteFirstAndFoldsMissingBytesAsMinusOne) {
    // A missing byte is added as -1 times its weight. No bytes give -1 - 256 = -257, and "05"
    // gives 5 - 256 = -251. A lone "ff" gives 255 - 256 = -1, the same as "ff ff", so the value
    // alone does not reveal a short file.
    const NumberCase cases[] = {
        {"34 12", 0x1234}, {"ff 7f", 32767}, {"ff ff", -1}, {"00 80", -32768},
        {"", -257},        {"05", 5 - 256},  {"ff", -1},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("bytes ") + c.bytes);
        Stream st(fixture::FromHex(c.bytes), GetParam());
        // Only file is filled in; the rest of the record stays zero.
        PcxProc proc{};
        proc.file = st.s;
        EXPECT_EQ(fget_short(&proc), c.value);
    }
}

TEST_P(LittleEndianAtReadSize, LongTakesTheLowestByteFirstAndFoldsMissingBytesAsMinusOne) {
    // The same folding over four bytes: none give -1 - 256 - 65536 - 16777216 = -16843009, and "01
    // 02 03" gives 197121 - 16777216 = -16580095.
    const NumberCase cases[] = {
        {"78 56 34 12", 0x12345678}, {"ff ff ff ff", -1}, {"00 00 00 80", INT32_MIN},
        {"ff ff ff 7f", INT32_MAX},  {"", -16843009},     {"01 02 03", -16580095},
        {"01", -16843007},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("bytes ") + c.bytes);
        Stream st(fixture::FromHex(c.bytes), GetParam());
        PcxProc proc{};
        proc.file = st.s;
        EXPECT_EQ(fget_long(&proc), c.value);
    }
}

TEST_P(LittleEndianAtReadSize, NumbersReadOnFromWhereTheLastEnded) {
    Stream st(fixture::FromHex("01 00 02 00 03 00 00 00 04"), GetParam());
    PcxProc proc{};
    proc.file = st.s;
    EXPECT_EQ(fget_short(&proc), 1);
    EXPECT_EQ(fget_short(&proc), 2);
    EXPECT_EQ(fget_long(&proc), 3);
    // The numbers took 2 + 2 + 4 = 8 bytes, so the plain byte read finds the ninth: both kinds of
    // reading share one position.
    EXPECT_EQ(VwCharGetByte(st.s), 4);
    EXPECT_EQ(VwCharTell(st.s), 9u);
}

}  // namespace
