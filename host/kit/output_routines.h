// The host's output routines: plain functions of the filter's routine types that pass what
// they receive on to an OutputReceiver.
#pragma once

#include <cstdint>

#include "host/kit/filter_library.h"
#include "host/kit/output_receiver.h"

namespace pcxhost {

// The two 32-bit user values that every output routine receives: the receiver's address,
// split over them (low half first).
struct UserValues {
    uint32_t user1;
    uint32_t user2;
};
UserValues SplitAddress(OutputReceiver* receiver);
OutputReceiver* JoinAddress(uint32_t user1, uint32_t user2);

// Installs the seven routines the filter calls, and the user values that lead them to
// `receiver`. Call after VwLocalUp, which resets every routine.
void InstallOutputRoutines(const FilterRoutines& routines, PcxProc* proc, OutputReceiver& receiver);

}  // namespace pcxhost
