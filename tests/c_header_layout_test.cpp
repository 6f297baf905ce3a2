// A C compiler and a C++ compiler must agree on every record of the public header, and C code
// must reach the library by its plain names.
#include <gtest/gtest.h>

#include <cstddef>

#include "pcxfilter.h"
#include "tests/c_header_probe.h"

namespace {

TEST(CHeader, CAndCppSeeTheSameLayouts) {
    // Zeroed first, then filled by code compiled as C; the right-hand sides below are what the C++
    // compiler computes from the same header.
    CHeaderProbe c{};
    CHeaderProbeFill(&c);
    EXPECT_EQ(c.saveBlockSize, sizeof(SaveBlock));
    EXPECT_EQ(c.bitmapInfoSize, sizeof(BitmapInfo));
    EXPECT_EQ(c.idEntrySize, sizeof(VwPcxIdEntry));
    // VwPcxId is the whole array, so a different number of entries would show here even with
    // entries of equal size.
    EXPECT_EQ(c.idTableSize, sizeof(VwPcxId));
    EXPECT_EQ(c.openInfoSize, sizeof(OpenInfo));
    EXPECT_EQ(c.charHandleSize, sizeof(CharHandle));
    // Equal sizes alone would not reveal fields that changed places, hence the offsets.
    EXPECT_EQ(c.charHandleNext, offsetof(CharHandle, next));
    EXPECT_EQ(c.charHandleBlock, offsetof(CharHandle, block));
    EXPECT_EQ(c.procSize, sizeof(PcxProc));
    EXPECT_EQ(c.procFile, offsetof(PcxProc, file));
    EXPECT_EQ(c.procBitmapInfo, offsetof(PcxProc, bitmapInfo));
    EXPECT_EQ(c.procSoRoutines, offsetof(PcxProc, soRoutines));
    EXPECT_EQ(c.procUser1, offsetof(PcxProc, user1));
    EXPECT_EQ(c.procUser2, offsetof(PcxProc, user2));
    EXPECT_EQ(c.procExtensions, offsetof(PcxProc, extensions));
    EXPECT_EQ(c.relativeSpecSize, sizeof(RelativeOpenSpec));
    EXPECT_EQ(c.relativeSpecName, offsetof(RelativeOpenSpec, name));
    EXPECT_EQ(c.blockFileSize, sizeof(BlockFile));
    EXPECT_EQ(c.blockFileOpen, offsetof(BlockFile, open));
}

TEST(CHeader, CCallsReachTheLibrary) {
    CHeaderProbe c{};
    CHeaderProbeFill(&c);
    EXPECT_EQ(c.infoSaveSizeAnswer, 1);
    EXPECT_EQ(c.infoSaveSize, 8);
    // 42 is the first of the three arguments passed, 42, 7 and 8.
    EXPECT_EQ(c.dummyAnswer, 42);
    EXPECT_TRUE(c.tableHasGetInfo);
    EXPECT_EQ(c.firstTypeId, IdPcx);
    // The probe stores 0 when no record could be allocated, so that failure surfaces here too.
    EXPECT_EQ(c.rgbaGranted, static_cast<uint32_t>(ExtRgbaRows));
}

}  // namespace
