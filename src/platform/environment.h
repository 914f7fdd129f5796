#pragma once
// This process's environment variables, as UTF-8 text. On Windows the C runtime keeps a
// copy of its own in the ANSI code page, which mangles names outside it and never sees a
// change made through the system's wide calls; this header reads and changes the
// system's own block instead, so every part of the program sees the same values.
#include <optional>
#include <string>

#include "lib/result.h"

namespace tavrino::platform {

// The value, or nothing when the variable is unset (set but empty is an empty text). On
// Linux the value is the variable's bytes as they are, which need not be UTF-8.
[[nodiscard]] std::optional<std::string> get_env(const char* name);

// Sets or replaces the variable for this process and the programs it starts later. Not
// for use while other threads may read the environment (the C library's own rule).
[[nodiscard]] Status set_env(const char* name, const std::string& value);

// Removes the variable; removing one that is unset succeeds.
[[nodiscard]] Status unset_env(const char* name);

}  // namespace tavrino::platform
