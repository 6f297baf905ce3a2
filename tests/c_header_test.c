/* The public header compiled as C: it must be valid C, give C the same layouts as C++, and its
   functions must be callable from C under their plain names. */
#include "pcxfilter.h"
#include "tests/c_header_probe.h"

/* The caller owns the probe, which must not be null. Each field is set here, and the judging is
   left to the C++ side. */
void CHeaderProbeFill(struct CHeaderProbe* probe) {
    probe->saveBlockSize = sizeof(SaveBlock);
    probe->bitmapInfoSize = sizeof(BitmapInfo);
    probe->idEntrySize = sizeof(VwPcxIdEntry);
    /* Taking the size of the table needs its length, so the header must declare the array complete
       for C as well. */
    probe->idTableSize = sizeof(VwPcxId);
    probe->openInfoSize = sizeof(OpenInfo);
    probe->charHandleSize = sizeof(CharHandle);
    probe->charHandleNext = offsetof(CharHandle, next);
    probe->charHandleBlock = offsetof(CharHandle, block);
    probe->procSize = sizeof(PcxProc);
    probe->procFile = offsetof(PcxProc, file);
    probe->procBitmapInfo = offsetof(PcxProc, bitmapInfo);
    probe->procSoRoutines = offsetof(PcxProc, soRoutines);
    probe->procUser1 = offsetof(PcxProc, user1);
    probe->procUser2 = offsetof(PcxProc, user2);
    probe->procExtensions = offsetof(PcxProc, extensions);
    probe->relativeSpecSize = sizeof(RelativeOpenSpec);
    probe->relativeSpecName = offsetof(RelativeOpenSpec, name);
    probe->blockFileSize = sizeof(BlockFile);
    probe->blockFileOpen = offsetof(BlockFile, open);

    /* Cleared so that the value compared later can only come from the call. */
    probe->infoSaveSize = 0;
    probe->infoSaveSizeAnswer = VwGetInfo(&probe->infoSaveSize, InfoSaveSize, 0);
    probe->dummyAnswer = SODummy(42, 7, 8);

    /* Cleared so that a slot left unfilled compares as null and not as leftover stack contents. */
    VwRoutine table[RtnTableSize] = {0};
    VwGetRtns(table, RtnDoSpecialVersion);
    probe->tableHasGetInfo = table[RtnGetInfo] == (VwRoutine)VwGetInfo;
    probe->firstTypeId = VwPcxId[0].id;

    PcxProc* proc = VwAllocProc();
    /* The extension is asked for on a new record; without one the answer is recorded as 0. */
    probe->rgbaGranted = proc ? VwSetExtensions(ExtRgbaRows, proc) : 0;
    VwFreeProc(proc);
}
