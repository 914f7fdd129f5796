// Which processes belong to what this program started, and how they are all stopped.
//
// A process belongs to the tree of a child we started (its root) when any of these holds:
// - it descends from the root by parent ids;
// - it is in the root's process group or session (the root leads both for a pane, the
//   group for any other child), which keeps a grandchild whose parent died;
// - it carries the root's tree marker in the environment it was started with (every
//   child gets kTreeVariable, descendants inherit it), which keeps a process that left
//   both, like a double fork into a session of its own (`( setsid cmd & )`);
// - it is in the root's cgroup, where this program may have cgroups (then one write to
//   cgroup.kill stops everything inside at once, a fork in flight included).
// The first three are read from /proc and swept until a sweep finds nothing new.
//
// What none of them catches is a process that left the group and session, cleared or
// hid its environment (env -i, or a non-dumpable daemon whose environment cannot be
// read), and has no cgroup. Because this program is a child subreaper, such a process is
// still ours: re-parented to us, not to init. Stopping one tree cannot tell whose it
// is, so it is left until the end of the program, which kills every process below us
// (and the guard, when we die first, everything it saw below us).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/posix_support.h"
#include "platform/process.h"
#include "platform/secure_random.h"

namespace tavrino::platform {
namespace {

// How many times a kill looks again for processes that appeared while it was killing.
constexpr int kMaxSweeps = 16;

// ---- What this program started ------------------------------------------------------

struct TreeRecord {
    std::string marker;
    std::string cgroup;  // empty without one
};

struct Registry {
    std::mutex mutex;
    // Forks whose child id the parent does not know yet.
    int forks_in_flight = 0;
    std::uint64_t next_serial = 0;
    std::map<int, TreeRecord> trees;
    // Children whose starter waits for them but that are no tree.
    std::set<int> waited;
    // Cgroups of forgotten trees that still had processes in them.
    std::vector<std::string> lingering;
};

// Never destroyed: the reaper thread may still use it while the program exits.
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

bool is_instance_marker(const std::string& marker) {
    const std::string& id = posix::instance_id();
    return marker.size() > id.size() && marker.compare(0, id.size(), id) == 0 && marker[id.size()] == '-';
}

// ---- Small file helpers --------------------------------------------------------------

bool write_text(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

std::string read_text(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[16384];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// ---- Who belongs where ---------------------------------------------------------------

using Selection = posix::TreeSelection;
using Identity = std::pair<int, unsigned long long>;
using MarkerCache = std::map<Identity, std::string>;

bool marker_selected(const Selection& selection, const std::string& marker) {
    if (marker.empty()) return false;
    if (selection.instance_markers && is_instance_marker(marker)) return true;
    return selection.markers.contains(marker);
}

std::vector<posix::ProcessEntry> members(const std::vector<posix::ProcessEntry>& table,
                                         const Selection& selection, MarkerCache& markers) {
    std::unordered_map<int, std::vector<const posix::ProcessEntry*>> children;
    std::unordered_map<int, const posix::ProcessEntry*> by_pid;
    for (const auto& entry : table) {
        children[entry.ppid].push_back(&entry);
        by_pid[entry.pid] = &entry;
    }
    auto excluded = [&](const posix::ProcessEntry& entry) {
        return entry.pid <= 1 || entry.pid == selection.self || selection.spared.contains(entry.pid) ||
               selection.spared_sessions.contains(entry.sid);
    };
    std::set<int> in;
    std::vector<int> stack;
    auto take = [&](int pid) {
        if (in.insert(pid).second) stack.push_back(pid);
    };
    auto close_over_children = [&] {
        while (!stack.empty()) {
            const int pid = stack.back();
            stack.pop_back();
            auto it = children.find(pid);
            if (it == children.end()) continue;
            for (const posix::ProcessEntry* child : it->second) {
                if (!excluded(*child)) take(child->pid);
            }
        }
    };

    for (int root : selection.roots) {
        auto it = by_pid.find(root);
        if (it != by_pid.end() && !excluded(*it->second)) take(root);
    }
    if (selection.everything_below_self) {
        auto it = children.find(selection.self);
        if (it != children.end()) {
            for (const posix::ProcessEntry* child : it->second) {
                if (!excluded(*child)) take(child->pid);
            }
        }
    }
    for (const auto& entry : table) {
        if (excluded(entry)) continue;
        if (selection.groups.contains(entry.pgid) || selection.sessions.contains(entry.sid)) take(entry.pid);
    }
    close_over_children();

    if (selection.instance_markers || !selection.markers.empty()) {
        for (const auto& entry : table) {
            if (excluded(entry) || in.contains(entry.pid) || entry.state == 'Z') continue;
            const Identity identity{entry.pid, entry.start_time};
            auto cached = markers.find(identity);
            if (cached == markers.end()) {
                cached = markers.emplace(identity, posix::tree_marker_of(entry.pid)).first;
            }
            if (marker_selected(selection, cached->second)) take(entry.pid);
        }
        close_over_children();
    }

    std::vector<posix::ProcessEntry> out;
    for (int pid : in) {
        auto it = by_pid.find(pid);
        if (it != by_pid.end() && it->second->state != 'Z') out.push_back(*it->second);
    }
    return out;
}

Selection selection_for_roots(std::span<const int> pids, std::vector<std::string>& cgroups) {
    Selection selection;
    selection.self = static_cast<int>(::getpid());
    const int own_pgid = static_cast<int>(::getpgrp());
    const int own_sid = static_cast<int>(::getsid(0));
    if (posix::supervision_state().guard_pid > 0) selection.spared.insert(posix::supervision_state().guard_pid);
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (int pid : pids) {
        if (pid <= 1 || pid == selection.self) continue;
        selection.roots.push_back(pid);
        if (pid != own_pgid) selection.groups.insert(pid);
        if (pid != own_sid) selection.sessions.insert(pid);
        auto it = reg.trees.find(pid);
        if (it != reg.trees.end()) {
            selection.markers.insert(it->second.marker);
            if (!it->second.cgroup.empty()) cgroups.push_back(it->second.cgroup);
        }
    }
    return selection;
}

// Our children, by the ids the kernel lists per thread (or from the whole table on a
// kernel without those lists).
std::vector<posix::ProcessEntry> own_children() {
    const int self = static_cast<int>(::getpid());
    std::vector<posix::ProcessEntry> out;
    bool listed = false;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
            if (::access(path.c_str(), R_OK) != 0) continue;
            listed = true;
            std::istringstream ids(read_text(path, 1 << 20));
            int pid = 0;
            while (ids >> pid) {
                if (auto entry = posix::read_process(pid); entry && entry->ppid == self) out.push_back(*entry);
            }
        }
        ::closedir(tasks);
    }
    if (listed) return out;
    for (const auto& entry : posix::process_table()) {
        if (entry.ppid == self) out.push_back(entry);
    }
    return out;
}

}  // namespace

// ---- The process table ---------------------------------------------------------------

std::optional<posix::ProcessEntry> posix::read_process(int pid) {
    const std::string line = read_text("/proc/" + std::to_string(pid) + "/stat", 4096);
    // "pid (comm) state ppid pgrp session ...": comm may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    ProcessEntry entry;
    entry.pid = pid;
    std::string field;
    if (!(rest >> entry.state >> entry.ppid >> entry.pgid >> entry.sid)) return std::nullopt;
    // Fields 7 to 21, then the start time (field 22).
    for (int i = 7; i < 22 && rest >> field; ++i) {
    }
    rest >> entry.start_time;
    return entry;
}

std::vector<posix::ProcessEntry> posix::process_table() {
    std::vector<ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return table;
    while (dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        if (auto row = read_process(pid)) table.push_back(*row);
    }
    ::closedir(proc);
    return table;
}

std::vector<int> posix::descendants_of(int root) {
    std::unordered_map<int, std::vector<int>> children;
    for (const ProcessEntry& entry : process_table()) children[entry.ppid].push_back(entry.pid);
    std::vector<int> out;
    std::vector<int> stack = {root};
    while (!stack.empty()) {
        const int pid = stack.back();
        stack.pop_back();
        auto it = children.find(pid);
        if (it == children.end()) continue;
        for (int child : it->second) {
            out.push_back(child);
            stack.push_back(child);
        }
    }
    return out;
}

unsigned long long posix::start_time_of(int pid) {
    auto entry = read_process(pid);
    return entry ? entry->start_time : 0;
}

std::string posix::tree_marker_of(int pid) {
    // The environment block a program was started with; ARG_MAX bounds it.
    const std::string block = read_text("/proc/" + std::to_string(pid) + "/environ", 4 << 20);
    const std::string key = std::string(kTreeVariable) + "=";
    std::size_t at = 0;
    while (at < block.size()) {
        const std::size_t end = std::min(block.find('\0', at), block.size());
        if (block.compare(at, key.size(), key) == 0) return block.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

// ---- Shared with the supervision set up at start ----------------------------------

const std::string& posix::instance_id() {
    static const std::string id = [] {
        std::string text;
        if (auto bytes = secure_random_bytes(8)) {
            static constexpr char kHex[] = "0123456789abcdef";
            for (unsigned char c : *bytes) {
                text += kHex[c >> 4];
                text += kHex[c & 15];
            }
        } else {
            text = std::to_string(::getpid()) + "x" + std::to_string(posix::start_time_of(::getpid()));
        }
        return text;
    }();
    return id;
}

posix::SupervisionState& posix::supervision_state() {
    static SupervisionState state;
    return state;
}

void posix::kill_selection(const TreeSelection& selection, int own_pgid, bool kill_roots_blindly) {
    if (kill_roots_blindly) {
        // Also when the root has ended already: a group it led may still have members.
        for (int root : selection.roots) {
            if (root <= 1 || root == selection.self || selection.spared.contains(root)) continue;
            if (root != own_pgid) ::kill(-root, SIGKILL);
            ::kill(root, SIGKILL);
        }
    }
    std::set<Identity> signalled;
    MarkerCache markers;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        const std::vector<ProcessEntry> found = members(process_table(), selection, markers);
        bool fresh = false;
        std::set<int> groups;
        for (const auto& member : found) {
            if (signalled.insert({member.pid, member.start_time}).second) fresh = true;
            if (member.pgid > 1 && member.pgid != own_pgid) groups.insert(member.pgid);
        }
        for (int group : groups) ::kill(-group, SIGKILL);
        for (const auto& member : found) ::kill(member.pid, SIGKILL);
        if (!fresh) break;
    }
}

void posix::kill_cgroup(const std::string& dir) {
    if (!dir.empty()) (void)write_text(dir + "/cgroup.kill", "1");
}

void posix::remove_cgroup_tree(const std::string& dir, std::chrono::milliseconds patience) {
    if (dir.empty()) return;
    if (DIR* listing = ::opendir(dir.c_str())) {
        std::vector<std::string> below;
        while (dirent* entry = ::readdir(listing)) {
            if (entry->d_type == DT_DIR && entry->d_name[0] != '.') below.push_back(dir + "/" + entry->d_name);
        }
        ::closedir(listing);
        for (const std::string& child : below) remove_cgroup_tree(child, patience);
    }
    // A cgroup cannot go while a process is in it, even one that is dying.
    const auto end = std::chrono::steady_clock::now() + patience;
    while (::rmdir(dir.c_str()) != 0 && errno == EBUSY && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- Tracking children ---------------------------------------------------------------

posix::ChildStart::ChildStart(Kind kind) : kind_(kind) {
    Registry& reg = registry();
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(reg.mutex);
        ++reg.forks_in_flight;
        serial = ++reg.next_serial;
    }
    if (kind_ != Kind::tree) return;
    marker_ = posix::instance_id() + "-" + std::to_string(serial);
    const std::string& instance = posix::supervision_state().cgroup_instance;
    if (instance.empty()) return;
    const std::string dir = instance + "/" + std::to_string(serial);
    if (::mkdir(dir.c_str(), 0755) != 0) return;
    cgroup_procs_fd_ = ::open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (cgroup_procs_fd_ < 0) {
        ::rmdir(dir.c_str());
        return;
    }
    cgroup_ = dir;
}

posix::ChildStart::~ChildStart() {
    if (cgroup_procs_fd_ >= 0) ::close(cgroup_procs_fd_);
    if (registered_) return;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        --reg.forks_in_flight;
    }
    if (!cgroup_.empty()) ::rmdir(cgroup_.c_str());
}

void posix::ChildStart::mark(std::vector<std::string>& env) const {
    if (marker_.empty()) return;
    const std::string key = std::string(kTreeVariable) + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.rfind(key, 0) == 0; });
    env.push_back(key + marker_);
}

