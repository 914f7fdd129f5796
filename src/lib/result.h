#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error is the
// one text that ends up in front of the user (or in the bridge reply).
#include <string>
#include <version>
#if defined(__cpp_lib_expected)
#include <expected>
#else
#include "lib/expected_compat.h"
#endif

namespace tavrino {

#if defined(__cpp_lib_expected)
template <typename T, typename E>
using Expected = std::expected<T, E>;
template <typename E>
using Unexpected = std::unexpected<E>;
#else
template <typename T, typename E>
using Expected = compat::expected<T, E>;
template <typename E>
using Unexpected = compat::unexpected<E>;
#endif

template <typename T>
using Result = Expected<T, std::string>;

using Status = Result<void>;

inline Unexpected<std::string> fail(std::string message) {
    return Unexpected<std::string>(std::move(message));
}

}  // namespace tavrino

// Returns the failure of `result` (any Result or Status) from the enclosing function,
// which must itself return a Result or Status; does nothing when it succeeded.
#define TAVRINO_TRY(result)                                                          \
    do {                                                                             \
        if (auto&& tavrino_try_result_ = (result); !tavrino_try_result_) {           \
            return ::tavrino::fail(std::string(tavrino_try_result_.error()));        \
        }                                                                            \
    } while (false)
