/*
 * Loads the filter's shared library, has VwGetRtns fill a local table, and copies the slots this
 * host uses into typed pointers. Any missing required entry throws from the constructor, so in a
 * finished FilterLibrary only setExtensions can be null.
 */
#include "host/kit/filter_library.h"

#include <stdexcept>

namespace pcxhost {
namespace {

// Gives a slot its real function type. The error names the slot by number, as the table holds no
// names.
template <typename Fn>
Fn Slot(const VwRoutine (&table)[RtnTableSize], int slot) {
    if (table[slot] == nullptr)
        throw std::runtime_error("its routine table has no entry " + std::to_string(slot));
    return reinterpret_cast<Fn>(table[slot]);
}

}  // namespace

FilterLibrary::FilterLibrary(const std::string& path) : path_(path), library_(path) {
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(library_.Symbol("VwGetRtns"));
    if (getRtns == nullptr) throw std::runtime_error("it has no VwGetRtns");
    // Zeroed first, so a slot that VwGetRtns leaves untouched reads as null and is reported by
    // Slot, not called as a stray address.
    VwRoutine table[RtnTableSize] = {};
    getRtns(table, kHostVersion);
    routines_.streamOpen = Slot<VwStreamOpenFn>(table, RtnStreamOpen);
    routines_.streamSection = Slot<VwStreamSectionFn>(table, RtnStreamSection);
    routines_.streamRead = Slot<VwStreamReadFn>(table, RtnStreamRead);
    routines_.streamClose = Slot<VwStreamCloseFn>(table, RtnStreamClose);
    routines_.streamTell = Slot<VwStreamTellFn>(table, RtnStreamTell);
    routines_.streamSeek = Slot<VwStreamSeekFn>(table, RtnStreamSeek);
    routines_.getInfo = Slot<VwGetInfoFn>(table, RtnGetInfo);
    routines_.localUp = Slot<VwLocalUpFn>(table, RtnLocalUp);
    routines_.localDown = Slot<VwLocalDownFn>(table, RtnLocalDown);
    routines_.allocProc = Slot<VwAllocProcFn>(table, RtnAllocProc);
    routines_.freeProc = Slot<VwFreeProcFn>(table, RtnFreeProc);
    routines_.setUser = Slot<VwSetUserFn>(table, RtnSetUser);
    routines_.setSoRtn = Slot<VwSetSoRtnFn>(table, RtnSetSoRtn);
    routines_.getData = Slot<VwGetDataFn>(table, RtnGetData);
    routines_.setData = Slot<VwSetDataFn>(table, RtnSetData);
    // Looked up without a check, since a library may lack it; FilterInstance tests the pointer
    // before calling.
    routines_.setExtensions =
        reinterpret_cast<VwSetExtensionsFn>(library_.Symbol("VwSetExtensions"));
}

}  // namespace pcxhost
