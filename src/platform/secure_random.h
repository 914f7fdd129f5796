#pragma once
#include <cstddef>
#include <string>

#include "lib/result.h"

namespace tavrino::platform {

// `count` bytes from the operating system's cryptographic random source.
[[nodiscard]] Result<std::string> secure_random_bytes(std::size_t count);

}  // namespace tavrino::platform
