/*
 * Starts, feeds, resizes and stops agent processes that run in pseudo-terminals, and cancels
 * running tasks along with their child processes. A spawn puts a session in the shared map and
 * then starts a detached reader thread, which passes terminal output to the event outlet until
 * reading ends. The stopping paths follow one pattern: take the entry out of its map under the
 * lock, release the lock, then kill and wait. Whoever removes a session from the map is the one
 * that waits for its process. The sessions lock also guards the list of gone pages, which settles
 * races between a closing page and a spawn still under way.
 */
#include "commands/agents/pty_sessions.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge/event_hub.h"
#include "commands/agents/pane_registry.h"
#include "commands/agents/providers.h"
#include "commands/agents/task_registry.h"
#include "commands/git/squad_branches.h"
#include "commands/workspace/path_guard.h"
#include "db/stores.h"
#include "lib/unicode.h"
#include "platform/secure_random.h"
#include "platform/path_text.h"

namespace tavrino::agents {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr const char* kAgentNotFound = "Agent not found";
// How long a reader waits for a page to catch up before looking again.
constexpr auto kRoomWait = std::chrono::milliseconds(100);

using SessionPtr = std::shared_ptr<PtySession>;

// Stops one removed session: its tree, then the process itself, then waits.
void stop_session(const SessionPtr& session) {
    // The kill has to come first, as the wait would otherwise last until the process chose to end
    // by itself.
    session->process->kill_tree();
    session->process->wait();
}

// Stops removed sessions: all their trees in one sweep, then waits for each.
void stop_sessions(const std::vector<SessionPtr>& sessions) {
    std::vector<int> pids;
    for (const SessionPtr& session : sessions) pids.push_back(session->process->pid());
    platform::kill_process_trees(pids);
    for (const SessionPtr& session : sessions) session->process->wait();
}

// Reads a pane's terminal until it ends, forwarding every chunk as it comes.
void run_reader(std::string id, std::shared_ptr<platform::PtyProcess> process, PaneRegistry* panes,
                std::shared_ptr<EventOutlet> outlet) {
    std::vector<char> buffer(kReadChunk);
    while (true) {
        auto n = process->read(buffer.data(), buffer.size());
        // A failed read and a read of zero bytes both count as the end of the terminal.
        if (!n || *n == 0) break;
        outlet->output(id, std::string_view(buffer.data(), *n));
    }
    // Declared outside the step so that the wait below runs after both the outlet's lock and the
    // sessions lock are released.
    SessionPtr removed;
    // At shutdown the state may be gone by the time a held-back reader gets here.
    outlet->while_open([&] {
        // The sessions lock is taken here while the outlet's mutex is held. Code holding the
        // sessions lock must therefore not call into the outlet, or the two threads could
        // deadlock.
        if (auto sessions = panes->sessions.lock()) {
            auto it = (*sessions)->find(id);
            // Only this reader's own session: a pane started again under the same id is not ours.
            if (it != (*sessions)->end() && it->second->process == process) {
                removed = it->second;
                (*sessions)->erase(it);
            }
        }
    });
    // Empty when a kill, a closed page or a replacement took the session first; that path does the
    // waiting then.
    if (removed) removed->process->wait();
    outlet->exited(id);
}

// Takes the signal out of the table under the lock and calls it after the lock is released, so the
// callback may use the table itself. Erasing the entry means a second call for the same id finds
// nothing. An unknown id or an unusable lock is passed over silently.
void fire_task(TaskRegistry& registry, const std::string& id) {
    CancelSignal signal;
    if (auto tasks = registry.cancels.lock()) {
        auto it = (*tasks)->find(id);
        if (it != (*tasks)->end()) {
            signal = std::move(it->second);
            (*tasks)->erase(it);
        }
    }
    // Calling an empty std::function would throw.
    if (signal) signal();
}

// The pid leaves the table in the same locked step that reads it, so two callers cannot both kill
// it; by the second kill the system might have given the number to another process.
void kill_task_pid(TaskRegistry& registry, const std::string& id) {
    std::optional<std::uint32_t> pid;
    if (auto pids = registry.pids.lock()) {
        auto it = (*pids)->find(id);
        if (it != (*pids)->end()) {
            pid = it->second;
            (*pids)->erase(it);
        }
    }
    if (pid) platform::kill_process_tree(static_cast<int>(*pid));
}

}  // namespace

