// What the filter's output routines deliver for one open file, as calls on a C++ object.
//
// The filter calls its output routines from code built without exceptions, so nothing may be
// thrown back into it. The routines catch what a receiver throws and keep it here; the host
// rethrows it once the filter has returned.
#pragma once

#include <cstdint>
#include <exception>

#include "pcxfilter.h"

namespace pcxhost {

class OutputReceiver {
  public:
    virtual ~OutputReceiver() = default;

    virtual void SectionKind(intptr_t kind) = 0;
    virtual void BitmapInfoReceived(const BitmapInfo& info) = 0;
    virtual void PaletteBegin() = 0;
    virtual void PaletteColor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void PaletteEnd() = 0;
    virtual void Scanline(const uint8_t* row) = 0;
    // After each row. Answers true to make the filter return to the host.
    virtual bool Break(intptr_t kind) = 0;

    // Keeps the first failure; a failed receiver makes the filter return at the next break.
    void Fail(std::exception_ptr error) {
        if (!error_) error_ = error;
    }
    bool failed() const { return error_ != nullptr; }
    void RethrowIfFailed() const {
        if (error_) std::rethrow_exception(error_);
    }

  private:
    std::exception_ptr error_;
};

}  // namespace pcxhost
