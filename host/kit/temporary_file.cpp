#include "host/kit/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "host/kit/image_writer.h"
#include "host/kit/interrupt_cleanup.h"

namespace pcxhost {
namespace {

// The permissions a new file would get: what mkstemp's 0600 must be widened to on commit.
mode_t NewFileMode() {
    static const mode_t mode = [] {
        mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// What marks a temporary as this program's, after the target's name.
constexpr std::string_view kMark = ".pcxconvert-";
constexpr std::string_view kUnique = "XXXXXX";
// A temporary untouched for so long is no longer being written.
constexpr std::time_t kStaleSeconds = 60 * 60;

// The temporary's name, ".NAME.pcxconvert-PID-XXXXXX": hidden, named after the target and
// marked with the process that writes it, so that a leftover is recognised for what it is, by
// a person and by a later run; cut short where the target's own name leaves too little room in
// a folder entry for the marks around it.
std::string TemporaryName(const std::filesystem::path& target) {
    const std::string marks =
        std::string(kMark) + std::to_string(getpid()) + "-" + std::string(kUnique);
    std::string name = target.filename().string();
    name.resize(std::min(name.size(), std::size_t{NAME_MAX} - 1 - marks.size()));
    return "." + name + marks;
}

// The process that made the temporary named `name`, when the name is one TemporaryName makes.
std::optional<pid_t> MakerOf(std::string_view name) {
    const std::size_t mark = name.rfind(kMark);
    if (!name.starts_with('.') || mark == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(mark + kMark.size());  // "PID-XXXXXX"
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || rest.size() - dash - 1 != kUnique.size())
        return std::nullopt;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (error != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// Removes from `folder`, once a run, the temporaries that runs ended by SIGKILL, a crash or a
// power cut left there. A file goes only when it is provably one of them and abandoned: a
// regular file of the caller's, named as TemporaryName names them, made by a process that no
// longer exists, and untouched for an hour (a conversion in progress writes all along, so this
// holds even for a process of the same number in another PID namespace sharing the folder).
void RemoveStaleTemporaries(const std::filesystem::path& folder) {
    static std::mutex lock;
    static std::set<std::filesystem::path> swept;
    {
        std::lock_guard hold(lock);
        if (!swept.insert(folder).second) return;
    }
    DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr) return;
    const int at = dirfd(entries);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(entries)) {
        const std::optional<pid_t> maker = MakerOf(entry->d_name);
        if (!maker || *maker == getpid()) continue;
        struct stat status {};
        if (fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) continue;
        if (now - status.st_mtime < kStaleSeconds) continue;
        if (kill(*maker, 0) == 0 || errno != ESRCH) continue;
        unlinkat(at, entry->d_name, 0);
    }
    closedir(entries);
}

std::string Reason(const std::filesystem::path& path, const char* doing, int error) {
    return std::string("cannot ") + doing + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

TemporaryFile::TemporaryFile(std::filesystem::path target, bool sync)
    : target_(std::move(target)), sync_(sync) {
    NewFileMode();
    struct stat existing {};
    if (stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) replaced_ = existing;
    std::filesystem::path folder = target_.parent_path();
    RemoveStaleTemporaries(folder);
    std::string name = TemporaryName(target_);
    std::string pattern = (folder.empty() ? std::filesystem::path(name) : folder / name).string();
    int fd = MakeRegisteredTemporary(pattern);
    if (fd < 0) throw WriteError(Reason(target_, "create", errno));
    temporary_ = pattern;
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        int error = errno;
        close(fd);
        unlink(temporary_.c_str());
        ForgetTemporary(temporary_);
        throw WriteError(Reason(target_, "create", error));
    }
    // Large writes: a page goes out in few system calls.
    std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
}

TemporaryFile::~TemporaryFile() {
    if (temporary_.empty()) return;
    if (stream_ != nullptr) std::fclose(stream_);
    unlink(temporary_.c_str());
    ForgetTemporary(temporary_);
}

int TemporaryFile::KeepAttributes(int fd) const {
    if (!replaced_) return fchmod(fd, NewFileMode()) == 0 ? 0 : errno;
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits. Only the
    // superuser may give a file away, and a user only to a group of theirs: where that is
    // refused, the new file is the user's, as a file they write anew would be.
    if (fchown(fd, replaced_->st_uid, replaced_->st_gid) != 0) {
        if (errno != EPERM) return errno;
        if (fchown(fd, static_cast<uid_t>(-1), replaced_->st_gid) != 0 && errno != EPERM)
            return errno;
    }
    return fchmod(fd, replaced_->st_mode & 07777) == 0 ? 0 : errno;
}

int TemporaryFile::WriteInPlace(int from) const {
    int to = open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (to < 0) return errno;
    int error = 0;
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            break;
        }
        for (ssize_t put = 0; put < got && !error;) {
            ssize_t wrote = write(to, buffer.data() + put, std::size_t(got - put));
            if (wrote < 0 && errno != EINTR) error = errno;
            if (wrote > 0) put += wrote;
        }
        if (error) break;
        at += got;
    }
    if (!error && sync_ && fsync(to) != 0) error = errno;
    if (close(to) != 0 && !error) error = errno;
    return error;
}

void TemporaryFile::Commit() {
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    // A file of several hard links is written in place, once the image is complete, so that
    // each of its names shows the new image: the rename would give this name a new file and
    // leave the old image under the others. The file keeps its attributes.
    struct stat existing {};
    const bool linked =
        stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_nlink > 1;
    if (!error) error = linked ? WriteInPlace(fileno(stream_)) : KeepAttributes(fileno(stream_));
    if (!error && sync_ && !linked && fsync(fileno(stream_)) != 0) error = errno;
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (error) throw WriteError(Reason(target_, "write", error));
    if (linked ? unlink(temporary_.c_str()) != 0
               : std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw WriteError(Reason(target_, "write", errno));
    ForgetTemporary(temporary_);
    temporary_.clear();
}

}  // namespace pcxhost
