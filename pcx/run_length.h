// PCX run-length rows: a code byte with both top bits set is a run of its low 6 bits' count of
// the next byte; any other code byte is itself.
#pragma once

#include <cstdint>

#include "pcxfilter.h"

// Decodes one row of `total` bytes (all planes) into out, which holds kLineSlack bytes more
// (pcx/geometry.h). A run is cut at the row's end: it may carry from one plane into the next,
// never into the next row. The stream is left after the last byte the row consumed.
void DecodeRunLengthRow(CharHandle* fp, uint8_t* out, uint32_t total);
