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

// Whether the link `path` (its status `link`) may be followed, by the rule the system applies
// to opens through links when protected_symlinks is set: in a folder that is sticky and
// writable by all, only a link of the caller or of the folder's owner.
bool MayFollow(const std::filesystem::path& path, const struct stat& link) {
    if (link.st_uid == geteuid()) return true;
    const std::filesystem::path parent = path.parent_path();
    struct stat folder {};
    if (stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == folder.st_uid;
}

// The path that `path` leads to once every symbolic link at its end is followed; a link
// whose target does not exist leads to that target, which is then created.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    for (int followed = 0;; ++followed) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        if (followed == kMostLinksFollowed) CannotCreate(path, ELOOP);
        if (!MayFollow(path, status))
            throw WriteError("will not follow " + path.string() +
                             ": a symbolic link of another user in a shared folder");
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

// A copy of the program's own descriptor that `path` names, or nothing.
std::optional<int> OwnDescriptorCopy(const std::filesystem::path& path) {
    std::optional<int> own = OwnDescriptor(path.native());
    if (!own) return std::nullopt;
    int fd = fcntl(*own, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) CannotCreate(path, errno);
    return fd;
}

// Whether the caller may replace the regular file `status` of `path`: what its permissions let
// the caller write; for the superuser, whom they do not bind, a file someone may write.
bool MayReplace(const std::filesystem::path& path, const struct stat& status) {
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    return geteuid() != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// A descriptor for writing to what exists at `path` (its links followed) as it is, or nothing
// when `path` is a file to replace (or to create).
std::optional<int> OpenAsItIs(const std::filesystem::path& path, const OutputRules& rules) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;  // a new file, perhaps through a link
        CannotCreate(path, errno);
    }
    if (S_ISREG(status.st_mode)) {
        if (!rules.replaceReadOnly && !MayReplace(path, status))
            throw WriteError("will not replace " + path.string() +
                             ": it is read-only (--force replaces it)");
        return std::nullopt;
    }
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

OutputFile::OutputFile(std::filesystem::path target, const OutputRules& rules)
    : target_(std::move(target)) {
    std::optional<int> fd = OwnDescriptorCopy(target_);
    if (!fd) {
        const std::filesystem::path file = FollowLinks(target_);
        fd = OpenAsItIs(file, rules);
        if (!fd) {
            temporary_ = std::make_unique<TemporaryFile>(file, rules.syncBeforeRename);
            return;
        }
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
