/*
 * Empties the stream's own buffer into the file, then asks Linux to begin writing the file out;
 * neither step reports a failure.
 */
#include "host/encode/early_writeback.h"

#include <fcntl.h>

namespace pcxhost {

void StartWriteback(std::FILE* out) {
    if (std::fflush(out) != 0) return;
#ifdef SYNC_FILE_RANGE_WRITE  // Linux's
    const int fd = fileno(out);
    // Offset 0 with length 0 covers the file from its start to its end.
    if (fd >= 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace pcxhost
