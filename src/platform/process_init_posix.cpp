// Process-wide set-up made once at start. Besides the settings, what keeps every process
// this program starts under its control: this process as a child subreaper, a cgroup for
// the children where ours is delegated to us, the guard that outlives us by a moment, and
// the thread that reaps adopted orphans. Which processes belong to what is decided in
// process_tree_posix.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/posix_support.h"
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


// How often ended orphans are collected.
constexpr auto kReapInterval = std::chrono::seconds(1);
// The guard looks at our descendants this often.
constexpr int kGuardPollMs = 100;

// ---- Cgroups -------------------------------------------------------------------------

// "\040" and friends in /proc/self/mountinfo paths.
std::string unescape_mount_path(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Our cgroup (v2) as a directory, and whether we may manage children below it: it is
// the root of the hierarchy as we see it (our own container or machine), or the system
// delegated it (systemd marks such a cgroup with a "delegate" attribute).
std::optional<std::string> delegated_cgroup_dir() {
    std::string relative;
    {
        std::ifstream cgroups("/proc/self/cgroup");
        std::string line;
        while (std::getline(cgroups, line)) {
            if (line.rfind("0::", 0) == 0) relative = line.substr(3);
        }
    }
    if (relative.empty() || relative.find("(deleted)") != std::string::npos) return std::nullopt;
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        if (!(tail >> type) || type != "cgroup2") continue;
        std::istringstream head(line.substr(0, dash));
        std::string id, parent, device, root, mount_point;
        if (!(head >> id >> parent >> device >> root >> mount_point)) continue;
        root = unescape_mount_path(root);
        mount_point = unescape_mount_path(mount_point);
        std::string below;
        if (root == "/") {
            below = relative;
        } else if (relative.rfind(root, 0) == 0) {
            below = relative.substr(root.size());
        } else {
            continue;
        }
        if (below.empty()) below = "/";
        const std::string dir = below == "/" ? mount_point : mount_point + below;
        bool delegated = below == "/";
        for (const char* attribute : {"user.delegate", "trusted.delegate"}) {
            char value[8] = {};
            const ssize_t n = ::getxattr(dir.c_str(), attribute, value, sizeof value - 1);
            if (n == 1 && value[0] == '1') delegated = true;
        }
        if (delegated) return dir;
        return std::nullopt;
    }
    return std::nullopt;
}

// Moves a short-lived child into `dir` to see that the system allows it.
bool can_move_children_into(const std::string& dir) {
    const int fd = ::open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const pid_t probe = fork();
    if (probe == 0) _exit(::write(fd, "0", 1) == 1 ? 0 : 1);
    ::close(fd);
    if (probe < 0) return false;
    return posix::wait_for_exit(probe).success();
}

void setup_cgroups() {
    auto base = delegated_cgroup_dir();
    if (!base) return;
    const std::string dir = *base + "/tavrino-" + posix::instance_id();
    if (::mkdir(dir.c_str(), 0755) != 0) return;
    struct stat info {};
    const std::string probe = dir + "/probe";
    const bool usable = ::stat((dir + "/cgroup.kill").c_str(), &info) == 0 &&
                        ::mkdir(probe.c_str(), 0755) == 0 && can_move_children_into(probe);
    posix::remove_cgroup_tree(probe, std::chrono::milliseconds(500));
    if (!usable) {
        ::rmdir(dir.c_str());
        return;
    }
    posix::supervision_state().cgroup_instance = dir;
}

// ---- The guard -----------------------------------------------------------------------

struct Known {
    unsigned long long start_time = 0;
};

