// The in-memory host file object that the other tests stand on: its knobs do what they say.
#include "tests/kit/memory_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "pcxfilter.h"

namespace {

using kit::Bytes;
using kit::HostOp;

// The handle carries its own routines and is also their first argument.
intptr_t Read(kit::MemoryFile& f, uint8_t* buffer, uint32_t size, uint32_t* count) {
    return f.handle()->read(f.handle(), buffer, size, count);
}

TEST(MemoryFile, HandsOverAtMostBytesPerReadAndZeroAtTheEnd) {
    kit::MemoryFile f({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    f.bytesPerRead = 4;
    uint8_t buffer[16];
    // No expected count is 99, so a first read that stored none would show.
    uint32_t count = 99;
    std::vector<uint32_t> counts;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Read(f, buffer, 16, &count), 0);
        counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{4, 4, 2, 0}));
    // The third read put bytes 9 and 10 at the start of the buffer, and the empty fourth read left
    // them there.
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(f.position, 10u);
}

TEST(MemoryFile, FailsTheCallsItIsToldToFail) {
    kit::MemoryFile f(Bytes(10, 0));
    // Two knobs together: failReadAt fails the second read alone, failReadAfter every read past
    // the third. Reads 1 and 3 succeed with one byte each, hence position 2.
    f.failReadAt = 2;
    f.failReadAfter = 3;
    f.failureAnswer = -7;
    uint8_t buffer[1];
    uint32_t count;
    std::vector<intptr_t> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(Read(f, buffer, 1, &count));
    EXPECT_EQ(answers, (std::vector<intptr_t>{0, -7, 0, -7, -7}));
    EXPECT_EQ(f.position, 2u) << "failed reads move nothing";
}

TEST(MemoryFile, AFailedReadStoresACountOnlyWhenToldTo) {
    kit::MemoryFile f(Bytes(10, 0));
    // Zero reads may succeed, so the very first one fails.
    f.failReadAfter = 0;
    uint8_t buffer[1];
    uint32_t count = 55;
    Read(f, buffer, 1, &count);
    EXPECT_EQ(count, 55u);
    f.failedReadCount = 0x12345;
    Read(f, buffer, 1, &count);
    EXPECT_EQ(count, 0x12345u);
}

TEST(MemoryFile, SeeksFromStartPositionAndEndAndRefusesOtherWhence) {
    kit::MemoryFile f(Bytes(100, 0));
    BlockHandle h = f.handle();
    EXPECT_EQ(h->seek(h, SeekStart, 40), 0);
    // 40 - 10 = 30; below, one byte back from the end of 100 gives 99.
    EXPECT_EQ(h->seek(h, SeekCurrent, -10), 0);
    EXPECT_EQ(f.position, 30u);
    EXPECT_EQ(h->seek(h, SeekEnd, -1), 0);
    EXPECT_EQ(f.position, 99u);
    EXPECT_NE(h->seek(h, 7, 0), 0);
    EXPECT_NE(h->seek(h, SeekStart, -1), 0);
    // Still 99 after two refused seeks, so a refusal must not move the position. The log counts
    // refused seeks too: five in all.
    uint32_t where = 0;
    EXPECT_EQ(h->tell(h, &where), 0);
    EXPECT_EQ(where, 99u);
    EXPECT_EQ(f.Ops(), (std::vector<HostOp>{HostOp::Seek, HostOp::Seek, HostOp::Seek, HostOp::Seek,
                                            HostOp::Seek, HostOp::Tell}));
}

TEST(MemoryFile, OpensNamesFromItsMapsThroughItsOwnOpenRoutine) {
    kit::MemoryFile a, b;
    a.paths["x"] = {1};
    b.neighbours["y"] = {2};
    EXPECT_NE(a.handle()->open, b.handle()->open) << "open gets no handle: each file has its own";

    BlockHandle opened = nullptr;
    EXPECT_EQ(a.handle()->open(&opened, SpecPath, "x", 1), 0);
    ASSERT_EQ(a.opened().size(), 1u);
    // The handle given out must lead back to the file object that a keeps in opened().
    EXPECT_EQ(kit::MemoryFile::FromHandle(opened), a.opened()[0].get());
    EXPECT_EQ(a.opened()[0]->bytes, Bytes{1});

    // The braces zero the record, so the single character put in name is followed by a terminator.
    RelativeOpenSpec spec{};
    spec.base = b.handle();
    spec.name[0] = 'y';
    EXPECT_EQ(b.handle()->open(&opened, SpecRelative, &spec, 1), 0);
    EXPECT_EQ(b.log.back().specName, "y");
    EXPECT_EQ(b.log.back().base, b.handle());
    EXPECT_TRUE(a.Calls(HostOp::Open).size() == 1) << "the open went to b alone";

    b.refuseOpen = true;
    EXPECT_NE(b.handle()->open(&opened, SpecRelative, &spec, 1), 0);
    // The base is still b's handle, yet the name is looked up in the maps of the file whose
    // routine is called.
    EXPECT_NE(a.handle()->open(&opened, SpecRelative, &spec, 1), 0) << "a has no neighbour y";
}

TEST(MemoryFile, NotesCallsAfterClose) {
    kit::MemoryFile f(Bytes(4, 0));
    // A non-zero answer must be passed on and still leave the file marked closed.
    f.closeAnswer = 3;
    EXPECT_EQ(f.handle()->close(f.handle()), 3);
    EXPECT_TRUE(f.closed);
    uint32_t where;
    f.handle()->tell(f.handle(), &where);
    // Only the tell counts, not the close itself.
    EXPECT_EQ(f.callsAfterClose, 1);
}

}  // namespace
