// How the last eight bytes of a fuzz input steer the host. The bytes before them are the image
// file; an input shorter than eight bytes is all controls, missing ones counting as 0.
//
//   byte 0  file-type id: value % 5 gives 0 by content (as a viewer decides), 1 PCX, 2 DCX,
//           3 Snapshot, 4 an id of none of the three
//   byte 1  bits 0-2: bytes per host read, from kReadSizes; bit 3: host version 18 (no slot 18);
//           bit 4: every read reports 4096 bytes more than it hands over; bits 5-6: the
//           library's kernels, 0 the widest set the machine runs, n the set (n - 1) modulo the
//           number of sets it runs, counted from the baseline
//   byte 2  OutBreak: bit 0 answers "go on" to BreakRow, bit 1 to BreakSectionEnd, bit 2 to
//           BreakFileEnd; bit 3 says "go on" as 0x10000 (its low 16 bits are zero); bit 4
//           starts every section twice
//   byte 3  pause after every n-th BreakRow, 0 never
//   byte 4  a pause: bit 0 takes the instance down and up; bit 1 reads ahead and goes back
//           (VwSetData, VwStreamSeek); bits 2-3 rows read ahead, 1 to 4; bit 4 keeps the
//           first pause's position and returns to it once reading has ended
//   byte 5  host fault: bits 0-1 none, read, seek, tell; bit 2 every call from the n-th on
//           fails, else only the n-th; bits 3-7 n (1 to 32)
//   byte 6  heap: value % 16 gives 0 no failure, 1-8 the n-th allocation fails, 9-15 the heap
//           is exhausted after n - 9 allocations; bits 4-5 RGBA rows (VwSetExtensions): 0 never
//           asked for, 1 asked before the stream is opened, 2 asked once the first section
//           started, 3 asked before the opening and given up once the first section started
//   byte 7  bit 0: the position to return to is taken right after the first section starts;
//           bit 1: VwStreamClose before that return; bit 2: before opening the stream the host
//           also uses the exported block calls on its file (tell, seek, a read of 8 times bits
//           3-7 bytes) and opens a further file by the name that ends the image file (the
//           bytes after its last 0), which a file object knows as "dir/next.pcx" or, by its
//           bare name, as "next.pcx"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pcx/kernels/tier_choice.h"

namespace fuzzhost {

inline constexpr std::size_t kControlBytes = 8;
inline constexpr uint32_t kReadSizes[8] = {0, 1, 7, 2048, 2, 3, 13, 100};  // 0: as much as asked
inline constexpr uint16_t kUnknownFileId = 1234;

enum class TypeChoice : uint8_t { ByContent, Pcx, Dcx, Snapshot, Unknown };
enum class FaultOp : uint8_t { None, Read, Seek, Tell };
enum class RgbaAsk : uint8_t { Never, BeforeOpen, AfterFirstSection, GivenUpAfterFirstSection };

struct Controls {
    TypeChoice type = TypeChoice::ByContent;
    uint32_t bytesPerRead = 0;
    bool oldHost = false;
    bool overReport = false;
    int kernelChoice = 0;

    bool goOnAtRow = false, goOnAtSectionEnd = false, goOnAtFileEnd = false;
    bool goOnAsHighBits = false;
    bool sectionTwice = false;

    int pauseEvery = 0;
    bool bounce = false;
    bool goBack = false;
    int lookahead = 1;
    bool returnAtEnd = false;

    FaultOp fault = FaultOp::None;
    bool faultPersists = false;
    int faultAt = 1;

    int heapChoice = 0;
    RgbaAsk rgba = RgbaAsk::Never;

