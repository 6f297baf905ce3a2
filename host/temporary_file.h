// An output file written under a temporary name in its target folder and renamed into place
// only when it is complete, so that no half-written output is ever seen under its name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace pcxhost {

class TemporaryFile {
  public:
    // Creates the temporary beside `target`. Throws WriteError ("cannot create TARGET: reason").
    explicit TemporaryFile(std::filesystem::path target);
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
    std::filesystem::path target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

}  // namespace pcxhost
