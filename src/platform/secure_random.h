#pragma once
#include <cstddef>
#include <random>
#include <string>

#include "lib/result.h"
#include "lib/uuid.h"

namespace tavrino::platform {

// `count` bytes from the operating system's cryptographic random source.
[[nodiscard]] Result<std::string> secure_random_bytes(std::size_t count);

// A random (version 4) UUID, lower-case and hyphenated.
[[nodiscard]] inline std::string new_uuid_v4() {
    auto random = secure_random_bytes(16);
    if (random) return uuid_v4_from_bytes(std::move(*random));
    // The system source does not fail in practice; a unique name is still needed.
    std::random_device device;
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<char>(device() & 0xff));
    return uuid_v4_from_bytes(std::move(bytes));
}

}  // namespace tavrino::platform