void posix::ChildStart::enter_cgroup_in_child() const {
    if (cgroup_procs_fd_ >= 0) {
        ssize_t ignored = ::write(cgroup_procs_fd_, "0", 1);
        (void)ignored;
    }
}

void posix::ChildStart::started(int pid) {
    if (cgroup_procs_fd_ >= 0) {
        ::close(cgroup_procs_fd_);
        cgroup_procs_fd_ = -1;
    }
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (kind_ == Kind::tree) {
        reg.trees[pid] = TreeRecord{marker_, cgroup_};
    } else {
        reg.waited.insert(pid);
    }
    --reg.forks_in_flight;
    registered_ = true;
}

void posix::forget_child(int pid) {
    if (pid <= 0) return;
    std::string cgroup;
    Registry& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        reg.waited.erase(pid);
        auto it = reg.trees.find(pid);
        if (it == reg.trees.end()) return;
        cgroup = std::move(it->second.cgroup);
        reg.trees.erase(it);
    }
    // Something the tree left behind still runs: the cgroup waits for it to end (or for
    // the end of the program).
    if (!cgroup.empty() && ::rmdir(cgroup.c_str()) != 0 && errno == EBUSY) {
        std::lock_guard lock(reg.mutex);
        reg.lingering.push_back(std::move(cgroup));
    }
}

