#include <csignal>
#include <cstdlib>

#include "platform/process_init.h"

namespace tavrino::platform {

void init_process() { std::signal(SIGPIPE, SIG_IGN); }

std::string take_env(const char* name) {
    const char* value = std::getenv(name);
    std::string out = value != nullptr ? value : "";
    unsetenv(name);
    return out;
}

}  // namespace tavrino::platform
