#include "host/pcxconvert/output_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/kit/image_writer.h"

namespace pcxhost {
namespace {

// Symbolic links followed before the chain is taken for a loop, as the system counts them.
constexpr int kMostLinksFollowed = 40;

[[noreturn]] void CannotCreate(const std::filesystem::path& path, int error) {
    throw WriteError("cannot create " + path.string() + ": " + std::strerror(error));
}

// The descriptor a name of the program's own descriptors stands for: /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> OwnDescriptor(std::string_view path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (std::string_view folder :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (!path.starts_with(folder)) continue;
        std::string_view number = path.substr(folder.size());
        int fd = -1;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
        if (error == std::errc() && end == number.data() + number.size() && fd >= 0) return fd;
    }
    return std::nullopt;
}

// The path that `path` leads to once every symbolic link at its end is followed; a link
// whose target does not exist leads to that target, which is then created.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    for (int followed = 0;; ++followed) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        if (followed == kMostLinksFollowed) CannotCreate(path, ELOOP);
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        ssize_t size = readlink(path.c_str(), target.data(), target.size());
        if (size < 0) CannotCreate(path, errno);
        target.resize(static_cast<std::size_t>(size));
        std::filesystem::path next(target);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

int ConnectedSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) CannotCreate(path, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) CannotCreate(path, errno);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(fd);
        CannotCreate(path, error);
    }
    return fd;
}

// A descriptor for writing to what exists at `path` as it is, or nothing when `path` is a
// file to replace (or to create).
std::optional<int> OpenAsItIs(const std::filesystem::path& path) {
    if (std::optional<int> own = OwnDescriptor(path.native())) {
        int fd = fcntl(*own, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) CannotCreate(path, errno);
        return fd;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;  // a new file, perhaps through a link
        CannotCreate(path, errno);
    }
    if (S_ISREG(status.st_mode)) return std::nullopt;
    if (S_ISDIR(status.st_mode)) CannotCreate(path, EISDIR);
    if (S_ISBLK(status.st_mode))
        throw WriteError("will not write " + path.string() + ": it is a block device");
    if (S_ISSOCK(status.st_mode)) return ConnectedSocket(path);
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) CannotCreate(path, errno);
    return fd;
}

}  // namespace

bool OutputFile::WritesAsItIs(const std::filesystem::path& target) {
    if (OwnDescriptor(target.native())) return true;
    struct stat status {};
    return stat(target.c_str(), &status) == 0 &&
           (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    std::optional<int> fd = OpenAsItIs(target_);
    if (!fd) {
        temporary_ = std::make_unique<TemporaryFile>(FollowLinks(target_));
        return;
    }
    direct_ = fdopen(*fd, "wb");
    if (direct_ == nullptr) {
        int error = errno;
        close(*fd);
        CannotCreate(target_, error);
    }
    std::setvbuf(direct_, nullptr, _IOFBF, 1 << 16);
}

OutputFile::~OutputFile() {
    if (direct_ != nullptr) std::fclose(direct_);
}

void OutputFile::Commit() {
    if (temporary_) {
        temporary_->Commit();
        return;
    }
    int error = 0;
    if (std::fflush(direct_) != 0 || std::ferror(direct_)) error = errno ? errno : EIO;
    if (std::fclose(direct_) != 0 && !error) error = errno;
    direct_ = nullptr;
    if (error) ThrowWriteError(error, "cannot write " + target_.string() + ": ");
}

}  // namespace pcxhost
