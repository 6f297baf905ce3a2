// The filter as a viewer loads it: the shared library opened by path, VwGetRtns looked up by
// name, and every other entry point taken from the routine table it fills.
#pragma once

#include <string>

#include "host/kit/shared_library.h"
#include "pcxfilter.h"

namespace pcxhost {

// The entry points of the routine table that this host calls, each with its own type.
struct FilterRoutines {
    VwStreamOpenFn streamOpen = nullptr;
    VwStreamSectionFn streamSection = nullptr;
    VwStreamReadFn streamRead = nullptr;
    VwStreamCloseFn streamClose = nullptr;
    VwStreamTellFn streamTell = nullptr;
    VwStreamSeekFn streamSeek = nullptr;
    VwGetInfoFn getInfo = nullptr;
    VwLocalUpFn localUp = nullptr;
    VwLocalDownFn localDown = nullptr;
    VwAllocProcFn allocProc = nullptr;
    VwFreeProcFn freeProc = nullptr;
    VwSetUserFn setUser = nullptr;
    VwSetSoRtnFn setSoRtn = nullptr;
    VwGetDataFn getData = nullptr;
    VwSetDataFn setData = nullptr;
    // Beside the table, looked up by name: null when the library offers no extensions.
    VwSetExtensionsFn setExtensions = nullptr;
};

class FilterLibrary {
  public:
    // Loads the library at `path`. Throws std::runtime_error with the loader's reason.
    explicit FilterLibrary(const std::string& path);

    const FilterRoutines& routines() const { return routines_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    SharedLibrary library_;
    FilterRoutines routines_;
};

// The host version this program announces to VwGetRtns: it provides the longer table.
inline constexpr uint16_t kHostVersion = RtnDoSpecialVersion;

}  // namespace pcxhost
