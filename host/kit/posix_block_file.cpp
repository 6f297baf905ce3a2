/*
 * Serves a table of C-style file operations from a POSIX descriptor. OpenPath, AdoptDescriptor and
 * OpenNeighbour build the object, and its handle is then passed to the static operations, which
 * cast it back with FromHandle. Seek only changes position_; Read copies from the read-ahead
 * buffer and goes to the system when position_ lies outside it. descriptorAt_ follows the real
 * descriptor offset, so whatever moves that offset must update it too. Close deletes the object,
 * after which its handle is invalid.
 */
#include "host/kit/posix_block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "host/kit/block_position.h"

namespace pcxhost {
namespace {

[[noreturn]] void ThrowErrno(int error) {
    throw std::system_error(error, std::generic_category());
}

int CheckedFd(int fd) {
    if (fd < 0) ThrowErrno(errno);
    return fd;
}

// Closes `fd` when the file is not one a reader can take: a folder reads nothing sensible.
void RequireNotFolder(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        // The error is picked before close, which may overwrite errno. When fstat fails, the
        // zeroed status does not look like a folder, so errno is the one reported.
        int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(fd);
        ThrowErrno(error);
    }
}

// Closes `fd` when its folder could not be opened (`folderFd` below 0), and throws why.
void RequireFolder(int fd, int folderFd) {
    if (folderFd >= 0) return;
    const int error = errno;
    close(fd);
    ThrowErrno(error);
}

}  // namespace

// At least one byte of read-ahead is kept: a read of 0 bytes returns 0, which Read would take for
// the end of the file. ahead_ is sized from readAhead_, so that member must stay declared before
// it.
PosixBlockFile::PosixBlockFile(int fd, int folderFd, std::size_t readAhead)
    : operations_{&Close, &Read, nullptr, &Seek, &Tell, nullptr, &Open},
      fd_(fd),
      folderFd_(folderFd),
      readAhead_(std::max<std::size_t>(1, readAhead)),
      // Left uninitialised: its pages are touched only as far as reads fill them.
      ahead_(new uint8_t[readAhead_]) {
    static_assert(std::is_standard_layout_v<PosixBlockFile>,
                  "the BlockFile must sit at the object's address");
}

PosixBlockFile::~PosixBlockFile() {
    delete[] ahead_;
    close(fd_);
    if (folderFd_ >= 0) close(folderFd_);
}

PosixBlockFile& PosixBlockFile::FromHandle(BlockHandle handle) {
    return *reinterpret_cast<PosixBlockFile*>(handle);
}

std::unique_ptr<PosixBlockFile> PosixBlockFile::OpenPath(const std::string& path,
                                                         std::size_t readAhead) {
    int fd = CheckedFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    RequireNotFolder(fd);
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A path without a folder part, such as "page.pcx", gives an empty parent, and its folder is
    // the current directory. O_PATH suffices because the descriptor serves only as a base for
    // openat and is never read.
    int folderFd = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    RequireFolder(fd, folderFd);
    return std::unique_ptr<PosixBlockFile>(new PosixBlockFile(fd, folderFd, readAhead));
}

std::unique_ptr<PosixBlockFile> PosixBlockFile::AdoptDescriptor(int fd, std::size_t readAhead) {
    return std::unique_ptr<PosixBlockFile>(new PosixBlockFile(fd, -1, readAhead));
}

bool PosixBlockFile::IsBareName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos;
}

