#pragma once
// A system library loaded the first time it is needed instead of at start, for what few
// runs use (the updater's downloads): its whole dependency tree is then mapped only into
// the runs that use it.
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tavrino::platform {

class SharedLibrary {
  public:
    // Loads the library `stem` of major version `major` ("curl", 4: libcurl.so.4) through
    // the system's own search (never the working directory), all its symbols bound at once
    // and kept to itself. A library loaded is never unloaded: what it set up (threads,
    // handlers) may outlive any call into it.
    [[nodiscard]] static Result<SharedLibrary> load(std::string_view stem, int major);

    // The address of `name`, or null when the library has no such symbol.
    [[nodiscard]] void* symbol(const char* name) const;
    // The file name the system was asked for.
    [[nodiscard]] const std::string& file_name() const { return file_name_; }

  private:
    SharedLibrary(void* handle, std::string file_name)
        : handle_(handle), file_name_(std::move(file_name)) {}
    void* handle_ = nullptr;
    std::string file_name_;
};

}  // namespace tavrino::platform
