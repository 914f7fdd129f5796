/*
 * Fills a string by calling getrandom until the requested length is reached, because one call may
 * deliver fewer bytes than asked.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/secure_random.h"

namespace tavrino::platform {

Result<std::string> secure_random_bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(out.data() + filled, count - filled, 0);
        if (got < 0) {
            // Interrupted by a signal before copying anything: `filled` is unchanged, so the same
            // request is repeated.
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

}  // namespace tavrino::platform
