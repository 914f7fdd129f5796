#pragma once
#include <string>

namespace tavrino {

// A random (version 4) UUID, lower-case and hyphenated.
[[nodiscard]] std::string new_uuid_v4();

}  // namespace tavrino
