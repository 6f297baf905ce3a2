/*
 * Carries each call the filter makes over to an OutputReceiver whose address travels in two 32-bit
 * user values. InstallOutputRoutines registers the routines and the split address; on a call,
 * JoinAddress rebuilds the pointer and Guarded runs the matching receiver method. An exception
 * from that method is stored in the receiver through Fail instead of unwinding through the
 * filter's frames. Once failed() reports true, deliveries are skipped and OutBreak answers 1.
 */
#include "host/kit/output_routines.h"

namespace pcxhost {
namespace {

// Runs `deliver` on the receiver, keeping whatever it throws away from the filter.
template <typename Deliver>
void Guarded(uint32_t user1, uint32_t user2, Deliver deliver) noexcept {
    OutputReceiver* receiver = JoinAddress(user1, user2);
    // Skipping a failed receiver also keeps a later exception from replacing the first.
    if (receiver->failed()) return;
    try {
        deliver(*receiver);
    } catch (...) {
        // Guarded is noexcept, so an exception out of Fail itself would terminate the process.
        receiver->Fail(std::current_exception());
    }
}

intptr_t OutBreak(intptr_t kind, intptr_t /*zero*/, uint32_t user1, uint32_t user2) {
    // Starts as true so that a break which is skipped, or whose Break throws before the
    // assignment, still answers stop.
    bool stop = true;
    Guarded(user1, user2, [&](OutputReceiver& r) { stop = r.Break(kind); });
    // Covers a receiver that counts as failed although Break returned normally.
    if (JoinAddress(user1, user2)->failed()) stop = true;
    return stop ? 1 : 0;
}

intptr_t OutSectionKind(intptr_t kind, uint32_t user1, uint32_t user2) {
    Guarded(user1, user2, [&](OutputReceiver& r) { r.SectionKind(kind); });
    return 0;
}

intptr_t OutBitmapInfo(const BitmapInfo* info, uint32_t user1, uint32_t user2) {
    Guarded(user1, user2, [&](OutputReceiver& r) { r.BitmapInfoReceived(*info); });
    return 0;
}

intptr_t OutPaletteBegin(uint32_t user1, uint32_t user2) {
    Guarded(user1, user2, [](OutputReceiver& r) { r.PaletteBegin(); });
    return 0;
}

intptr_t OutPaletteColor(intptr_t red, intptr_t green, intptr_t blue, uint32_t user1,
                         uint32_t user2) {
    // Each colour value is the low 8 bits of its argument.
    Guarded(user1, user2, [&](OutputReceiver& r) {
        r.PaletteColor(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                       static_cast<uint8_t>(blue));
    });
    return 0;
}

intptr_t OutPaletteEnd(uint32_t user1, uint32_t user2) {
    Guarded(user1, user2, [](OutputReceiver& r) { r.PaletteEnd(); });
    return 0;
}

intptr_t OutScanline(const uint8_t* row, uint32_t user1, uint32_t user2) {
    Guarded(user1, user2, [&](OutputReceiver& r) { r.Scanline(row); });
    return 0;
}

}  // namespace

UserValues SplitAddress(OutputReceiver* receiver) {
    auto address = reinterpret_cast<uintptr_t>(receiver);
    // Address 0x0000123456789ABC gives user1 0x56789ABC and user2 0x1234. Widening to 64 bits
    // first keeps the shift by 32 defined where pointers have 32 bits; user2 is then 0.
    return {static_cast<uint32_t>(address), static_cast<uint32_t>(uint64_t{address} >> 32)};
}

OutputReceiver* JoinAddress(uint32_t user1, uint32_t user2) {
    return reinterpret_cast<OutputReceiver*>(static_cast<uintptr_t>(uint64_t{user2} << 32 | user1));
}

void InstallOutputRoutines(const FilterRoutines& routines, PcxProc* proc,
                           OutputReceiver& receiver) {
    auto install = [&](int id, auto routine) {
        routines.setSoRtn(static_cast<int16_t>(id), reinterpret_cast<SoRoutine>(routine), proc);
    };
    // The static_cast to each routine's own type lets the compiler reject a wrong signature before
    // `install` erases the type with reinterpret_cast.
    install(SoOutBreak, static_cast<OutBreakFn>(&OutBreak));
    install(SoOutSectionKind, static_cast<OutSectionKindFn>(&OutSectionKind));
    install(SoOutBitmapInfo, static_cast<OutBitmapInfoFn>(&OutBitmapInfo));
    install(SoOutPaletteBegin, static_cast<OutPaletteBeginFn>(&OutPaletteBegin));
    install(SoOutPaletteColor, static_cast<OutPaletteColorFn>(&OutPaletteColor));
    install(SoOutPaletteEnd, static_cast<OutPaletteEndFn>(&OutPaletteEnd));
    install(SoOutScanline, static_cast<OutScanlineFn>(&OutScanline));
    // Only the address is handed over, so the receiver must stay alive and in place while the
    // filter can call the routines.
    UserValues user = SplitAddress(&receiver);
    routines.setUser(user.user1, user.user2, proc);
}

}  // namespace pcxhost
