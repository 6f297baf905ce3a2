// The host's file object: a BlockFile over a POSIX file descriptor, opened for reading.
//
// The filter reaches it only through the seven operation words at its start; the rest of the
// object is the host's. Every handle remembers the folder of its file, so that a relative open
// finds neighbours there and nowhere else.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pcxfilter.h"

namespace pcxhost {

class PosixBlockFile {
  public:
    // 1 MiB reads ran at up to twice the rate of 64 KiB ones on large files; the buffer's
    // pages are touched only as far as a small file fills them.
    static constexpr std::size_t kDefaultReadAhead = 1024 * 1024;

    // Opens `path` for reading, asking the system for `readAhead` bytes at a time (at least
    // one). Throws std::system_error when it cannot, and for a folder.
    static std::unique_ptr<PosixBlockFile> OpenPath(const std::string& path,
                                                    std::size_t readAhead = kDefaultReadAhead);

    // Takes over `fd`, open for reading (standard input, say). Its file has no known folder:
    // relative opens through it are refused.
    static std::unique_ptr<PosixBlockFile> AdoptDescriptor(
        int fd, std::size_t readAhead = kDefaultReadAhead);

    // Opens the file called `name` in the folder of `base`, read as `base` is. Throws
    // std::system_error when the name is not a bare name (IsBareName) or the file cannot be opened.
    // A symbolic link is refused too: it could lead out of the folder.
    static std::unique_ptr<PosixBlockFile> OpenNeighbour(const PosixBlockFile& base,
                                                         std::string_view name);

    // Whether `name` can only name an entry of a folder itself: not empty, not "." or "..",
    // and without '/'.
    static bool IsBareName(std::string_view name);

    ~PosixBlockFile();
    PosixBlockFile(const PosixBlockFile&) = delete;
    PosixBlockFile& operator=(const PosixBlockFile&) = delete;

    BlockHandle handle() { return &operations_; }
    static PosixBlockFile& FromHandle(BlockHandle handle);

    // Reads up to `size` bytes at `offset` without moving the read position; answers the count.
    std::size_t Peek(uint8_t* buffer, std::size_t size, uint64_t offset) const;

    // Adds the size of every read through the handle to `counter` (null: stop counting).
    void CountReadsInto(std::atomic<uint64_t>* counter) { readCounter_ = counter; }

    // Reads answered with no byte at all: each is the filter asking for data past the end of
    // the file, which only a file that ends too early makes it do.
    const uint64_t& readsPastEnd() const { return readsPastEnd_; }

    // The size of the file in bytes, 0 when the system cannot tell.
    uint64_t Size() const;

  private:
    PosixBlockFile(int fd, int folderFd, std::size_t readAhead);

    // The operations the filter calls, each with its own type.
    static intptr_t Close(BlockHandle handle);
    static intptr_t Read(BlockHandle handle, uint8_t* buffer, uint32_t size, uint32_t* count);
    static intptr_t Seek(BlockHandle handle, uint32_t whence, int32_t offset);
    static intptr_t Tell(BlockHandle handle, uint32_t* position);
    static intptr_t Open(BlockHandle* newHandle, uintptr_t kind, const void* named, uintptr_t one);

    BlockFile operations_;  // first member: a BlockHandle is the address of this object
    int fd_;
    int folderFd_;  // the folder that holds the file, for relative opens; -1 for none
    std::atomic<uint64_t>* readCounter_ = nullptr;
    // Reads go through a buffer of readAhead_ bytes: ahead_[0] is the byte at aheadStart_.
    // Owned, freed by the destructor: a smart pointer would not keep the object's layout
    // standard with every compiler.
    std::size_t readAhead_;
    uint8_t* ahead_;
    off_t aheadStart_ = 0;
    std::size_t aheadSize_ = 0;
    off_t position_ = 0;      // where the next read begins
    off_t descriptorAt_ = 0;  // where the descriptor stands
    // Where a read last found the end of the file, -1 before. A filter reading past the end
    // asks again for every byte; those reads are answered without the system.
    off_t endAt_ = -1;
    uint64_t readsPastEnd_ = 0;
};

}  // namespace pcxhost
