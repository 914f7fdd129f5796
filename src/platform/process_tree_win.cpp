// Which processes belong to what this program started, and how they are stopped.
//
// Each child we start is the root of a job object of its own, made before the child runs
// its first instruction (it is created suspended and resumed once inside). Everything it
// starts lands in the same job and cannot leave it (the job allows no breakaway), so the
// job is the tree: stopping it is TerminateJobObject, and because its one handle is ours,
// not inheritable, and the job kills its processes when that handle closes, nothing we
// started outlives this process however it ends.
//
// A process id we do not track is none of ours: nothing is done to it.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/win_support.h"

namespace tavrino::platform {
namespace {

// The exit code a stopped tree's processes get. With the tree marked as stopped by us,
// a root that ends with it is reported as killed (see decode).
constexpr UINT kKilledExitCode = 137;
// How long a stop waits for a job to empty (a process being torn down by the system
// still counts until its last thread has gone).
constexpr auto kKillPatience = std::chrono::seconds(5);
// What Windows gives a console program that ended on Ctrl-C or Ctrl-Break.
constexpr DWORD kControlCExit = 0xC000013AUL;

struct Tree {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    HANDLE console_input = nullptr;  // a pseudo console's input (duplicated), or null
    bool killed = false;
};

struct Registry {
    std::mutex mutex;
    std::map<int, Tree> trees;
    // Jobs of forgotten trees in which something still ran.
    std::vector<HANDLE> lingering;
};

// Never destroyed: a stop may still run while the program exits.
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

DWORD active_processes(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                     nullptr)) {
        return 0;
    }
    return info.ActiveProcesses;
}

void prune_lingering(Registry& reg) {
    std::erase_if(reg.lingering, [](HANDLE job) {
        if (active_processes(job) != 0) return false;
        ::CloseHandle(job);
        return true;
    });
}

ExitStatus decode(DWORD code, bool killed) {
    if (killed && code == kKilledExitCode) return ExitStatus{-1, 9};
    if (code == kControlCExit) return ExitStatus{-1, 2};
    return ExitStatus{static_cast<int>(code), 0};
}

// Terminates the jobs and waits until each is empty.
void terminate_and_wait(const std::vector<HANDLE>& jobs) {
    for (HANDLE job : jobs) (void)::TerminateJobObject(job, kKilledExitCode);
    const auto end = std::chrono::steady_clock::now() + kKillPatience;
    for (HANDLE job : jobs) {
        while (active_processes(job) != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// Duplicates that stay valid while a stop runs outside the lock, even if the tree is
// forgotten meanwhile.
HANDLE duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

}  // namespace

void win::track_tree(int pid, HANDLE job, HANDLE process, HANDLE console_input) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    prune_lingering(reg);
    reg.trees[pid] = Tree{job, process, duplicate(console_input), false};
}

HANDLE win::process_handle(int pid) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.trees.find(pid);
    return it == reg.trees.end() ? nullptr : it->second.process;
}

bool win::wait_for_exit(int pid, DWORD timeout_ms, ExitStatus& status) {
    HANDLE process = process_handle(pid);
    if (process == nullptr) {
        status = ExitStatus{};
        return true;
    }
    // The handle is closed only by forget_child, which the owner calls after its waits.
    if (::WaitForSingleObject(process, timeout_ms) == WAIT_TIMEOUT) return false;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) {
        status = ExitStatus{};
        return true;
    }
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.trees.find(pid);
    status = decode(code, it != reg.trees.end() && it->second.killed);
    return true;
}

void win::forget_child(int pid) {
    if (pid <= 0) return;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.trees.find(pid);
    if (it == reg.trees.end()) return;
    const Tree tree = it->second;
    reg.trees.erase(it);
    ::CloseHandle(tree.process);
    if (tree.console_input != nullptr) ::CloseHandle(tree.console_input);
    // Closing the job would kill what the tree left running; like a detached descendant
    // on other systems it runs on until it ends or the program does.
    if (active_processes(tree.job) != 0) {
        reg.lingering.push_back(tree.job);
    } else {
        ::CloseHandle(tree.job);
    }
    prune_lingering(reg);
}

void kill_process_trees(std::span<const int> pids) {
    std::vector<HANDLE> jobs;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        for (int pid : pids) {
            if (pid <= 1) continue;
            auto it = reg.trees.find(pid);
            if (it == reg.trees.end()) continue;
            it->second.killed = true;
            if (HANDLE job = duplicate(it->second.job)) jobs.push_back(job);
        }
    }
    terminate_and_wait(jobs);
    for (HANDLE job : jobs) ::CloseHandle(job);
}

void kill_process_tree(int pid) {
    const int one[] = {pid};
    kill_process_trees(one);
}

void kill_everything_started() {
    std::vector<HANDLE> jobs;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        for (auto& [pid, tree] : reg.trees) {
            tree.killed = true;
            if (HANDLE job = duplicate(tree.job)) jobs.push_back(job);
        }
        for (HANDLE job : reg.lingering) {
            if (HANDLE copy = duplicate(job)) jobs.push_back(copy);
        }
    }
    terminate_and_wait(jobs);
    for (HANDLE job : jobs) ::CloseHandle(job);
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    prune_lingering(reg);
}

namespace {

// Console attachment is per process: one interrupt at a time.
std::mutex& console_mutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

bool has_own_console() { return ::GetConsoleWindow() != nullptr || ::GetConsoleCP() != 0; }

}  // namespace

void interrupt_process(int pid) {
    if (pid <= 1) return;
    HANDLE console_input = nullptr;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        auto it = reg.trees.find(pid);
        if (it == reg.trees.end()) return;
        console_input = duplicate(it->second.console_input);
    }
    win::ScopedHandle input(console_input);
    std::lock_guard lock(console_mutex());
    if (input.valid()) {
        // A pane's program reads a pseudo console; attaching to it would mean leaving our
        // own console, so where we have one the interrupt is typed, as the user's Ctrl-C.
        if (has_own_console()) {
            (void)win::write_all(input.get(), "\x03");
            return;
        }
        if (::AttachConsole(static_cast<DWORD>(pid))) {
            // Ctrl-C goes to every process of that console, this one included for the
            // moment it is attached: ignored here meanwhile.
            ::SetConsoleCtrlHandler(nullptr, TRUE);
            (void)::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            ::FreeConsole();
            ::SetConsoleCtrlHandler(nullptr, FALSE);
        }
        return;
    }
    // Any other child leads a process group of its own, which Ctrl-Break reaches (Ctrl-C
    // cannot be sent to one group). It shares our console when we have one, else it has
    // a hidden one of its own, which we join for the moment.
    if (has_own_console()) {
        (void)::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid));
        return;
    }
    if (::AttachConsole(static_cast<DWORD>(pid))) {
        (void)::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid));
        ::FreeConsole();
    }
}

}  // namespace tavrino::platform