void posix::reap_adopted_orphans() {
    const int own_pgid = static_cast<int>(::getpgrp());
    std::vector<int> ended;
    for (const ProcessEntry& child : own_children()) {
        if (child.state == 'Z' && child.pgid != own_pgid) ended.push_back(child.pid);
    }
    std::vector<std::string> lingering;
    Registry& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        // A fork in flight may be one of these, ended before its starter could say so.
        if (reg.forks_in_flight == 0) {
            for (int pid : ended) {
                if (reg.trees.contains(pid) || reg.waited.contains(pid)) continue;
                siginfo_t info{};
                (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
            }
        }
        lingering.swap(reg.lingering);
    }
    std::erase_if(lingering, [](const std::string& dir) { return ::rmdir(dir.c_str()) == 0 || errno != EBUSY; });
    if (!lingering.empty()) {
        std::lock_guard lock(reg.mutex);
        reg.lingering.insert(reg.lingering.end(), lingering.begin(), lingering.end());
    }
}

void posix::release_session(int sid) {
    const int fd = supervision_state().guard_fd;
    if (fd < 0 || sid <= 1) return;
    // One message of a few bytes: a pipe writes it whole, whoever else writes.
    ssize_t ignored = ::write(fd, &sid, sizeof sid);
    (void)ignored;
}