[[noreturn]] void run_guard(int read_fd, int owner, int owner_pgid, int owner_sid) {
    std::map<int, Known> known;
    // Groups and sessions of what we saw, kept while any process is still in them: an id
    // in use as a group or session cannot be given to a new process, so killing it later
    // cannot hit a stranger.
    std::set<int> groups;
    std::set<int> sessions;
    // Sessions the owner detached on purpose, kept while anyone is in them.
    std::set<int> released;
    std::string pending;
    const int self = static_cast<int>(::getpid());
    while (true) {
        pollfd fd{read_fd, POLLIN, 0};
        if (::poll(&fd, 1, kGuardPollMs) > 0) {
            char bytes[256];
            const ssize_t n = ::read(read_fd, bytes, sizeof bytes);
            if (n == 0 || (n < 0 && errno != EINTR)) break;  // the owner is gone
            if (n > 0) pending.append(bytes, static_cast<std::size_t>(n));
            while (pending.size() >= sizeof(int)) {
                int sid = 0;
                std::memcpy(&sid, pending.data(), sizeof sid);
                pending.erase(0, sizeof sid);
                released.insert(sid);
                // Seen before the message came: it is not ours all the same.
                sessions.erase(sid);
                groups.erase(sid);
            }
        }
        const std::vector<posix::ProcessEntry> table = posix::process_table();
        std::unordered_map<int, std::vector<const posix::ProcessEntry*>> children;
        std::set<int> live_groups;
        std::set<int> live_sessions;
        std::map<int, unsigned long long> alive;
        for (const auto& entry : table) {
            children[entry.ppid].push_back(&entry);
            live_groups.insert(entry.pgid);
            live_sessions.insert(entry.sid);
            alive[entry.pid] = entry.start_time;
        }
        std::vector<int> stack = {owner};
        while (!stack.empty()) {
            const int pid = stack.back();
            stack.pop_back();
            auto it = children.find(pid);
            if (it == children.end()) continue;
            for (const posix::ProcessEntry* child : it->second) {
                if (child->pid == self || released.contains(child->sid)) continue;
                stack.push_back(child->pid);
                known.try_emplace(child->pid, Known{child->start_time});
                if (child->pgid > 1 && child->pgid != owner_pgid) groups.insert(child->pgid);
                if (child->sid > 1 && child->sid != owner_sid) sessions.insert(child->sid);
            }
        }
        for (auto it = known.begin(); it != known.end();) {
            auto found = alive.find(it->first);
            it = found != alive.end() && found->second == it->second.start_time ? std::next(it) : known.erase(it);
        }
        std::erase_if(groups, [&](int group) { return !live_groups.contains(group); });
        std::erase_if(sessions, [&](int session) { return !live_sessions.contains(session); });
        std::erase_if(released, [&](int session) { return !live_sessions.contains(session); });
    }

    const std::string& instance = posix::supervision_state().cgroup_instance;
    posix::kill_cgroup(instance);
    posix::TreeSelection selection;
    selection.self = owner;
    selection.spared = {self};
    selection.groups = groups;
    selection.sessions = sessions;
    selection.spared_sessions = released;
    selection.instance_markers = true;
    for (const auto& [pid, record] : known) {
        if (posix::start_time_of(pid) == record.start_time) selection.roots.push_back(pid);
    }
    posix::kill_selection(selection, owner_pgid, false);
    // Empty by now or soon; a directory that will not go is left to the system.
    posix::remove_cgroup_tree(instance, std::chrono::milliseconds(1000));
    _exit(0);
}

void start_guard() {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    const int owner = static_cast<int>(::getpid());
    const int owner_pgid = static_cast<int>(::getpgrp());
    const int owner_sid = static_cast<int>(::getsid(0));
    const pid_t guard = fork();
    if (guard < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return;
    }
    if (guard > 0) {
        // The write end stays open for as long as this process lives.
        ::close(pipe_fds[0]);
        posix::supervision_state().guard_pid = guard;
        // Never blocks a caller, even if the guard stopped reading.
        ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
        posix::supervision_state().guard_fd = pipe_fds[1];
        return;
    }
    // The guard: its own session, deaf to the signals a terminal or a polite stop sends,
    // so that it is still there when the owner is gone.
    ::close(pipe_fds[1]);
    setsid();
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    run_guard(pipe_fds[0], owner, owner_pgid, owner_sid);
}

}  // namespace

void init_process() { std::signal(SIGPIPE, SIG_IGN); }

void start_child_supervision() {
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    (void)posix::instance_id();
    setup_cgroups();
    start_guard();
    std::thread([] {
        while (true) {
            std::this_thread::sleep_for(kReapInterval);
            posix::reap_adopted_orphans();
        }
    }).detach();
}

std::string take_env(const char* name) {
    const char* value = std::getenv(name);
    std::string out = value != nullptr ? value : "";
    unsetenv(name);
    wipe_from_initial_environment(name);
    return out;
}

}  // namespace tavrino::platform
