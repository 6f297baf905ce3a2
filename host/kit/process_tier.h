// The instruction-set tier of this process: the one the library chooses for its kernels and the
// kit's own kernels (palette expansion) use too, by the same rule (the widest the processor runs,
// lowered by PCXFILTER_CPU). Read once.
#pragma once

#include "pcx/kernels/tier_choice.h"

namespace pcxhost {

InstructionSet ProcessTier();

}  // namespace pcxhost
