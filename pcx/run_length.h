// PCX run-length rows: a code byte with both top bits set is a run of its low 6 bits' count of
// the next byte; any other code byte is itself. A run is cut at the row's end: it may carry from
// one plane into the next, never into the next row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcx/kernels/kernels.h"
#include "pcxfilter.h"

// Decodes codes[0, size) into row[*at, total) one step at a time, with exact stores, and
// advances *at. Returns the code bytes consumed: whole steps only, so a run code whose value
// lies past `size` is left for later. Stops when the row is full or no whole step is left.
std::size_t DecodeRunsExact(const uint8_t* codes, std::size_t size, uint8_t* row, uint32_t total,
                            uint32_t* at);

// Decodes one row of `total` bytes (all planes) into row, which holds exactly that many, from
// the stream: in bulk with `bulk` while a run's code and value are buffered, exactly near the
// row's and the buffer's end. The stream is left after the last byte the row consumed. Past the
// end of the data a code reads as -1, a run of 63, and its value as 0xFF: the rest of the row
// is filled with 0xFF at once.
void DecodeRunLengthRow(CharHandle* fp, DecodeRuns bulk, uint8_t* row, uint32_t total);

// Copies one uncoded row of `total` bytes from the stream; past the end of the data every
// byte is 0xFF.
void CopyRawRow(CharHandle* fp, uint8_t* row, uint32_t total);