std::unique_ptr<PosixBlockFile> PosixBlockFile::OpenNeighbour(const PosixBlockFile& base,
                                                              std::string_view name) {
    if (!IsBareName(name)) ThrowErrno(EINVAL);
    if (base.folderFd_ < 0) ThrowErrno(ENOENT);
    std::string bare(name);
    int fd = CheckedFd(openat(base.folderFd_, bare.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    RequireNotFolder(fd);
    // The neighbour gets its own duplicate, since each object closes its folder descriptor in the
    // destructor and either may go first.
    int folderFd = fcntl(base.folderFd_, F_DUPFD_CLOEXEC, 0);
    RequireFolder(fd, folderFd);
    return std::unique_ptr<PosixBlockFile>(new PosixBlockFile(fd, folderFd, base.readAhead_));
}

// pread leaves the descriptor's offset alone, so descriptorAt_ stays true. Short reads are
// continued; a count below `size` means the end or an error, which the caller cannot tell apart.
std::size_t PosixBlockFile::Peek(uint8_t* buffer, std::size_t size, uint64_t offset) const {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

uint64_t PosixBlockFile::Size() const {
    struct stat status {};
    if (fstat(fd_, &status) != 0 || status.st_size < 0) return 0;
    return static_cast<uint64_t>(status.st_size);
}

intptr_t PosixBlockFile::Close(BlockHandle handle) {
    delete &FromHandle(handle);
    return 0;
}

// The filter asks for 2048 bytes at a time; the system is asked for readAhead_.
intptr_t PosixBlockFile::Read(BlockHandle handle, uint8_t* buffer, uint32_t size, uint32_t* count) {
    PosixBlockFile& file = FromHandle(handle);
    uint32_t done = 0;
    while (done < size) {
        // Offset of the read position within the buffer, negative after a seek back before it.
        // With 4096 bytes buffered from 0, a read of 2048 at 3000 takes 1096 bytes here, then the
        // loop refills for the other 952.
        const off_t inAhead = file.position_ - file.aheadStart_;
        if (inAhead >= 0 && inAhead < static_cast<off_t>(file.aheadSize_)) {
            const auto n = static_cast<uint32_t>(
                std::min<off_t>(size - done, static_cast<off_t>(file.aheadSize_) - inAhead));
            std::memcpy(buffer + done, file.ahead_ + inAhead, n);
            done += n;
            file.position_ += n;
            continue;
        }
        // Checked after the buffer, so bytes already held are still served. Once an end is found,
        // data appended to the file there later is not seen.
        if (file.endAt_ >= 0 && file.position_ >= file.endAt_) break;
        // Starts as a failure, so that a failed lseek below is handled like a failed read.
        ssize_t got = -1;
        // Reading in order needs no lseek, which is what lets a pipe work as input.
        if (file.descriptorAt_ == file.position_ ||
            lseek(file.fd_, file.position_, SEEK_SET) == file.position_) {
            file.descriptorAt_ = file.position_;
            do {
                got = read(file.fd_, file.ahead_, file.readAhead_);
            } while (got < 0 && errno == EINTR);
        }
        // After a seek far past the end this records that far position; a later read nearer the
        // true end lowers it.
        if (got == 0) file.endAt_ = file.position_;
        if (got <= 0) {
            // A failure after some bytes is reported by the next read.
            if (got < 0 && done == 0) {
                *count = 0;
                return 1;
            }
            break;
        }
        file.aheadStart_ = file.position_;
        file.aheadSize_ = static_cast<std::size_t>(got);
        file.descriptorAt_ += got;
    }
    *count = done;
    // A failed read has returned before this point, so only reads that met the end are counted; a
    // request for 0 bytes is not.
    if (done == 0 && size > 0) ++file.readsPastEnd_;
    if (file.readCounter_) file.readCounter_->fetch_add(*count, std::memory_order_relaxed);
    return 0;
}

// Only the position moves: the next read that needs the system seeks there.
intptr_t PosixBlockFile::Seek(BlockHandle handle, uint32_t whence, int32_t offset) {
    PosixBlockFile& file = FromHandle(handle);
    const std::optional<int64_t> target =
        SeekTarget(whence, offset, file.position_, [&file]() -> std::optional<int64_t> {
            const off_t end = lseek(file.fd_, 0, SEEK_END);
            if (end < 0) return std::nullopt;
            // Measuring the end moved the descriptor. Without this update the next Read could skip
            // its lseek and fetch bytes from the wrong place.
            file.descriptorAt_ = end;
            return end;
        });
    if (!target) return 1;
    file.position_ = *target;
    return 0;
}

intptr_t PosixBlockFile::Tell(BlockHandle handle, uint32_t* position) {
    return TellPosition(FromHandle(handle).position_, position) ? 0 : 1;
}

intptr_t PosixBlockFile::Open(BlockHandle* newHandle, uintptr_t kind, const void* named,
                              uintptr_t /*one*/) {
    // The caller gets a status, not an exception, so everything the open functions throw is turned
    // into 1 here. *newHandle is written only on success, when ownership passes to whoever holds
    // the handle.
    try {
        std::unique_ptr<PosixBlockFile> file;
        if (kind == SpecPath) {
            file = OpenPath(static_cast<const char*>(named));
        } else if (kind == SpecRelative) {
            const auto* relative = static_cast<const RelativeOpenSpec*>(named);
            if (relative->base == nullptr) return 1;
            // The name field may lack a terminator, so the search for one stops at the field's
            // size.
            std::string_view name(relative->name, strnlen(relative->name, RelativeNameSize));
            if (name.size() == RelativeNameSize) return 1;  // no terminator inside the field
            file = OpenNeighbour(FromHandle(relative->base), name);
        } else {
            return 1;
        }
        *newHandle = file.release()->handle();
        return 0;
    } catch (...) {
        return 1;  // the filter learns only that the open failed
    }
}

}  // namespace pcxhost
