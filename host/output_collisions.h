// Two inputs that would write the same output, found before anything is converted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "folder_inputs.h"
#include "output_naming.h"

namespace pcxhost {

// "A and B would both write PATH" for the first two inputs whose first pages get the same
// output path, or nothing. `type` is the --type that overrides the content, if any. Inputs
// whose type cannot be told are left out: they fail on their own.
std::optional<std::string> OutputCollision(const std::vector<ListedInput>& inputs,
                                           const OutputNaming& naming,
                                           std::optional<FileType> type);

}  // namespace pcxhost
