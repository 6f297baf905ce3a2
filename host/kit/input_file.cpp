#include "host/kit/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace pcxhost {
namespace {

// File positions are unsigned 32-bit: bytes past them could never be read.
constexpr uint64_t kFilePositions = uint64_t{1} << 32;

// Whether the filter can read `fd` where it lies: a regular file or a block device seeks.
bool CanSeek(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

[[noreturn]] void ThrowCannot(const char* doing, int error) {
    throw InputError(std::string("cannot ") + doing + ": " + std::strerror(error));
}

// Bytes read before the buffer takes the whole of what it may hold.
constexpr std::size_t kSmallInput = std::size_t{16} << 20;

// Reads `fd` to its end. Throws InputError past `limit` bytes (0: none), and past the filter's
// file positions, before holding them. The buffer never holds more than it may: a small input
// grows it as it comes; past kSmallInput, it takes at once the space of all it may hold (the
// limit), which costs memory only as the bytes fill it. Memory stays under the limit and
// kSmallInput, where doubling would reach twice the limit.
std::unique_ptr<MemoryBlockFile> ReadWhole(int fd, uint64_t limit) {
    const uint64_t most = limit != 0 ? std::min(limit, kFilePositions) : kFilePositions;
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 1 << 16> chunk;
    for (;;) {
        ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ThrowCannot("read", errno);
        if (got == 0) return std::make_unique<MemoryBlockFile>(std::move(bytes));
        const uint64_t total = bytes.size() + static_cast<uint64_t>(got);
        if (limit != 0 && total > limit) throw InputError(TooLargeForMemory(limit));
        if (total > kFilePositions)
            throw InputError("it holds more than " + std::to_string(kFilePositions) +
                             " bytes, past the filter's file positions");
        if (total > bytes.capacity()) {
            const uint64_t room =
                total <= kSmallInput ? std::max<uint64_t>(2 * bytes.capacity(), total) : most;
            try {
                bytes.reserve(static_cast<std::size_t>(std::min(room, most)));
            } catch (const std::bad_alloc&) {
                throw InputError("it cannot seek, and the memory to hold " + std::to_string(most) +
                                 " bytes of it cannot be had: lower --max-input-size");
            }
        }
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
    }
}

// Closes the descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::string TooLargeForMemory(uint64_t limit) {
    return "it cannot seek and holds more than " + std::to_string(limit) +
           " bytes: raise --max-input-size";
}

InputFile InputFile::FromBytes(std::vector<uint8_t> bytes) {
    if (bytes.size() > kFilePositions)
        throw InputError("it holds more than " + std::to_string(kFilePositions) +
                         " bytes, past the filter's file positions");
    InputFile input;
    input.memory_ = std::make_unique<MemoryBlockFile>(std::move(bytes));
    return input;
}

InputFile InputFile::Open(const std::string& name, uint64_t maxInMemory, std::size_t readAhead) {
    InputFile input;
    if (name == kStandardInputName) {
        if (CanSeek(STDIN_FILENO)) {
            // A file behind standard input has no folder the filter may look in.
            int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) ThrowCannot("open", errno);
            input.posix_ = PosixBlockFile::AdoptDescriptor(fd, readAhead);
        } else {
            input.memory_ = ReadWhole(STDIN_FILENO, maxInMemory);
        }
        return input;
    }
    Descriptor opened{open(name.c_str(), O_RDONLY | O_CLOEXEC)};
    if (opened.fd < 0) ThrowCannot("open", errno);
    struct stat status {};
    if (fstat(opened.fd, &status) != 0) ThrowCannot("open", errno);
    if (S_ISDIR(status.st_mode)) ThrowCannot("open", EISDIR);
    if (!CanSeek(opened.fd)) {
        input.memory_ = ReadWhole(opened.fd, maxInMemory);
        return input;
    }
    try {
        input.posix_ = PosixBlockFile::OpenPath(name, readAhead);
    } catch (const std::system_error& error) {
        throw InputError("cannot open: " + error.code().message());
    }
    return input;
}

}  // namespace pcxhost
