#include "host/kit/process_tier.h"

#include <cstdlib>

namespace pcxhost {

InstructionSet ProcessTier() {
    // A value that names no tier is reported by the library, once, when it chooses.
    static const InstructionSet tier = ChooseTier(ReadTierLimit(std::getenv(kTierVariable)));
    return tier;
}

}  // namespace pcxhost
