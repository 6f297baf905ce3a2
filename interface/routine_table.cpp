// The routine table: the host's only way in besides the name VwGetRtns itself.
#include <cassert>

#include "pcxfilter.h"

namespace {

template <typename Fn>
VwRoutine Routine(Fn fn) {
    // The cast only erases the signature, so the caller must convert each slot back to the
    // function's own type before calling it.
    return reinterpret_cast<VwRoutine>(fn);
}

}  // namespace

// Each routine goes to the slot its Rtn constant names, so the order of these assignments is free.
// The caller owns the array, which must have room for RtnDoSpecial too once hostVersion reaches
// RtnDoSpecialVersion.
extern "C" PCX_EXPORT void VwGetRtns(VwRoutine* table, uint16_t hostVersion) {
    assert(table != nullptr);
    table[RtnStreamOpen] = Routine(&VwStreamOpen);
    table[RtnStreamSection] = Routine(&VwStreamSection);
    table[RtnStreamRead] = Routine(&VwStreamRead);
    table[RtnStreamTell] = Routine(&VwStreamTell);
    table[RtnStreamSeek] = Routine(&VwStreamSeek);
    table[RtnGetInfo] = Routine(&VwGetInfo);
    table[RtnGetData] = Routine(&VwGetData);
    table[RtnSetData] = Routine(&VwSetData);
    table[RtnLocalUp] = Routine(&VwLocalUp);
    table[RtnLocalDown] = Routine(&VwLocalDown);
    table[RtnAllocProc] = Routine(&VwAllocProc);
    table[RtnFreeProc] = Routine(&VwFreeProc);
    table[RtnSetUser] = Routine(&VwSetUser);
    table[RtnSetSoRtn] = Routine(&VwSetSoRtn);
    table[RtnStreamClose] = Routine(&VwStreamClose);
    // Null is stored so that these slots do not keep whatever the caller's array held.
    table[RtnNull15] = nullptr;
    table[RtnNull16] = nullptr;
    table[RtnStreamReadRecord] = Routine(&VwStreamReadRecord);
    // Older hosts have room for 18 slots only.
    if (hostVersion >= RtnDoSpecialVersion) table[RtnDoSpecial] = Routine(&VwDoSpecial);
}
