// The exported calls over a host file object: read, seek, tell, close and open (by path, then by
// bare name next to the file), and streams over further files opened through a stream.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "io/char_stream.h"
#include "pcxfilter.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/memory_file.h"

namespace {

using kit::Bytes;
using kit::HostOp;

// Byte i holds i modulo 256, so that a byte read tells which position it came from: the byte at
// position 10 is 10.
Bytes Ramp(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// ---- VwBlockRead

struct ReadCase {
    // Serves both as the suffix of the test's name and as the text printed on a failure.
    const char* what;
    uint16_t size;
    bool fails;
    // Nothing means that the host's failing read gives no count; the case for that expects 0 to be
    // stored.
    std::optional<uint32_t> failedCount;  // what the failing read reports
    intptr_t result;
    uint16_t count;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.what;
}

// The parameterised cases are registered as Cases/BlockRead, which keeps them apart from the plain
// BlockRead test further down.
class BlockRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BlockRead, PassesTheSizeOnAndStoresTheLowSixteenBitsOfTheCount) {
    const ReadCase& c = GetParam();
    kit::MemoryFile file(Ramp(100));
    // Starting at 10 and not at 0 shows that the read goes on from the file's position.
    file.position = 10;
    // Calls are counted from 1, so this makes the first read fail.
    if (c.fails) file.failReadAt = 1;
    file.failedReadCount = c.failedCount;
    uint8_t buffer[64];
    // The filler 0xEE (238) lies outside the expected bytes, which run from 10 to at most 73, so a
    // byte that was not delivered cannot pass for one that was.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // No case expects 0xBEEF, so a count left unwritten is noticed, also after a failed read.
    uint16_t count = 0xBEEF;
    EXPECT_EQ(VwBlockRead(file.handle(), buffer, c.size, &count), c.result);
    EXPECT_EQ(count, c.count);
    // Holds for SizeZero as well: a request for no bytes still reaches the host once. The assert
    // also guards log[0] below.
    ASSERT_EQ(file.Count(HostOp::Read), 1);
    EXPECT_EQ(file.log[0].size, c.size) << "the size goes on unchanged";
    if (!c.fails) {
        // With AllAsked the last byte compared is buffer[63], which must be 73. After a failure
        // the buffer's contents are left open.
        for (uint16_t i = 0; i < c.count; ++i) EXPECT_EQ(buffer[i], 10 + i);
    }
}

// Sizes must not exceed the 64 bytes of the test's buffer. FailedWithACount shows the cut to
// sixteen bits: 0x12345 loses its top digit and is stored as 0x2345, while the result is still -1.
INSTANTIATE_TEST_SUITE_P(Cases, BlockRead,
                         ::testing::Values(ReadCase{"Some", 20, false, {}, 0, 20},
                                           ReadCase{"SizeZero", 0, false, {}, 0, 0},
                                           ReadCase{"AllAsked", 64, false, {}, 0, 64},
                                           ReadCase{"FailedWithACount", 20, true, 0x12345, -1,
                                                    0x2345},
                                           ReadCase{"FailedWithCountZero", 20, true, 0, -1, 0},
                                           ReadCase{"FailedWithoutACount", 20, true, {}, -1, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// From position 90 of 100 a request for 64 gets the 10 bytes left, with result 0. The next one
// gets 0 bytes, again with result 0, so a caller tells the end by the count and not by the result.
TEST(BlockRead, CountsTheBytesLeftAtTheEnd) {
    kit::MemoryFile file(Ramp(100));
    file.position = 90;
    uint8_t buffer[64];
    uint16_t count = 0;
    EXPECT_EQ(VwBlockRead(file.handle(), buffer, 64, &count), 0);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(VwBlockRead(file.handle(), buffer, 64, &count), 0);
    EXPECT_EQ(count, 0) << "the end of the data is no error";
}

// ---- VwBlockSeek, VwBlockTell, VwBlockClose

TEST(BlockSeek, PassesWhenceBeforeTheOffsetAndWhenceUnchanged) {
    struct Case {
        int32_t offset;
        uint16_t whence;
    };
    // 7 and 0xFFFF go through like the ordinary values, as the call does not judge whence. 0xFFFF
    // must arrive as 65535; widened with its sign it would be -1.
    for (const Case& c : {Case{10, 0}, Case{-3, 2}, Case{5, 1}, Case{7, 7}, Case{-1, 0xFFFF}}) {
        // A new file for each case, so that log[0] is the seek just made.
        kit::MemoryFile file(Ramp(100));
        VwBlockSeek(file.handle(), c.offset, c.whence);
        ASSERT_EQ(file.Count(HostOp::Seek), 1);
        EXPECT_EQ(file.log[0].whence, c.whence) << "widened without sign";
        EXPECT_EQ(file.log[0].offset, c.offset);
    }
}

TEST(BlockSeek, AnswersZeroOrMinusOne) {
    kit::MemoryFile file(Ramp(100));
    EXPECT_EQ(VwBlockSeek(file.handle(), 40, SeekStart), 0);
    EXPECT_EQ(file.position, 40u);
    // The seek above was the first, so the next one fails.
    file.failSeekAt = 2;
    // 77 is neither 0 nor -1, which shows that the host's own failure value is replaced and not
    // passed on.
    file.failureAnswer = 77;
    EXPECT_EQ(VwBlockSeek(file.handle(), 50, SeekStart), -1);
}

TEST(BlockTell, AnswersThePositionOrAllBitsSet) {
    kit::MemoryFile file(Ramp(100));
    // Past the 100 bytes of data on purpose: tell reports the position as the host gives it and
    // does not hold it to the file's size.
    file.position = 1234;
    EXPECT_EQ(VwBlockTell(file.handle()), 1234u);
    file.failTellAt = 2;
    EXPECT_EQ(VwBlockTell(file.handle()), 0xFFFFFFFFu);
}

// The host's answer is dropped, whether 0, 1 or -1. The log must hold the single close, so no
// other host call goes with it.
TEST(BlockClose, ClosesAndAnswersZeroWhateverTheHostSays) {
    for (intptr_t answer : {intptr_t{0}, intptr_t{1}, intptr_t{-1}}) {
        kit::MemoryFile file;
        file.closeAnswer = answer;
        EXPECT_EQ(VwBlockClose(file.handle()), 0);
        EXPECT_EQ(file.Ops(), std::vector<HostOp>{HostOp::Close});
    }
}

// ---- VwBlockOpen

struct OpenCall {
    // SpecPath for an open by path, SpecRelative for one by bare name next to the file.
    uintptr_t kind;
    std::string name;
};

struct OpenCase {
    const char* what;
    std::string name;
    std::vector<std::string> paths;       // names the host opens by path
    std::vector<std::string> neighbours;  // bare names the host finds next to the file
    // Both the number and the order matter: an open too many fails the test just as a missing one
    // does.
    std::vector<OpenCall> calls;          // the opens expected, in order
    bool opens;
};
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.what;
}

class BlockOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(BlockOpen, TriesThePathThenTheBareNameNextToTheFile) {
    const OpenCase& c = GetParam();
    kit::MemoryFile file;
    // The contents play no part in this test; only the names decide which open succeeds.
    for (const std::string& p : c.paths) file.paths[p] = Bytes{1, 2, 3};
    for (const std::string& n : c.neighbours) file.neighbours[n] = Bytes{4, 5};

    BlockHandle opened = VwBlockOpen(file.handle(), c.name.c_str(), 0);

    const std::vector<kit::HostCall> calls = file.Calls(HostOp::Open);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(calls.size(), c.calls.size());
    EXPECT_EQ(file.log.size(), calls.size()) << "open is the only host call";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].specKind, c.calls[i].kind) << "open " << i;
        EXPECT_EQ(calls[i].specName, c.calls[i].name) << "open " << i;
        // Both kinds of open must carry 1 here, although the mode passed above is 0.
        EXPECT_EQ(calls[i].fourth, 1u) << "open " << i;
        // Only a relative open has a base to compare: it must be the handle the caller passed in,
        // since the name is looked up next to that file.
        if (calls[i].specKind == SpecRelative) {
            EXPECT_EQ(calls[i].base, file.handle());
        }
    }
    // A failed call must answer the failure value and also leave no file open behind it.
    if (!c.opens) {
        EXPECT_EQ(opened, VwBlockOpenFailed);
        EXPECT_TRUE(file.opened().empty());
        return;
    }
    ASSERT_EQ(file.opened().size(), 1u);
    EXPECT_EQ(opened, file.opened()[0]->handle());
}

