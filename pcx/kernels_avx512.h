// The hot loops for x86-64 processors with AVX-512 F, BW, VL, VBMI and VBMI2, compiled for those
// instructions in a file of their own. Call them only where ChosenInstructionSet() answers
// Avx512 (pcx/instruction_set.h). Every load stays inside the bytes given and every store inside
// the row: tails are read and written with masks, never past the end.
#pragma once

#include <cstdint>

#include "pcxfilter.h"

// How far a stretch of decoding went: code bytes consumed, row bytes produced.
struct RunLengthProgress {
    uint32_t consumed, produced;
};

// Decodes whole codes (a run with its value) from codes[0, available) into row[0, room), from a
// code boundary on, and stops before a code whose bytes would not all fit the row, or when fewer
// than kAvx512CodeWindow code bytes are left. The row's last, cut run is left to the caller.
RunLengthProgress DecodeRunsAvx512(const uint8_t* codes, uint32_t available, uint8_t* row,
                                   uint32_t room);

// The code bytes one step of DecodeRunsAvx512 may read: a block and the byte after it.
constexpr uint32_t kAvx512CodeWindow = 65;

// The conversions of pcx/scanline.cpp, 64 pixels a step.
void InterleaveThreePlanesAvx512(const PcxProc* proc);
void ExpandWords16Avx512(const PcxProc* proc);
