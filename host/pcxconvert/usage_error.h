// A command line that cannot be run, with the reason; pcxconvert exits with status 2.
#pragma once

#include <stdexcept>

namespace pcxhost {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace pcxhost
