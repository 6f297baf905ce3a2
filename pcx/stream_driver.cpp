// The stream driver: the host's open, section, read, tell, seek and close calls, turned into
// sections, rows and breaks.
//
// Its states follow from the record's own fields:
//   no section loaded   loadedSection -1 (after open), no buffers
//   section set up      loadedSection == section, buffers held (lineBuf non-null); a set-up
//                       that failed holds none, and such a section delivers nothing
//   rows delivered      0 < row < height: the stream stands at the next row's first byte
//   section end         row == height, section < sectionCount: the host asks for the next
//   file end            row == height, section == sectionCount
// The position between two rows is section, row and the stream's byte position, which tell
// records in savePos; all three together are the SaveBlock.
//
// A debug build asserts that the stream and the record are there and the order of calls that the
// public header gives, as far as the record shows it: once a section has ended, VwStreamSection
// or VwStreamSeek comes before the next VwStreamRead. A release build answers as the header says.
// The fuzz host breaks that order on purpose, to hold those answers to the contract; it compiles
// the library with PCXFILTER_NO_ORDER_ASSERTS.
#include <cassert>
#include <cstring>

#include "interface/output_routines.h"
#include "pcxfilter.h"

#ifdef PCXFILTER_NO_ORDER_ASSERTS
#define PCXFILTER_ASSERT_ORDER(condition) ((void)0)
#else
#define PCXFILTER_ASSERT_ORDER(condition) assert(condition)
#endif

namespace {

const char* TypeName(uint16_t fileId) {
    for (const VwPcxIdEntry& entry : VwPcxId)
        if (entry.flag != 0 && entry.id == fileId) return entry.name;
    return nullptr;
}

bool HoldsBuffers(const PcxProc* proc) {
    return proc->lineBuf != nullptr;
}

// Loads the set-up of `section` unless it is the one loaded. A set-up that fails is not tried
// again for the same section: loadedSection names it all the same.
void LoadSection(PcxProc* proc) {
    if (proc->loadedSection == proc->section) return;
    DeInitSectionData(proc);
    proc->loadedSection = proc->section;
    InitSectionData(proc);
}

}  // namespace

extern "C" {

PCX_EXPORT intptr_t VwStreamOpen(CharHandle* fp, uint16_t fileId, intptr_t /*unused*/,
                                 OpenInfo* info, PcxProc* proc) {
    assert(fp != nullptr && info != nullptr && proc != nullptr);
    proc->file = fp;
    proc->fileId = fileId;
    proc->loadedSection = -1;
    proc->section = 0;
    proc->sectionCount = 1;
    proc->lineBuf = nullptr;
    proc->packBuf = nullptr;
    info->kind = OpenInfoKind;
    info->revision = OpenInfoRevision;
    if (const char* name = TypeName(fileId)) std::memcpy(info->name, name, std::strlen(name) + 1);
    return 0;
}

PCX_EXPORT intptr_t VwStreamSection(CharHandle* fp, PcxProc* proc) {
    assert(fp != nullptr && proc != nullptr);
    proc->file = fp;
    proc->row = 0;
    LoadSection(proc);
    // A section whose set-up failed is not announced.
    if (!HoldsBuffers(proc)) return -1;
    CallOutSectionKind(proc, SectionRaster);
    CallOutBitmapInfo(proc);
    SendPalette(proc);
    return 0;
}

PCX_EXPORT intptr_t VwStreamRead(CharHandle* fp, PcxProc* proc) {
    assert(fp != nullptr && proc != nullptr);
    // A section whose set-up failed answers -1 below; one that holds buffers is the current one.
    PCXFILTER_ASSERT_ORDER(
        (!HoldsBuffers(proc) || proc->loadedSection == proc->section) &&
        "after a section's end, VwStreamSection or VwStreamSeek comes before VwStreamRead");
    proc->file = fp;
    if (!HoldsBuffers(proc)) return -1;
    proc->busy = 1;
    intptr_t answer;
    do {
        DeliverRow(proc);
        proc->row = static_cast<int16_t>(proc->row + 1);
        if (proc->row != proc->height) {
            answer = CallOutBreak(proc, BreakRow);
        } else {
            proc->section = static_cast<int16_t>(proc->section + 1);
            answer = CallOutBreak(
                proc, proc->section >= proc->sectionCount ? BreakFileEnd : BreakSectionEnd);
        }
    } while ((answer & 0xFFFF) == 0);
    proc->busy = 0;
    return 0;
}

PCX_EXPORT intptr_t VwStreamTell(CharHandle* fp, PcxProc* proc) {
    assert(fp != nullptr && proc != nullptr);
    proc->file = fp;
    proc->savePos = VwCharTell(fp);
    return 0;
}

PCX_EXPORT intptr_t VwStreamSeek(CharHandle* fp, PcxProc* proc) {
    assert(fp != nullptr && proc != nullptr);
    proc->file = fp;
    LoadSection(proc);
    if (!HoldsBuffers(proc)) return -1;
    VwCharSeek(proc->file, static_cast<int32_t>(proc->savePos), SeekStart);
    return 0;
}

PCX_EXPORT void VwStreamClose(CharHandle* fp, PcxProc* proc) {
    assert(proc != nullptr);
    proc->file = fp;
    DeInitSectionData(proc);
}

}  // extern "C"
