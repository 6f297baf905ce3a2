// Calls on the host's output routines. Each slot is called through its own routine type;
// a slot that still holds SODummy answers its first argument without a call through a
// foreign type.
#pragma once

#include "pcxfilter.h"

// The slot of soRoutines that an output-routine id (1 to 65) owns: ids 1 to 13, then 15, 16,
// 14, then 17 to 65.
constexpr int SoSlotOfId(int id) {
    switch (id) {
        case 14:
            return 15;
        case 15:
            return 13;
        case 16:
            return 14;
        default:
            return id - 1;
    }
}

inline bool SoIsDummy(SoRoutine routine) {
    return routine == reinterpret_cast<SoRoutine>(&SODummy);
}

inline intptr_t CallOutBreak(PcxProc* proc, intptr_t breakKind) {
    SoRoutine r = proc->soRoutines[SoSlotOfId(SoOutBreak)];
    if (SoIsDummy(r)) return breakKind;
    return reinterpret_cast<OutBreakFn>(r)(breakKind, 0, proc->user1, proc->user2);
}

inline void CallOutSectionKind(PcxProc* proc, intptr_t kind) {
    SoRoutine r = proc->soRoutines[SoSlotOfId(SoOutSectionKind)];
    if (!SoIsDummy(r)) reinterpret_cast<OutSectionKindFn>(r)(kind, proc->user1, proc->user2);
}

inline void CallOutBitmapInfo(PcxProc* proc) {
    SoRoutine r = proc->soRoutines[SoSlotOfId(SoOutBitmapInfo)];
    if (!SoIsDummy(r))
        reinterpret_cast<OutBitmapInfoFn>(r)(&proc->bitmapInfo, proc->user1, proc->user2);
}

inline void CallOutPaletteBegin(PcxProc* proc) {
    SoRoutine r = proc->soRoutines[SoSlotOfId(SoOutPaletteBegin)];
    if (!SoIsDummy(r)) reinterpret_cast<OutPaletteBeginFn>(r)(proc->user1, proc->user2);
}

inline void CallOutPaletteColor(PcxProc* proc, int red, int green, int blue) {
    SoRoutine r = proc->soRoutines[SoSlotOfId(SoOutPaletteColor)];
    if (!SoIsDummy(r))
        reinterpret_cast<OutPaletteColorFn>(r)(red & 0xFF, green & 0xFF, blue & 0xFF, proc->user1,
                                               proc->user2);
}

inline void CallOutPaletteEnd(PcxProc* proc) {
    SoRoutine r = proc->soRoutines[SoSlotOfId(SoOutPaletteEnd)];
    if (!SoIsDummy(r)) reinterpret_cast<OutPaletteEndFn>(r)(proc->user1, proc->user2);
}

inline void CallOutScanline(PcxProc* proc, const uint8_t* row) {
    SoRoutine r = proc->soRoutines[SoSlotOfId(SoOutScanline)];
    if (!SoIsDummy(r)) reinterpret_cast<OutScanlineFn>(r)(row, proc->user1, proc->user2);
}
