// What a writer has put into a file so far, handed to the disk while it goes on writing: the
// system starts writing those pages and the writer does not wait. A large output that is then
// synced (pcxconvert syncs each output before its rename) waits for its last pages only, not
// for all of them after the last byte.
#pragma once

#include <cstdio>

namespace pcxhost {

// Flushes `out` and starts the writing of its file's pages to the disk. Nothing happens for a
// stream that is not a file (a pipe, a terminal); a failure here is left to the writes and the
// sync that follow, which report it.
void StartWriteback(std::FILE* out);

}  // namespace pcxhost
