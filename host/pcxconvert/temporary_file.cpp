#include "host/pcxconvert/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/kit/image_writer.h"
#include "host/pcxconvert/interrupt_cleanup.h"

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

// The temporary's name: hidden, and named after the target, so that a leftover is recognised
// for what it is; cut short where the target's own name leaves too little room in a folder
// entry for the marks around it.
std::string TemporaryName(const std::filesystem::path& target) {
    constexpr std::string_view kUnique = ".XXXXXX";
    constexpr std::size_t kLongestName = NAME_MAX;
    std::string name = target.filename().string();
    name.resize(std::min(name.size(), kLongestName - 1 - kUnique.size()));
    return "." + name + std::string(kUnique);
}

std::string Reason(const std::filesystem::path& path, const char* doing, int error) {
    return std::string("cannot ") + doing + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

TemporaryFile::TemporaryFile(std::filesystem::path target) : target_(std::move(target)) {
    NewFileMode();
    struct stat existing {};
    if (stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) replaced_ = existing;
    std::filesystem::path folder = target_.parent_path();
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
