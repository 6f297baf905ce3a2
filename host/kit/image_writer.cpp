/*
 * Turns an errno value into the exception that sets a vanished reader apart.
 */
#include "host/kit/image_writer.h"

#include <cerrno>
#include <cstring>

namespace pcxhost {

void ThrowWriteError(int error, const std::string& what) {
    if (error == EPIPE) throw BrokenPipe();
    throw WriteError(what + std::strerror(error));
}

}  // namespace pcxhost
