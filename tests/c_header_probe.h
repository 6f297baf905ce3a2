/* What a C translation unit sees of the public header: its layouts and a few calls made from C.
   Shared by c_header_test.c, which fills it, and the C++ test that compares it. */
#ifndef PCXFILTER_C_HEADER_PROBE_H
#define PCXFILTER_C_HEADER_PROBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CHeaderProbe {
    size_t saveBlockSize, bitmapInfoSize, idEntrySize, idTableSize, openInfoSize;
    size_t charHandleSize, charHandleNext, charHandleBlock;
    size_t procSize, procFile, procBitmapInfo, procSoRoutines, procUser1, procUser2;
    size_t procExtensions;
    size_t relativeSpecSize, relativeSpecName, blockFileSize, blockFileOpen;

    /* Calls made from C. */
    intptr_t infoSaveSizeAnswer; /* VwGetInfo result for InfoSaveSize */
    uint16_t infoSaveSize;       /* ... and the word it wrote */
    intptr_t dummyAnswer;        /* SODummy(42, 7, 8) */
    int tableHasGetInfo;         /* VwGetRtns put VwGetInfo in slot RtnGetInfo */
    uint16_t firstTypeId;        /* VwPcxId[0].id */
    uint32_t rgbaGranted;        /* VwSetExtensions(ExtRgbaRows) on a new record */
};

void CHeaderProbeFill(struct CHeaderProbe* probe);

#ifdef __cplusplus
}
#endif

#endif
