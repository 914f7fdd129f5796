#pragma once
// Whether a process is still running (on Linux read from /proc, a zombie counting as
// gone), and, on Linux, which running processes carry a given command line or
// environment entry.
#ifdef _WIN32
#include "platform/win_support.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavrino::test {

inline bool alive(int pid) {
#ifdef _WIN32
    platform::win::ScopedHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process.valid()) return false;
    DWORD code = 0;
    return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
#else
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.substr(close + 2, 1) != "Z";
#endif
}

inline bool gone_within(int pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (alive(pid) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !alive(pid);
}

#ifndef _WIN32
// The NUL-separated strings of /proc/<pid>/<file> ("cmdline", "environ"); empty when
// the process is gone or the file cannot be read.
inline std::vector<std::string> proc_strings(int pid, const char* file) {
    // Plain reads: a process that ends meanwhile makes them fail, which counts as empty.
    std::string block;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[16384];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) block.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find('\0', at);
        if (end == std::string::npos) end = block.size();
        out.push_back(block.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Running processes (zombies excluded) for which `matches(pid)` holds.
inline std::vector<int> running_processes(const std::function<bool(int)>& matches) {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid > 0 && matches(pid) && alive(pid)) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// Running processes whose environment, as they were started with it, has an entry that
// begins with `prefix` (a whole "KEY=value", or "KEY=" and the start of a value).
inline std::vector<int> processes_with_env(const std::string& prefix) {
    return running_processes([&](int pid) {
        for (const std::string& entry : proc_strings(pid, "environ")) {
            if (entry.rfind(prefix, 0) == 0) return true;
        }
        return false;
    });
}

#endif

}  // namespace tavrino::test
