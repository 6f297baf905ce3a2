#include "temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image_writer.h"
#include "interrupt_cleanup.h"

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

std::string Reason(const std::filesystem::path& path, const char* doing, int error) {
    return std::string("cannot ") + doing + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

TemporaryFile::TemporaryFile(std::filesystem::path target) : target_(std::move(target)) {
    NewFileMode();
    std::filesystem::path folder = target_.parent_path();
    // Hidden, and named after the target, so that a leftover is recognised for what it is.
    std::string name = "." + target_.filename().string() + ".XXXXXX";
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

void TemporaryFile::Commit() {
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    if (!error && fchmod(fileno(stream_), NewFileMode()) != 0) error = errno;
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (error) throw WriteError(Reason(target_, "write", error));
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw WriteError(Reason(target_, "write", errno));
    ForgetTemporary(temporary_);
    temporary_.clear();
}

}  // namespace pcxhost
