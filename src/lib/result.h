#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error is the
// one text that ends up in front of the user (or in the bridge reply).
#include <expected>
#include <string>

namespace tavrino {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace tavrino
