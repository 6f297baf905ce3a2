// Why the filter refused a page's header, in the words of the field that is wrong: "planes 5:
// at most 4", "bytes per line 3 is too short for 32 pixels of 1 bit". Read by the host from the
// header that was refused; every host that reports a refused page says it through here.
#pragma once

#include <string>

#include "host/kit/byte_source.h"
#include "host/kit/file_type.h"
#include "host/kit/page_header.h"

namespace pcxhost {

// The one-line reason for a refused set-up of page `index` (from 0) of `source`, by a filter
// instance that was granted RGBA rows or not. When no field explains it, "the image header is
// invalid".
std::string RefusedHeaderReason(const ByteSource& source, FileType type, int index,
                                bool rgbaRows = false);

// The same for a header already read; nothing when every field is one the filter accepts.
std::optional<std::string> HeaderFault(const PageHeader& header, bool rgbaRows = false);

}  // namespace pcxhost
