#include <dlfcn.h>

#include "platform/shared_library.h"

namespace tavrino::platform {

Result<SharedLibrary> SharedLibrary::load(std::string_view stem, int major) {
    // A bare file name: the loader looks where the system keeps libraries, not in the
    // working directory.
    std::string file = "lib" + std::string(stem) + ".so." + std::to_string(major);
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return fail(error != nullptr ? std::string(error) : file + ": não pôde ser carregada");
    }
    return SharedLibrary(handle, std::move(file));
}

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace tavrino::platform
