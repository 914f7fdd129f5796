#include "platform/shared_library.h"
#include "platform/win_support.h"

namespace tavrino::platform {

Result<SharedLibrary> SharedLibrary::load(std::string_view stem, int major) {
    // Libraries built the way this program is (MinGW-w64 and libtool) carry their major
    // version in the file name, "libcurl-4.dll", as the Linux name carries it after ".so".
    // Windows has no libcurl of its own: the one used is shipped in the program's folder.
    std::string file = "lib" + std::string(stem) + "-" + std::to_string(major) + ".dll";
    // The program's folder, System32 and folders the program added, for the library and
    // everything it depends on: never the working directory or PATH, where anyone's
    // project could put a DLL of that name.
    HMODULE handle =
        ::LoadLibraryExW(win::widen(file).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (handle == nullptr) return fail(file + ": " + win::last_error_text());
    return SharedLibrary(reinterpret_cast<void*>(handle), std::move(file));
}

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace tavrino::platform
