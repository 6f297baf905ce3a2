// An output file written under a temporary name in its target folder and renamed into place
// only when it is complete, so that no half-written output is ever seen under its name. A file
// it replaces keeps its permission bits and, where the system allows, its owner and group. A
// file of several hard links is not replaced but written over, once the image is complete, so
// that all its names keep showing one file.
//
// With `sync`, the data reach the disk (fsync) before the rename: without it, a power cut soon
// after the conversion can leave the new name on an empty or partial file, since the system may
// write the folder's change before the file's data.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace pcxhost {

class TemporaryFile {
  public:
    // Creates the temporary beside `target`. Throws WriteError ("cannot create TARGET: reason").
    TemporaryFile(std::filesystem::path target, bool sync);
    // Removes the temporary unless it was committed.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* stream() { return stream_; }
    const std::filesystem::path& target() const { return target_; }

    // Flushes and closes the stream, and renames the temporary to the target, replacing what
    // was there. Throws WriteError.
    void Commit();

  private:
    // Gives the file at `fd` the attributes of the file it replaces. Answers 0, or errno.
    int KeepAttributes(int fd) const;
    // Copies the complete temporary at `from` over the target's own contents. Answers 0, or
    // errno.
    int WriteInPlace(int from) const;

    std::filesystem::path target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool sync_;
    // The replaced file's permission bits, owner and group; nothing for a new file.
    std::optional<struct stat> replaced_;
};

}  // namespace pcxhost
