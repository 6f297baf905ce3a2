// A shared library opened by path at run time (dlopen), its symbols bound at once and kept to
// itself, closed with this object: the filter as a viewer loads it, and the document writers'
// module.
#pragma once

#include <string>

namespace pcxhost {

class SharedLibrary {
  public:
    // Opens the library at `path`. Throws std::runtime_error with the loader's reason, which
    // begins with the path.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the symbol `name`, or null when the library has none.
    void* Symbol(const char* name) const;

  private:
    void* handle_;
};

}  // namespace pcxhost
