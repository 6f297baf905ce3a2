/*
 * Ties a dlopen handle to an object's lifetime; addresses from Symbol must not be used once that
 * object is gone.
 */
#include "host/kit/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace pcxhost {

SharedLibrary::SharedLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
}

SharedLibrary::~SharedLibrary() {
    dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace pcxhost
