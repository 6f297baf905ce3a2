// The lines that close a batch on standard error: how many inputs were converted, the pages
// written, damaged and refused, the files skipped and the time taken, then each input that
// failed with its first reason, in the order the inputs were named, whatever the threads'
// order was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/pcxconvert/file_converter.h"

namespace pcxhost {

struct BatchOutcome {
    const std::vector<FileReport>& reports;  // in input order
    std::size_t skipped = 0;                 // files below folders that are none of ours
    bool emptyFolder = false;                // a folder named held none of them
    double seconds = 0;
};

// Whether the batch wants a summary: it converted more than one input, or several inputs
// were named and anything failed. One input says all in its own lines.
bool WantsSummary(const BatchOutcome& outcome);

std::string BatchSummary(const BatchOutcome& outcome);

}  // namespace pcxhost
