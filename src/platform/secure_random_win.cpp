// <windows.h> (through win_support.h) comes before the headers that need it.
// clang-format off
#include "platform/win_support.h"
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdio>

#include "platform/secure_random.h"

namespace tavrino::platform {

Result<std::string> secure_random_bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // The system's preferred generator needs no algorithm handle; one call takes at
        // most a ULONG's worth of bytes.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - filled, 1u << 30));
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + filled), chunk,
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
            return fail(std::string("BCryptGenRandom falhou (NTSTATUS ") + code + ")");
        }
        filled += chunk;
    }
    return out;
}

}  // namespace tavrino::platform