void posix::without_subreaper(const std::function<void()>& fork_and_wait) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    int was = 0;
    (void)::prctl(PR_GET_CHILD_SUBREAPER, &was, 0, 0, 0);
    if (was != 0) (void)::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    fork_and_wait();
    if (was != 0) (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

// ---- Stopping ------------------------------------------------------------------------

void kill_process_trees(std::span<const int> pids) {
    std::vector<std::string> cgroups;
    const Selection selection = selection_for_roots(pids, cgroups);
    if (selection.roots.empty()) return;
    for (const std::string& dir : cgroups) posix::kill_cgroup(dir);
    posix::kill_selection(selection, static_cast<int>(::getpgrp()), true);
}

void kill_process_tree(int pid) {
    const int one[] = {pid};
    kill_process_trees(one);
}

void kill_everything_started() {
    std::vector<int> roots;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        for (const auto& [pid, record] : reg.trees) roots.push_back(pid);
    }
    std::vector<std::string> cgroups;
    Selection selection = selection_for_roots(roots, cgroups);
    selection.instance_markers = true;
    selection.everything_below_self = true;
    const std::string& instance = posix::supervision_state().cgroup_instance;
    posix::kill_cgroup(instance);
    posix::kill_selection(selection, static_cast<int>(::getpgrp()), true);
    posix::remove_cgroup_tree(instance, std::chrono::milliseconds(1000));
}

}  // namespace tavrino::platform
