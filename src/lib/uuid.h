#pragma once
#include <string>

namespace tavrino {

// A version 4 UUID, lower-case and hyphenated, made from 16 random bytes (the version and
// variant bits are set here). New identifiers come from platform::new_uuid_v4(), which
// feeds this with the system's random source.
[[nodiscard]] std::string uuid_v4_from_bytes(std::string bytes);

}  // namespace tavrino
