// Where one output is written, by what the output path names:
//
//   nothing yet, or a regular file:   a temporary file beside it, renamed into place when the
//                                     output is complete; a replaced file keeps its permission
//                                     bits and owner
//   a symbolic link:                  followed to the file it names, which is replaced as
//                                     above, so that the link stays; in a folder that is sticky
//                                     and writable by all (/tmp), only a link of the caller or
//                                     of the folder's owner is followed, as the system's
//                                     protected_symlinks rule allows opens through them: any
//                                     other is refused, so that a link planted there by another
//                                     user cannot turn the output onto a file of the caller's
//   a character device, a FIFO, a     opened and written as it is: no temporary, no rename
//   socket, or one of the program's
//   own descriptors (/dev/stdout,
//   /dev/fd/N)
//
// A block device or a folder is refused: replacing it, or writing an image over what it
// holds, is never what a conversion means. So is a regular file the caller may not write (by
// its permissions; for the superuser, a file no one may write), as cp refuses it, unless the
// rules say to replace it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/kit/temporary_file.h"

namespace pcxhost {

// How an output replaces what its path names.
struct OutputRules {
    bool replaceReadOnly = false;  // --force
    bool syncBeforeRename = true;  // off with --no-sync
};

class OutputFile {
  public:
    // Throws WriteError ("cannot create PATH: reason", "will not ...").
    OutputFile(std::filesystem::path target, const OutputRules& rules);

    // Whether `target` names something written as it is: a device, FIFO or socket that exists,
    // or one of the program's own descriptors.
    static bool WritesAsItIs(const std::filesystem::path& target);
    // Removes the temporary unless it was committed; a device is only closed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return temporary_ ? temporary_->stream() : direct_; }
    // The path as it was given.
    const std::filesystem::path& target() const { return target_; }
    // Whether the output is written as it is, so that what is written cannot be taken back.
    bool writtenAsItIs() const { return direct_ != nullptr; }

    // Flushes the output and, for a temporary, renames it into place. Throws WriteError
    // (BrokenPipe when the reader of a pipe has gone).
    void Commit();

  private:
    std::filesystem::path target_;
    std::unique_ptr<TemporaryFile> temporary_;
    std::FILE* direct_ = nullptr;
};

}  // namespace pcxhost