bool GonePages::contains(const std::string& page) const {
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

// A page already listed keeps its place and is not moved to the back. When the list is full the
// oldest entry makes way, so the size stays at or below kRemembered. The list has no lock of its
// own: callers hold the sessions lock.
void GonePages::add(std::string page) {
    if (contains(page)) return;
    if (pages.size() == kRemembered) pages.pop_front();
    pages.push_back(std::move(page));
}

void GonePages::remove(const std::string& page) {
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
}

// The sessions map is not touched; its lock is taken because it guards the gone list too. If the
// lock is unusable the page stays marked as gone.
void page_is_back(PaneRegistry& panes, const std::string& page) {
    if (auto sessions = panes.sessions.lock()) panes.gone.remove(page);
}

// Marking the page and sweeping its sessions happen under one lock. A concurrent spawn has either
// inserted its session already, and is swept here, or takes the lock later, finds the page marked
// and stops its own process.
void end_page_panes(PaneRegistry& panes, const std::string& page) {
    // An empty page means the session belongs to no page, and handle_spawn_agent skips its gone
    // check for it as well.
    if (page.empty()) return;
    std::vector<SessionPtr> ended;
    if (auto sessions = panes.sessions.lock()) {
        panes.gone.add(page);
        for (auto it = (*sessions)->begin(); it != (*sessions)->end();) {
            if (it->second->page == page) {
                ended.push_back(it->second);
                it = (*sessions)->erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after the lock is released, since waiting for processes under it would block the other
    // pane commands.
    stop_sessions(ended);
}

void EventOutlet::output(const std::string& id, std::string_view bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (hub_ == nullptr) return;
    // This copy is used without the lock during the wait. close() does not clear hub_ until
    // waiting_ is back to 0.
    EventHub* hub = hub_;
    if (!hub->has_room()) {
        // Back-pressure: while no page can take more, this reader holds its chunk and reads
        // no further, so the terminal's buffer fills and the agent's writes wait. The wait
        // is outside the lock, so that other panes' ends are still told; close() waits for
        // it, in slices short enough not to hold closing up.
        ++waiting_;
        lock.unlock();
        while (!closing_ && !hub->wait_for_room(kRoomWait)) {
        }
        lock.lock();
        --waiting_;
        // Wakes close(), whose condition is that no reader is waiting any more.
        left_.notify_all();
    }
    // Checked again because closing may have begun while the lock was released; the chunk is then
    // dropped.
    if (hub_ != nullptr && !closing_) hub_->emit_bytes(events::pty_output, id, bytes);
}

void EventOutlet::exited(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hub_ != nullptr) hub_->emit(events::pty_exit, id);
}

// The step runs with the mutex held, and the mutex is not recursive: a step that called output(),
// exited() or close() would deadlock.
void EventOutlet::while_open(const std::function<void()>& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hub_ != nullptr) step();
}

void EventOutlet::close() {
    closing_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex, which the waiting readers need in order to count themselves
    // out.
    left_.wait(lock, [this] { return waiting_ == 0; });
    hub_ = nullptr;
}

// Works in three stages: task signals, task children, panes. Each stage empties its map under that
// map's lock and acts only after releasing it, so no two of these locks are held together. Signals
// go first, so a runner that sees its child die has already been signalled.
void kill_all_agents(PaneRegistry& panes, TaskRegistry& registry) {
    std::vector<CancelSignal> signals;
    if (auto tasks = registry.cancels.lock()) {
        for (auto& [id, signal] : **tasks) signals.push_back(std::move(signal));
        (*tasks)->clear();
    }
    for (auto& signal : signals) {
        if (signal) signal();
    }
    std::vector<std::uint32_t> pids;
    if (auto task_pids = registry.pids.lock()) {
        for (const auto& [id, pid] : **task_pids) pids.push_back(pid);
        (*task_pids)->clear();
    }
    std::vector<int> task_trees;
    for (std::uint32_t pid : pids) task_trees.push_back(static_cast<int>(pid));
    platform::kill_process_trees(task_trees);
    std::vector<SessionPtr> sessions;
    if (auto map = panes.sessions.lock()) {
        // The copied pointers keep the sessions alive once the map is cleared.
        for (auto& [id, session] : **map) sessions.push_back(session);
        (*map)->clear();
    }
    stop_sessions(sessions);
}

// The process is started before the sessions lock is taken, so each failure after that point must
// stop it; nothing else knows of it yet. The session is inserted only if its page is still there,
// and its reader starts last.
Result<json> handle_spawn_agent(AppContext& ctx, const Args& args) {
    auto folder = workspace::validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);

    const LaunchCommand launch = interactive_profile(
        *ctx.launch, *folder, args.opt<std::string>("effort"),
        args.opt<bool>("isPiloto").value_or(false), git::ensure_workspace_scaffold);
    platform::PtyOptions options;
    // Started at the pane's measured size when the page knows it, so that the first
    // screen is drawn for the width it is shown at.
    if (auto rows = args.opt<std::uint16_t>("rows"); rows && *rows > 0) options.rows = *rows;
    // A missing or zero size leaves the default of PtyOptions in place.
    if (auto cols = args.opt<std::uint16_t>("cols"); cols && *cols > 0) options.cols = *cols;
    options.process.argv = launch.argv;
    launch.env.apply_to(options.process);
    options.process.cwd = *folder;
    auto process = platform::PtyProcess::spawn(options);
    TAVRINO_TRY(process);

    const std::optional<std::string> given = args.opt<std::string>("id");
    // A blank id, such as two spaces, is replaced by a new UUID. Other ids are kept exactly as
    // given, surrounding spaces included.
    const std::string id =
        given && !trim_white_space(*given).empty() ? *given : platform::new_uuid_v4();

    auto session = std::make_shared<PtySession>();
    session->folder = *folder;
    session->page = args.page();
    // Shared with the reader thread, so the process object outlives the session's removal from the
    // map. The reader also compares this pointer to tell its own session from a later one under
    // the same id.
    session->process = std::shared_ptr<platform::PtyProcess>(std::move(*process));
    SessionPtr replaced;
    bool page_gone = false;
    {
        auto sessions = ctx.panes->sessions.lock();
        if (!sessions) {
            stop_session(session);
            return fail(sessions.error());
        }
        // The check and the insertion must stay under the same lock, or end_page_panes could run
        // between them and miss this session.
        page_gone = !session->page.empty() && ctx.panes->gone.contains(session->page);
        if (!page_gone) {
            // A second pane under a live id would leave the first running unseen: stop it.
            auto it = (*sessions)->find(id);
            if (it != (*sessions)->end()) replaced = it->second;
            (**sessions)[id] = session;
        }
    }
    if (page_gone) {
        stop_session(session);
        return fail("A página que pediu este terminal já foi fechada.");
    }
    // The old reader may end after this point; it finds another process under the id and leaves
    // the new entry alone.
    if (replaced) stop_session(replaced);
    // Started after the insertion: a process that ends at once must find its entry to remove, or a
    // dead session would stay listed. The thread is detached, so it holds its own references to
    // the process and the outlet, and touches the panes only through while_open().
    std::thread(run_reader, id, session->process, ctx.panes, ctx.panes->outlet).detach();
    return json(id);
}

Result<json> handle_write_to_agent(AppContext& ctx, const Args& args) {
    const std::string id = args.get<std::string>("id");
    const std::string input = args.get<std::string>("input");
    SessionPtr session;
    {
        auto sessions = ctx.panes->sessions.lock();
        TAVRINO_TRY(sessions);
        auto it = (*sessions)->find(id);
        if (it == (*sessions)->end()) return fail(kAgentNotFound);
        session = it->second;
    }
    const int pid = session->process->pid();
    // One Ctrl-C byte anywhere in the input sends the whole input down the interrupt path.
    if (input.find('\x03') != std::string::npos) {
        std::unique_lock<std::timed_mutex> lock(*session->writer, std::try_to_lock);
        if (lock.owns_lock()) {
            (void)session->process->write_all(input);
            if (pid > 0) platform::interrupt_process(pid);
            return json(nullptr);
        }
        // Another write holds the lock, so only the interrupt is delivered; the input is not
        // written, yet the command reports success.
        if (pid > 0) {
            platform::interrupt_process(pid);
            return json(nullptr);
        }
        return fail("Writer lock saturated and no process ID available");
    }
    // Ordinary input waits its turn, so two inputs are not mixed in the terminal.
    std::lock_guard<std::timed_mutex> lock(*session->writer);
    TAVRINO_TRY(session->process->write_all(input));
    return json(nullptr);
}

Result<json> handle_resize_agent(AppContext& ctx, const Args& args) {
    auto sessions = ctx.panes->sessions.lock();
    TAVRINO_TRY(sessions);
    auto it = (*sessions)->find(args.get<std::string>("id"));
    if (it == (*sessions)->end()) return fail(kAgentNotFound);
    const auto rows = args.get<std::uint16_t>("rows");
    const auto cols = args.get<std::uint16_t>("cols");
    // A zero falls back for that dimension alone: rows 0 with cols 120 gives 24 by 120.
    auto st = it->second->process->resize(rows == 0 ? 24 : rows, cols == 0 ? 80 : cols);
    TAVRINO_TRY(st);
    return json(nullptr);
}

// Once the session is erased here, its reader finds no entry and leaves the waiting to
// stop_session, but still reports the exit.
Result<json> handle_kill_agent(AppContext& ctx, const Args& args) {
    SessionPtr session;
    {
        auto sessions = ctx.panes->sessions.lock();
        TAVRINO_TRY(sessions);
        auto it = (*sessions)->find(args.get<std::string>("id"));
        if (it == (*sessions)->end()) return fail(kAgentNotFound);
        session = it->second;
        (*sessions)->erase(it);
    }
    stop_session(session);
    return json(nullptr);
}

Result<json> handle_kill_all_agents(AppContext& ctx, const Args&) {
    kill_all_agents(*ctx.panes, *ctx.tasks);
    return json(nullptr);
}

Result<json> handle_kill_task(AppContext& ctx, const Args& args) {
    const std::string id = args.get<std::string>("id");
    // The task is taken out of the table before its child is killed: a runner that sees
    // its child die ends at once and leaves the table, and this command must still find
    // it there to report the task as stopped rather than unknown.
    CancelSignal signal;
    std::optional<std::string> failure;
    if (auto tasks = ctx.tasks->cancels.lock()) {
        auto it = (*tasks)->find(id);
        if (it == (*tasks)->end()) {
            failure = "Task not found";
        } else {
            signal = std::move(it->second);
            (*tasks)->erase(it);
        }
    } else {
        failure = tasks.error();
    }
    // Runs even when the task was not found, so a child still listed under the id is killed before
    // the failure is returned.
    kill_task_pid(*ctx.tasks, id);
    if (failure) return fail(*failure);
    if (signal) signal();
    return json(nullptr);
}

namespace {

// Looks among the panes first, where a positive pid is required, then among the task pids, where
// being listed is enough. An unusable lock counts as not found in that map.
Result<json> pane_is_active(AppContext& ctx, const Args& args) {
    const std::string id = args.get<std::string>("id");
    if (auto sessions = ctx.panes->sessions.lock()) {
        auto it = (*sessions)->find(id);
        if (it != (*sessions)->end() && it->second->process->pid() > 0) return json(nullptr);
    }
    if (auto pids = ctx.tasks->pids.lock()) {
        if ((*pids)->contains(id)) return json(nullptr);
    }
    return fail("Pane ou tarefa '" + id + "' não encontrada ou inativa");
}

}  // namespace

Result<json> handle_pause_pane(AppContext& ctx, const Args& args) { return pane_is_active(ctx, args); }

Result<json> handle_resume_pane(AppContext& ctx, const Args& args) { return pane_is_active(ctx, args); }

Result<json> handle_kill_folder_processes(AppContext& ctx, const Args& args) {
    auto validated = workspace::validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(validated);
    const fs::path target = workspace::canonical_or_given(*validated);
    // A root would contain every workspace beneath it. For example, "/" equals its own root path
    // and is refused, while "/work" has the relative part "work" and passes.
    if (target == target.root_path() || !target.has_relative_path()) {
        return fail("Caminho raiz não permitido para encerrar processos");
    }

    std::vector<SessionPtr> stopped;
    {
        auto sessions = ctx.panes->sessions.lock();
        TAVRINO_TRY(sessions);
        for (auto it = (*sessions)->begin(); it != (*sessions)->end();) {
            // Both folders go through canonical_or_given, so they are compared in the same form.
            if (workspace::is_within(workspace::canonical_or_given(it->second->folder), target)) {
                stopped.push_back(it->second);
                it = (*sessions)->erase(it);
            } else {
                ++it;
            }
        }
    }
    stop_sessions(stopped);

    // Without a database, or when the listing fails, the tasks are skipped and the command still
    // succeeds; the panes are already stopped by then.
    if (ctx.db != nullptr) {
        if (auto agents = db::list_agent_folders(*ctx.db)) {
            for (const auto& [id, folder] : *agents) {
                if (!workspace::is_within(workspace::canonical_or_given(fs::path(folder)), target)) continue;
                // Agent ids double as task ids here. Both calls do nothing for an agent that has
                // no running task.
                fire_task(*ctx.tasks, id);
                kill_task_pid(*ctx.tasks, id);
            }
        }
    }
    // The folder's leftover task worktrees go too, in the background.
    std::thread([folder = platform::path_bytes(target)] { (void)git::prune_zombie_worktrees(folder); }).detach();
    return json(nullptr);
}

}  // namespace tavrino::agents