// The longest bare name that is still tried next to the file, and the first length that is not.
const std::string kLong255(255, 'n');
const std::string kLong256(256, 'n');

// The bare name starts after the last slash, backslash or colon, whichever comes last:
// "a\\b/c:d\\pic" is first tried whole, then as "pic". PathFirst offers a neighbour too, yet
// expects one open, as a path that works ends the search. The limit of 255 applies to the bare
// name alone, so LongPathWithShortBareName, with 600 characters before its slash, still gets its
// second try. The case names become test names and so must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Names, BlockOpen,
    ::testing::Values(OpenCase{"EmptyNameCallsNothing", "", {""}, {""}, {}, false},
                      OpenCase{"PathFirst",
                               "dir/pic.pcx",
                               {"dir/pic.pcx"},
                               {"pic.pcx"},
                               {{SpecPath, "dir/pic.pcx"}},
                               true},
                      OpenCase{"AfterSlash",
                               "dir/sub/pic.pcx",
                               {},
                               {"pic.pcx"},
                               {{SpecPath, "dir/sub/pic.pcx"}, {SpecRelative, "pic.pcx"}},
                               true},
                      OpenCase{"AfterBackslash",
                               "C:\\dir\\pic.pcx",
                               {},
                               {"pic.pcx"},
                               {{SpecPath, "C:\\dir\\pic.pcx"}, {SpecRelative, "pic.pcx"}},
                               true},
                      OpenCase{"AfterColon",
                               "disk:pic.pcx",
                               {},
                               {"pic.pcx"},
                               {{SpecPath, "disk:pic.pcx"}, {SpecRelative, "pic.pcx"}},
                               true},
                      OpenCase{"LastOfMixedSeparators",
                               "a\\b/c:d\\pic",
                               {},
                               {"pic"},
                               {{SpecPath, "a\\b/c:d\\pic"}, {SpecRelative, "pic"}},
                               true},
                      OpenCase{"ColonAfterSlash",
                               "a/b:pic",
                               {},
                               {"pic"},
                               {{SpecPath, "a/b:pic"}, {SpecRelative, "pic"}},
                               true},
                      OpenCase{"SlashAfterBackslash",
                               "a\\b/pic",
                               {},
                               {"pic"},
                               {{SpecPath, "a\\b/pic"}, {SpecRelative, "pic"}},
                               true},
                      OpenCase{"OnlySeparatorFirst",
                               "/pic.pcx",
                               {},
                               {"pic.pcx"},
                               {{SpecPath, "/pic.pcx"}, {SpecRelative, "pic.pcx"}},
                               true},
                      OpenCase{"NoSeparatorRetriedWhole",
                               "pic.pcx",
                               {},
                               {"pic.pcx"},
                               {{SpecPath, "pic.pcx"}, {SpecRelative, "pic.pcx"}},
                               true},
                      OpenCase{"EndingInASeparatorGivesAnEmptyBareName",
                               "dir/",
                               {},
                               {""},
                               {{SpecPath, "dir/"}, {SpecRelative, ""}},
                               true},
                      OpenCase{"BothFail",
                               "dir/pic.pcx",
                               {},
                               {},
                               {{SpecPath, "dir/pic.pcx"}, {SpecRelative, "pic.pcx"}},
                               false},
                      OpenCase{"BareNameOf255Fits",
                               "dir/" + kLong255,
                               {},
                               {kLong255},
                               {{SpecPath, "dir/" + kLong255}, {SpecRelative, kLong255}},
                               true},
                      OpenCase{"BareNameOf256IsNotTriedRelative",
                               "dir/" + kLong256,
                               {},
                               {kLong256},
                               {{SpecPath, "dir/" + kLong256}},
                               false},
                      OpenCase{"LongPathWithShortBareName",
                               std::string(600, 'd') + "/pic",
                               {},
                               {"pic"},
                               {{SpecPath, std::string(600, 'd') + "/pic"}, {SpecRelative, "pic"}},
                               true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(BlockOpen, IgnoresTheMode) {
    for (uint16_t mode : {0, 1, 0xFFFF}) {
        kit::MemoryFile file;
        // Only the neighbour exists, so success means that the second try was made, whatever the
        // mode.
        file.neighbours["pic"] = Bytes{9};
        EXPECT_NE(VwBlockOpen(file.handle(), "x/pic", mode), VwBlockOpenFailed);
    }
}

TEST(BlockOpen, AnyNonZeroHostAnswerIsAFailure) {
    kit::MemoryFile file;
    file.refuseOpen = true;
    // The low 32 bits of this value are zero, so an answer cut to 32 bits would look like success.
    file.failureAnswer = intptr_t{1} << 33;
    EXPECT_EQ(VwBlockOpen(file.handle(), "x/pic", 0), VwBlockOpenFailed);
    // Two opens: the refusal of the path still leads to the try by bare name, and only then does
    // the call give up.
    EXPECT_EQ(file.Count(HostOp::Open), 2);
}

// ---- VwCharBlockOpen, VwCharBlockClose

struct StreamOver {
    kit::MemoryFile file;
    CharHandle* s;
    // The stream is made in the body, once the file it reads from has been built.
    explicit StreamOver(Bytes bytes) : file(std::move(bytes)) { s = VwBlockToChar(file.handle()); }
    // Runs before the members are destroyed, so the file is still there while the stream is given
    // up.
    ~StreamOver() { VwCharToBlock(s); }
};

TEST(CharBlockOpen, GivesAFreshStreamOverTheNeighbour) {
    // Declared before the base stream, so that the stream is both allocated and released while the
    // guard stands. That is why one live block is expected at the end.
    testheap::Guard heap;
    StreamOver base(Ramp(10));
    base.file.neighbours["next.pcx"] = Bytes{0x51, 0x52, 0x53};
    // The full path is not among the names the host opens, so the file is found as next.pcx beside
    // the base.
    CharHandle* s = VwCharBlockOpen(base.s, "dir/next.pcx", 0);
    ASSERT_NE(s, VwCharBlockOpenFailed);
    ASSERT_EQ(base.file.opened().size(), 1u);
    kit::MemoryFile& next = *base.file.opened()[0];
    EXPECT_EQ(s->block, next.handle());
    // The new stream takes over no counters from the base. Its first bytes are the neighbour's
    // 0x51 and 0x52, where the base's data would give 0 and 1.
    EXPECT_EQ(s->left, 0);
    EXPECT_EQ(s->count, 0u);
    EXPECT_EQ(s->base, 0u);
    EXPECT_EQ(VwCharGetByte(s), 0x51);
    EXPECT_EQ(VwCharGetByte(s), 0x52);

    // One call closes the host file, once, and frees the stream's memory; the base file must stay
    // open.
    EXPECT_EQ(VwCharBlockClose(s), 0);
    EXPECT_TRUE(next.closed);
    EXPECT_EQ(next.Count(HostOp::Close), 1);
    EXPECT_EQ(testheap::LiveBlocks(), 1) << "only the base stream is left";
    EXPECT_FALSE(base.file.closed);
}

TEST(CharBlockOpen, WhenTheFileCannotBeOpenedAllocatesNothing) {
    testheap::Guard heap;
    StreamOver base(Ramp(10));
    base.file.refuseOpen = true;
    // Taken after the base stream has made its own allocation, so that only the call under test
    // can change it.
    const int before = testheap::Allocations();
    EXPECT_EQ(VwCharBlockOpen(base.s, "next.pcx", 0), VwCharBlockOpenFailed);
    EXPECT_EQ(testheap::Allocations(), before);
    EXPECT_EQ(base.file.Count(HostOp::Open), 2);
}

TEST(CharBlockOpen, WithoutMemoryClosesTheBlockItOpenedAndLeaksNothing) {
    testheap::Guard heap;
    StreamOver base(Ramp(10));
    base.file.paths["next.pcx"] = Bytes{1};
    // Set after the base stream exists, so that the allocation to fail is the new stream's.
    testheap::FailAfter(0);
    EXPECT_EQ(VwCharBlockOpen(base.s, "next.pcx", 0), VwCharBlockOpenFailed);
    // The file was opened before memory ran out, so the call still owns it and must close it,
    // exactly once, before answering failure.
    ASSERT_EQ(base.file.opened().size(), 1u);
    EXPECT_TRUE(base.file.opened()[0]->closed);
    EXPECT_EQ(base.file.opened()[0]->Count(HostOp::Close), 1);
    EXPECT_EQ(testheap::LiveBlocks(), 1) << "only the base stream is left";
}

}  // namespace
