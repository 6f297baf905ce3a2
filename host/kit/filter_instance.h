// One file open inside the filter, from VwAllocProc to VwFreeProc, driven through the
// routine table.
#pragma once

#include <string>

#include "host/kit/filter_library.h"
#include "host/kit/output_receiver.h"

namespace pcxhost {

// What a host asks of the filter beyond the specified interface. A host asks only for what it
// renders: RGBA rows come as pages of RGB with alpha (PageImage::alpha), 32 bits a pixel.
struct Extensions {
    bool rgbaRows = false;
};

class FilterInstance {
  public:
    // Takes an instance record, asks for the extensions `wanted` that the library offers, and
    // wraps `file` in the filter's buffered stream. The host keeps `file`: it is handed back,
    // unclosed, when the instance goes. Throws std::bad_alloc.
    FilterInstance(const FilterRoutines& routines, BlockHandle file, OutputReceiver& receiver,
                   Extensions wanted = {});
    ~FilterInstance();
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    // Opens the stream as a file of type `fileId`; answers the type's name.
    std::string OpenStream(uint16_t fileId);
    // Starts the next section. False when the filter refused the section's header.
    bool StartSection();
    // Makes section `index` (from 0) the next that StartSection starts, without reading the
    // rows before it: the saved position names the section and its first row.
    void GoToSection(int index);
    // The palette the filter's set-up chose for the section last started: PalNone, PalEight,
    // PalDefault16, PalHeader16, PalTrailer256 or PalDefault256 (the instance record's field).
    uint8_t paletteKind() const { return proc_->paletteKind; }
    // Reads rows until the output routines ask to return. False when there was nothing to read.
    bool ReadRows();
    // The position between two rows (after a break), to come back to with ReturnTo.
    SaveBlock Tell();
    // Goes back to a position from Tell, setting up its section when another one is loaded.
    // False when the filter refused that section's header.
    bool ReturnTo(const SaveBlock& position);

    // The extensions the library granted: those asked for that it offers.
    const Extensions& granted() const { return granted_; }

  private:
    const FilterRoutines& routines_;
    PcxProc* proc_ = nullptr;
    CharHandle* stream_ = nullptr;
    bool streamOpen_ = false;
    Extensions granted_;
};

}  // namespace pcxhost
