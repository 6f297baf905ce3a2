// Making, equipping, saving, restoring and dropping a filter instance. A debug build asserts that
// the record and the places the calls write to are there.
#include <cassert>
#include <cstring>

#include "interface/output_routines.h"
#include "io/heap.h"
#include "pcxfilter.h"

static_assert(sizeof(SaveBlock) == 8, "the SaveBlock is 8 bytes");
static_assert(offsetof(PcxProc, savePos) == 0 && offsetof(PcxProc, row) == 4 &&
                  offsetof(PcxProc, section) == 6,
              "the SaveBlock is the record's first 8 bytes");
static_assert(sizeof(BitmapInfo) == 20, "BitmapInfo is ten 16-bit words");

extern "C" {

PCX_EXPORT PcxProc* VwAllocProc(void) {
    auto* proc = static_cast<PcxProc*>(HeapAlloc(sizeof(PcxProc)));
    // The specified fields stay undefined until VwLocalUp and VwStreamOpen; the extensions are
    // the host's to ask for, none until it does.
    if (proc) proc->extensions = 0;
    return proc;
}

PCX_EXPORT uint32_t VwSetExtensions(uint32_t extensions, PcxProc* proc) {
    assert(proc != nullptr);
    proc->extensions = extensions & ExtRgbaRows;
    return proc->extensions;
}

PCX_EXPORT void VwFreeProc(PcxProc* proc) {
    HeapFree(proc);
}

PCX_EXPORT void VwLocalUp(BlockHandle block, CharHandle** fp, PcxProc* proc) {
    assert(fp != nullptr && proc != nullptr);
    *fp = VwBlockToChar(block);
    for (SoRoutine& routine : proc->soRoutines) routine = reinterpret_cast<SoRoutine>(&SODummy);
}

PCX_EXPORT void VwLocalDown(CharHandle* fp, BlockHandle* block, intptr_t /*unused*/) {
    assert(block != nullptr);
    // After a failed VwLocalUp there is no stream to take the block out of.
    *block = fp ? VwCharToBlock(fp) : nullptr;
}

PCX_EXPORT void VwSetSoRtn(int16_t id, SoRoutine routine, PcxProc* proc) {
    assert(proc != nullptr);
    if (!routine) routine = reinterpret_cast<SoRoutine>(&SODummy);
    if (id < SoIdFirst || id > SoIdLast) return;
    proc->soRoutines[SoSlotOfId(id)] = routine;
}

PCX_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, PcxProc* proc) {
    assert(proc != nullptr);
    proc->user1 = user1;
    proc->user2 = user2;
}

PCX_EXPORT void VwGetData(void* buffer, PcxProc* proc) {
    assert(buffer != nullptr && proc != nullptr);
    std::memcpy(buffer, proc, sizeof(SaveBlock));
}

PCX_EXPORT void VwSetData(const void* buffer, PcxProc* proc) {
    assert(buffer != nullptr && proc != nullptr);
    std::memcpy(proc, buffer, sizeof(SaveBlock));
}

PCX_EXPORT void VwStreamReadRecord(intptr_t, intptr_t, intptr_t) {}

PCX_EXPORT void VwDoSpecial(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {}

PCX_EXPORT void VwGetSectionData(intptr_t, intptr_t) {}

PCX_EXPORT void VwSetSectionData(intptr_t, intptr_t) {}

PCX_EXPORT intptr_t SODummy(intptr_t first, ...) {
    return first;
}

}  // extern "C"
