#pragma once
#include <string>

namespace tavrino::platform {

// Process-wide settings made once at start: a write to a closed pipe or socket must
// come back as an error, not end the process.
void init_process();

// Reads the variable and removes it from the environment, so that programs started
// later never inherit it, and overwrites it in the copy of the environment the process
// was started with, which the system may still show to other processes of the user.
// Call it before any thread or child exists: a child made earlier keeps the value, and
// another thread may be reading the environment. Empty when unset.
[[nodiscard]] std::string take_env(const char* name);

}  // namespace tavrino::platform