    bool returnPointAtStart = false;
    bool closeBeforeReturn = false;
    bool blockCalls = false;
    int blockReadSize = 0;
};

inline Controls ParseControls(const std::array<uint8_t, kControlBytes>& c) {
    Controls k;
    k.type = static_cast<TypeChoice>(c[0] % 5);
    k.bytesPerRead = kReadSizes[c[1] & 7];
    k.oldHost = (c[1] & 8) != 0;
    k.overReport = (c[1] & 16) != 0;
    k.kernelChoice = (c[1] >> 5) & 3;
    k.goOnAtRow = (c[2] & 1) != 0;
    k.goOnAtSectionEnd = (c[2] & 2) != 0;
    k.goOnAtFileEnd = (c[2] & 4) != 0;
    k.goOnAsHighBits = (c[2] & 8) != 0;
    k.sectionTwice = (c[2] & 16) != 0;
    k.pauseEvery = c[3];
    k.bounce = (c[4] & 1) != 0;
    k.goBack = (c[4] & 2) != 0;
    k.lookahead = 1 + ((c[4] >> 2) & 3);
    k.returnAtEnd = (c[4] & 16) != 0;
    k.fault = static_cast<FaultOp>(c[5] & 3);
    k.faultPersists = (c[5] & 4) != 0;
    k.faultAt = 1 + (c[5] >> 3);
    k.heapChoice = c[6] % 16;
    k.rgba = static_cast<RgbaAsk>((c[6] >> 4) & 3);
    k.returnPointAtStart = (c[7] & 1) != 0;
    k.closeBeforeReturn = (c[7] & 2) != 0;
    k.blockCalls = (c[7] & 4) != 0;
    k.blockReadSize = 8 * (c[7] >> 3);
    return k;
}

// The control bytes that give `k`; ParseControls(EncodeControls(k)) gives k back for every
// value ParseControls can produce.
inline std::array<uint8_t, kControlBytes> EncodeControls(const Controls& k) {
    std::array<uint8_t, kControlBytes> c{};
    c[0] = static_cast<uint8_t>(k.type);
    for (uint8_t i = 0; i < 8; ++i)
        if (kReadSizes[i] == k.bytesPerRead) c[1] = i;
    if (k.oldHost) c[1] |= 8;
    if (k.overReport) c[1] |= 16;
    c[1] = static_cast<uint8_t>(c[1] | ((k.kernelChoice & 3) << 5));
    c[2] = static_cast<uint8_t>((k.goOnAtRow ? 1 : 0) | (k.goOnAtSectionEnd ? 2 : 0) |
                                (k.goOnAtFileEnd ? 4 : 0) | (k.goOnAsHighBits ? 8 : 0) |
                                (k.sectionTwice ? 16 : 0));
    c[3] = static_cast<uint8_t>(k.pauseEvery);
    c[4] = static_cast<uint8_t>((k.bounce ? 1 : 0) | (k.goBack ? 2 : 0) |
                                (((k.lookahead - 1) & 3) << 2) | (k.returnAtEnd ? 16 : 0));
    c[5] = static_cast<uint8_t>(static_cast<uint8_t>(k.fault) | (k.faultPersists ? 4 : 0) |
                                (((k.faultAt - 1) & 31) << 3));
    c[6] = static_cast<uint8_t>(k.heapChoice | (static_cast<int>(k.rgba) << 4));
    c[7] = static_cast<uint8_t>((k.returnPointAtStart ? 1 : 0) | (k.closeBeforeReturn ? 2 : 0) |
                                (k.blockCalls ? 4 : 0) | (((k.blockReadSize / 8) & 31) << 3));
    return c;
}

// The kernel set that the control `kernelChoice` names: the machine's own choice for 0, else
// one of the sets it runs (`runnable`, the baseline first), so that every set is reached.
inline InstructionSet KernelSetOf(int kernelChoice, const std::vector<InstructionSet>& runnable,
                                  InstructionSet machineChoice) {
    if (kernelChoice == 0 || runnable.empty()) return machineChoice;
    return runnable[static_cast<std::size_t>(kernelChoice - 1) % runnable.size()];
}

}  // namespace fuzzhost
