// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/fixture_builder.h"

namespace hosttest {

// Owns the folder on disk: copying is deleted because two owners would both remove it, and that
// rules out moving too.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pcxconvert-test-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so `pattern` is the real path only
        // after this call.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchFolder() {
        // Taking an error code keeps remove_all from reporting a failure by exception, which would
        // end the test program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Replaces an existing file; a subfolder in `name` must exist already.
    void Write(const std::string& name, const fixture::Bytes& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // A file that does not exist reads as empty bytes.
    fixture::Bytes Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return fixture::Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Every name in the folder, hidden ones too, sorted.
    std::vector<std::string> Names() const {
        // Subfolders are listed by name but not entered. The iterator's order is unspecified,
        // hence the sort.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace hosttest
