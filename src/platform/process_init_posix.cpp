#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/process_init.h"

namespace tavrino::platform {
namespace {

// The bounds of the environment block the process was started with, from /proc/self/stat
// (fields 50 and 51, "env_start" and "env_end"); nothing when they cannot be read.
bool initial_environment(std::uintptr_t& start, std::uintptr_t& end) {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    // After the command name come the fields from the third on; env_start is the 50th.
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int number = 3; number < 50; ++number) {
        if (!(fields >> field)) return false;
    }
    unsigned long long first = 0;
    unsigned long long last = 0;
    if (!(fields >> first >> last) || first == 0 || last <= first) return false;
    start = static_cast<std::uintptr_t>(first);
    end = static_cast<std::uintptr_t>(last);
    return true;
}

// Overwrites every "<name>=..." string of the block the process was started with. The
// kernel shows that block, and not the current environment, as /proc/<pid>/environ, to
// every process of the same user; unsetenv only unlinks the variable from the list the C
// library keeps. The strings are no longer in that list, so nothing reads them afterwards.
void wipe_from_initial_environment(std::string_view name) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    if (!initial_environment(start, end)) return;
    char* const block = reinterpret_cast<char*>(start);
    const std::size_t size = end - start;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = strnlen(block + at, size - at);
        const std::string_view entry(block + at, length);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            // volatile: the compiler must not drop stores to memory it sees no reader of.
            volatile char* bytes = block + at;
            for (std::size_t i = 0; i < length; ++i) bytes[i] = '\0';
        }
        at += length + 1;
    }
}

}  // namespace

void init_process() { std::signal(SIGPIPE, SIG_IGN); }

std::string take_env(const char* name) {
    const char* value = std::getenv(name);
    std::string out = value != nullptr ? value : "";
    unsetenv(name);
    wipe_from_initial_environment(name);
    return out;
}

}  // namespace tavrino::platform
