#include "commands/agents/task_runner.h"

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "bridge/event_hub.h"
#include "commands/agents/claude_cli.h"
#include "commands/agents/prompt_modes.h"
#include "commands/agents/providers.h"
#include "commands/agents/safety_check.h"
#include "commands/agents/stream_render.h"
#include "commands/agents/task_registry.h"
#include "commands/git/squad_branches.h"
#include "commands/git/task_merge.h"
#include "commands/workspace/path_guard.h"
#include "db/redaction.h"
#include "db/stores.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/search_path.h"

namespace tavrino::agents {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 1024;
constexpr std::size_t kLogChunk = 4096;
// The most of a task's output the log writer holds back, waiting to see whether it ends a
// credential.
constexpr std::size_t kMaxHeldBack = 4 * kLogChunk;
constexpr std::size_t kRecentOutputEntries = 20;
// How often a waiting runner looks at its cancellation signal.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// How often a reader waiting for a page to take more output looks whether it must give up.
constexpr auto kRoomWait = std::chrono::milliseconds(50);
// How much rendered output a reader gathers while no page can take more, before it stops
// reading.
constexpr std::size_t kHeldOutput = 64 * 1024;
// How long output readers may go on after the agent exited: a grandchild that kept the
// pipes open gets this long before its process group is killed.
constexpr auto kReaderGrace = std::chrono::seconds(2);

constexpr std::string_view kNonInteractiveInstruction =
    "[INSTRUCAO_SISTEMA: SEMPRE escolha a opção recomendada/padrão em ferramentas e comandos "
    "(ex: selecione 'Recommended', 'Yes' ou use flags como -y, --yes). NUNCA faça perguntas ao "
    "usuário nem aguarde inputs interativos ou confirmações de terminal. Tome a decisão mais "
    "lógica e execute diretamente até a conclusão.]";
constexpr std::string_view kBugfixBanner =
    "\n\n\x1b[1;35m🛠 [TAVRINO BUGFIX AGENT] 2 tentativas falharam. Subindo Agente Especialista "
    "em Correção de Bugs e Testes...\x1b[0m\n\n";
constexpr std::string_view kSecondFailureBanner =
    "\n\n\x1b[1;33m[TAVRINO AUTO-HEAL] 2 tentativas falharam. Acionando agente especialista em "
    "correção de bugs e testes...\x1b[0m\n\n";
constexpr std::string_view kGateCancelled = "Quality Gate cancelado pelo usuário";
// Credentials a project's tests have no business with, and that a test script could leak.
constexpr const char* kGateScrubbed[] = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "GH_TOKEN",
                                         "GITHUB_TOKEN"};

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += lines[i];
    }
    return text;
}

// Appends to the task's stored log in chunks of about 4096 bytes. The pieces it gets are
// whole UTF-8 text, and a chunk ends at a character boundary, so no character is ever
// split between two rows.
// Each chunk is redacted on its own, so a credential must never be cut between two: the
// end of what is pending that could still be (the start of) one waits for the next piece,
// and whatever is left is stored when the task ends, however it ends.
// Redacting and storing happen on a thread of the log's own: the output readers only add
// to what is pending, so the database never holds up the agent's output on its way to the
// page. A writer that falls behind stores larger chunks.
class TaskLog {
public:
    TaskLog(db::DbState* db, std::string id) : db_(db), id_(std::move(id)) {}
    TaskLog(const TaskLog&) = delete;
    TaskLog& operator=(const TaskLog&) = delete;
    // Normally closed already; this covers a runner that leaves by an exception.
    ~TaskLog() {
        try {
            close();
        } catch (...) {
            // Clean-up never fails: the worst is a lost stored chunk.
        }
    }

    void write(std::string_view text) {
        {
            std::lock_guard guard(mutex_);
            pending_ += text;
            if (pending_.size() < kLogChunk) return;
            if (closed_) {
                // Output after the end (none is expected) is stored as it comes.
                store_locked(storable_length(pending_));
                return;
            }
            if (!writer_.joinable()) writer_ = std::thread([this] { write_chunks(); });
        }
        wake_.notify_one();
    }

    // Stores everything still pending; returns once it is stored.
    void close() {
        {
            std::lock_guard guard(mutex_);
            closed_ = true;
        }
        wake_.notify_one();
        if (writer_.joinable()) writer_.join();
        std::lock_guard guard(mutex_);
        store_locked(pending_.size());
    }

private:
    static std::size_t storable_length(std::string_view text) {
        const std::size_t length = db::redactable_length(text);
        // Output without a single stop character for this long is no credential being
        // written; holding it back further would only pile it up.
        return text.size() - length > kMaxHeldBack ? text.size() : length;
    }

    void write_chunks() {
        std::unique_lock lock(mutex_);
        while (true) {
            // New text since the last look, enough of it: what was held back then only
            // becomes storable when more follows.
            wake_.wait(lock, [this] { return closed_ || (pending_.size() >= kLogChunk && pending_.size() > held_back_); });
            if (closed_) return;
            std::string work = std::move(pending_);
            pending_.clear();
            lock.unlock();
            const std::size_t length = storable_length(work);
            store(std::string_view(work).substr(0, length));
            lock.lock();
            // What came meanwhile follows what was held back.
            pending_.insert(0, work, length, std::string::npos);
            held_back_ = work.size() - length;
        }
    }

    void store(std::string_view chunk) {
        // A database that fails to take the chunk loses only the stored copy; the output
        // already reached the interface.
        if (!chunk.empty() && db_ != nullptr) (void)db::append_task_log(*db_, id_, chunk);
    }

    void store_locked(std::size_t length) {
        if (length == 0) return;
        store(std::string_view(pending_).substr(0, length));
        pending_.erase(0, length);
        held_back_ = pending_.size();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    db::DbState* db_;
    std::string id_;
    std::string pending_;
    // How much of `pending_` the writer last found it had to keep back.
    std::size_t held_back_ = 0;
    bool closed_ = false;
    std::thread writer_;
};

// Everything a task says: to the interface as events, to its stored log, and (for the
// agent's own output) to the recent-output ring that becomes the next attempt's context.
class TaskChannel {
public:
    TaskChannel(const AppContext& ctx, std::string id)
        : events_(ctx.events), log_(ctx.db, id), id_(std::move(id)) {}

    void say(std::string_view text) {
        log_.write(text);
        if (events_ != nullptr) events_->emit_bytes(events::task_output, id_, text);
    }
    // Back-pressure, as for the panes: while no page can take more output, the agent's
    // reader waits here, so its pipe fills and the agent's writes wait, rather than the
    // page losing the text. Until `give_up`, when the reader must finish anyway.
    [[nodiscard]] bool has_room() const { return events_ == nullptr || events_->has_room(); }
    void wait_for_room(const std::atomic<bool>& give_up) {
        if (events_ == nullptr) return;
        while (!give_up.load() && !events_->has_room()) (void)events_->wait_for_room(kRoomWait);
    }
    // The agent's own output, one rendered line: kept for the next attempt's context.
    // The caller hands the lines of one read to `say` together.
    void remember(std::string_view text) {
        std::lock_guard guard(ring_mutex_);
        ring_.emplace_back(text);
        if (ring_.size() > kRecentOutputEntries) ring_.pop_front();
    }
    void usage(const TokenUsage& usage) {
        if (events_ == nullptr) return;
        events_->emit(events::token_usage, json{{"id", id_}, {"tokens", usage.tokens}, {"cost", usage.cost}});
    }
    void merge_conflict(std::string_view payload) {
        if (events_ != nullptr) events_->emit(events::merge_conflict, std::string(payload));
    }
    void finished(bool success, const std::optional<std::string>& reason) {
        log_.close();
        if (events_ == nullptr) return;
        json payload = {{"id", id_}, {"success", success}};
        if (!success && reason) payload["reason"] = *reason;
        events_->emit(events::task_finished, payload);
    }

    std::vector<std::string> recent_output() {
        std::lock_guard guard(ring_mutex_);
        return {ring_.begin(), ring_.end()};
    }
    void clear_recent_output() {
        std::lock_guard guard(ring_mutex_);
        ring_.clear();
    }

private:
    EventHub* events_;
    TaskLog log_;
    std::string id_;
    std::mutex ring_mutex_;
    std::deque<std::string> ring_;
};

// Reads one stream of the agent in pieces of at most 1024 bytes and hands every complete
// line (and a last partial one) to `line`, until end of file or until told to give up;
// `read_done` follows the lines of each read, told whether the stream has ended.
// A character split between two reads is decoded once its last byte arrived: decoding
// each read on its own would turn every such character into replacement characters.
template <typename OnLine, typename OnReadDone>
void read_lines(platform::Process& process, platform::Stream stream,
                const std::atomic<bool>& give_up, OnLine&& line, OnReadDone&& read_done) {
    std::string pending;
    std::string undecoded;
    while (!give_up.load()) {
        auto read = process.read_within(stream, kReadSize, kPollInterval);
        if (!read) break;
        if (!*read) continue;  // nothing yet: look at give_up again
        const std::string& piece = **read;
        if (piece.empty()) break;
        undecoded += piece;
        const std::size_t complete = complete_utf8_prefix(undecoded);
        pending += to_utf8_lossy(std::string_view(undecoded).substr(0, complete));
        undecoded.erase(0, complete);
        std::size_t start = 0;
        for (std::size_t newline; (newline = pending.find('\n', start)) != std::string::npos;
             start = newline + 1) {
            line(std::string_view(pending).substr(start, newline - start), false);
        }
        pending.erase(0, start);
        read_done(false);
    }
    pending += to_utf8_lossy(undecoded);
    if (!pending.empty()) line(pending, true);
    read_done(true);
}

// The two readers of one attempt, and the wait for them to finish.
class OutputReaders {
public:
    // The text of all the lines of one read goes out as one event and one log write: a
    // burst of short lines would otherwise cost the page one frame per line.
    OutputReaders(platform::Process& process, TaskChannel& channel) : process_(process) {
        threads_[0] = std::thread([this, &channel] {
            std::string batch;
            read_lines(
                process_, platform::Stream::out, give_up_,
                [&](std::string_view line, bool) {
                    RenderedLine rendered = render_stream_line(line);
                    if (rendered.usage) channel.usage(*rendered.usage);
                    if (rendered.text) {
                        channel.remember(*rendered.text);
                        batch += *rendered.text;
                    }
                },
                [&](bool last) { send(channel, batch, last); });
            done();
        });
        threads_[1] = std::thread([this, &channel] {
            std::string batch;
            read_lines(
                process_, platform::Stream::err, give_up_,
                [&](std::string_view line, bool last) {
                    if (line.find("Warning: no stdin") != std::string_view::npos) return;
                    if (!last) {
                        if (auto usage = scan_usage_line(line)) channel.usage(*usage);
                    }
                    std::string text = std::string(line) + "\r\n";
                    channel.remember(text);
                    batch += text;
                },
                [&](bool last) { send(channel, batch, last); });
            done();
        });
    }
    OutputReaders(const OutputReaders&) = delete;
    OutputReaders& operator=(const OutputReaders&) = delete;
    ~OutputReaders() { finish(); }

    // After the agent exited: the readers drain what is left. When a leftover grandchild
    // keeps a pipe open past the grace period, its group is killed and the readers stop.
    void finish() {
        if (joined_) return;
        std::unique_lock lock(mutex_);
        if (!finished_changed_.wait_for(lock, kReaderGrace, [this] { return finished_ == 2; })) {
            lock.unlock();
            platform::kill_process_tree(process_.pid());
            give_up_ = true;
        } else {
            lock.unlock();
        }
        for (std::thread& thread : threads_) thread.join();
        joined_ = true;
    }

private:
    // While no page can take more, a reader goes on reading into its batch up to a bound
    // and only then waits: the page then gets that text as one frame when it has room
    // again instead of one per read, and the waiting readers of four tasks are not woken
    // for every frame the page takes.
    void send(TaskChannel& channel, std::string& batch, bool last) {
        if (batch.empty()) return;
        if (!channel.has_room()) {
            if (!last && batch.size() < kHeldOutput) return;
            channel.wait_for_room(give_up_);
        }
        channel.say(batch);
        batch.clear();
    }
    void done() {
        std::lock_guard guard(mutex_);
        ++finished_;
        finished_changed_.notify_all();
    }

    platform::Process& process_;
    std::atomic<bool> give_up_{false};
    std::mutex mutex_;
    std::condition_variable finished_changed_;
    int finished_ = 0;
    bool joined_ = false;
    std::thread threads_[2];
};

void remove_task_pid(TaskRegistry& tasks, const std::string& id) {
    if (auto pids = tasks.pids.lock()) (*pids)->erase(id);
}

void set_task_pid(TaskRegistry& tasks, const std::string& id, int pid) {
    if (auto pids = tasks.pids.lock()) (**pids)[id] = static_cast<std::uint32_t>(pid);
}

// Whether a stop command took this child away: they remove the process id before they
// kill it, and may fire the task's signal only a moment later. A child killed that way
// was stopped by the user; it did not crash.
bool taken_away(TaskRegistry& tasks, const std::string& id, int pid, const platform::ExitStatus& status) {
    if (status.signal == 0) return false;
    auto pids = tasks.pids.lock();
    if (!pids) return false;
    auto it = (*pids)->find(id);
    return it == (*pids)->end() || it->second != static_cast<std::uint32_t>(pid);
}

// Sleeps for `duration` unless the task is cancelled first; false when it was.
bool pause_unless_cancelled(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

enum class GateVerdict { pass, fail, cancelled };

struct GateOutcome {
    GateVerdict verdict = GateVerdict::fail;
    std::vector<std::string> report;
};

class Runner {
public:
    Runner(AppContext ctx, TaskRequest task, std::stop_token stop)
        : ctx_(ctx), task_(std::move(task)), stop_(std::move(stop)), channel_(ctx_, task_.id) {}

    void run() {
        bool success = false;
        const bool slot = ctx_.tasks->slots.acquire(stop_);
        if (!slot) {
            reason_ = "cancelled";
        } else {
            success = attempts();
        }
        finish(success);
        if (slot) ctx_.tasks->slots.release();
    }

private:
    // The attempt loop; true when an attempt succeeded (and passed the gate).
    bool attempts() {
        for (int attempt = 1;; ++attempt) {
            const std::string prompt = attempt_prompt(attempt);
            TaskCommand command =
                task_command(*ctx_.launch, task_.provider, prompt, task_.model, task_.effort);
            platform::ProcessOptions options;
            options.argv = command.argv;
            options.cwd = task_.work_dir;
            task_environment().apply_to(options);
            command.env.apply_to(options);
            auto started = platform::Process::start(options);
            if (!started) {
                channel_.say("\n[SPAWN ERROR] Failed to spawn " + command.program + ": " +
                             started.error() + "\n");
                reason_ = "execution_error";
                return false;
            }
            platform::Process& process = *started;
            set_task_pid(*ctx_.tasks, task_.id, process.pid());
            channel_.clear_recent_output();

            const std::optional<platform::ExitStatus> status = supervise(process);
            if (!status) return false;  // cancelled or timed out; the reason is set
            // A signal counts like the shell reports it: 128 + its number.
            const int code = status->signal != 0 ? 128 + status->signal : status->code;

            if (code == 0) {
                if (!task_.test_cmd) return true;
                GateOutcome gate = quality_gate(*task_.test_cmd);
                if (gate.verdict == GateVerdict::pass) return true;
                if (gate.verdict == GateVerdict::cancelled) {
                    reason_ = "cancelled";
                    return false;
                }
                reason_ = "quality_gate";
                error_context_ = std::move(gate.report);
            } else if (code == 129 || code == 130 || code == 131 || code == 143) {
                reason_ = "cancelled";
                return false;
            } else if (code == 137 || code == 139) {
                const std::string what = code == 137 ? "Out of Memory (exit code 137)"
                                                     : "Segmentation fault (exit code 139)";
                channel_.say("\n[TAVRINO CRITICAL] Agent crashed fatally: " + what +
                             " (exit code: " + std::to_string(code) +
                             "). Auto-heal aborted to prevent resource exhaustion.\n");
                reason_ = "crash";
                return false;
            } else {
                reason_ = "execution_error";
                error_context_ = channel_.recent_output();
            }

            remove_task_pid(*ctx_.tasks, task_.id);
            if (attempt >= kMaxAttempts) return false;
            if (attempt == 2) {
                channel_.say(kSecondFailureBanner);
            } else {
                channel_.say("\n\n[TAVRINO AUTO-HEAL] Tentativa " + std::to_string(attempt) +
                             " falhou. Tentando novamente com contexto de erro...\n\n");
            }
            const auto backoff =
                ctx_.launch->knobs().mock_mode
                    ? std::chrono::milliseconds(10)
                    : std::chrono::milliseconds(std::min(1LL << (attempt - 1), 4000LL) * 500);
            if (!pause_unless_cancelled(stop_, backoff)) {
                reason_ = "cancelled";
                return false;
            }
        }
    }

    std::string attempt_prompt(int attempt) {
        std::string prompt;
        if (attempt == 1) {
            prompt = task_.prompt;
        } else if (attempt == 2) {
            prompt = task_.prompt + " [AUTO-HEAL: A previous attempt failed with errors:\n---\n" +
                     joined_lines(error_context_) + "\n---\nFix the issues.]";
        } else {
            channel_.say(kBugfixBanner);
            prompt =
                "Voce eh um Agente Especialista em Bugfix e Quality Gate. As 2 tentativas "
                "anteriores falharam nos testes/execucao.\n\nERROS E LOGS DE FALHA:\n---\n" +
                joined_lines(error_context_) + "\n---\nOBJETIVO ORIGINAL:\n" + task_.prompt +
                "\n\nSUA MISSAO:\n1. Inspecione os arquivos do projeto e entenda por que o "
                "teste/comando falhou.\n2. Corrija o codigo e arquivos necessarios para que o "
                "comando '" +
                task_.test_cmd.value_or("testes do projeto") +
                "' passe com sucesso absoluto.\n3. Nao adicione complexidade desnecessaria: "
                "resolva a causa raiz dos bugs e assegure que os testes passem.";
        }
        return with_mode_suffixes(prompt, *ctx_.launch) + " " +
               std::string(kNonInteractiveInstruction);
    }

    // Waits for the agent to exit, the watchdog or the cancellation; the exit status, or
    // nothing when the task ends here (reason set).
    std::optional<platform::ExitStatus> supervise(platform::Process& process) {
        OutputReaders readers(process, channel_);
        const std::uint64_t seconds = ctx_.launch->knobs().task_timeout_secs;
        const Clock::time_point deadline = seconds > 0
                                               ? Clock::now() + std::chrono::seconds(seconds)
                                               : Clock::time_point::max();
        while (true) {
            const Clock::time_point slice = std::min(Clock::now() + kPollInterval, deadline);
            if (auto status = process.wait_until(slice)) {
                readers.finish();
                if (stop_.stop_requested() || taken_away(*ctx_.tasks, task_.id, process.pid(), *status)) {
                    reason_ = "cancelled";
                    return std::nullopt;
                }
                return status;
            }
            if (stop_.stop_requested()) {
                platform::kill_process_tree(process.pid());
                (void)process.wait();
                readers.finish();
                reason_ = "cancelled";
                return std::nullopt;
            }
            if (Clock::now() >= deadline) {
                channel_.say("\n\n[TAVRINO WATCHDOG] Task execution timed out after " +
                             std::to_string(seconds) + "s. Aborting process tree...\n\n");
                platform::kill_process_tree(process.pid());
                (void)process.wait();
                readers.finish();
                reason_ = "timeout";
                return std::nullopt;
            }
        }
    }

    GateOutcome quality_gate(const std::string& test_cmd) {
        channel_.say("\n[TAVRINO QUALITY GATE] Running test command: " + test_cmd + "\n");
        auto checked = check_shell_command(test_cmd);
        if (!checked) {
            const std::string line = "[TAVRINO QUALITY GATE] Comando recusado por segurança: " +
                                     checked.error();
            channel_.say("\n" + line + "\n");
            return {GateVerdict::fail, {line}};
        }
        platform::ProcessOptions options;
        options.argv.push_back(checked->program);
        options.argv.insert(options.argv.end(), checked->args.begin(), checked->args.end());
        options.cwd = task_.work_dir;
        options.set_env = {{"PATH", platform::augmented_search_path()}};
        options.remove_env.assign(std::begin(kGateScrubbed), std::end(kGateScrubbed));
        int pid = 0;
        auto ran = platform::run_captured(
            options, platform::CaptureControl{.deadline = Clock::now() + task_.gate_timeout,
                                              .stop = stop_,
                                              .started = [this, &pid](int started) {
                                                  pid = started;
                                                  set_task_pid(*ctx_.tasks, task_.id, started);
                                              }});
        if (!ran) {
            const std::string line = "Failed to run test command: " + ran.error();
            channel_.say(line);
            return {GateVerdict::fail, {line}};
        }
        if (ran->stopped || stop_.stop_requested() ||
            taken_away(*ctx_.tasks, task_.id, pid, ran->status)) {
            channel_.say("\n" + std::string(kGateCancelled) + "\n");
            return {GateVerdict::cancelled, {std::string(kGateCancelled)}};
        }
        if (ran->timed_out) {
            const std::string line = "[TIMEOUT: Test suite exceeded " +
                                     std::to_string(task_.gate_timeout.count()) +
                                     " seconds deadline.]";
            channel_.say(line);
            return {GateVerdict::fail, {line}};
        }
        if (ran->status.success()) return {GateVerdict::pass, {}};
        std::vector<std::string> report = quality_gate_report(ran->stdout_text, ran->stderr_text);
        // The user sees why the attempt is retried, not only the agent.
        channel_.say(joined_lines(report) + "\n");
        return {GateVerdict::fail, std::move(report)};
    }

    void finish(bool success) {
        std::string role = "agent";
        if (ctx_.db != nullptr) {
            if (auto found = db::get_agent_role(*ctx_.db, task_.id); found && *found) role = **found;
        }
        bool handed_off = false;
        if (auto lock = ctx_.repo_locks->get(task_.folder)) {
            const git::MergeContext merge{
                .task_id = task_.id,
                .role = role,
                .worktree = task_.in_worktree ? std::optional(task_.work_dir) : std::nullopt,
                .folder = task_.folder,
                .squad_branch = task_.squad_branch,
                .success = success,
                .cancel = stop_,
                .lock = **lock,
                .resolver = claude::conflict_resolver_command()};
            const git::MergeReporter reporter{
                .output = [this](std::string_view line) { channel_.say(line); },
                .merge_conflict = [this](std::string_view event) { channel_.merge_conflict(event); }};
            handed_off = git::integrate_task_work(merge, reporter);
        }
        const bool ok = success && handed_off;

        if (auto tasks = ctx_.tasks->cancels.lock()) (*tasks)->erase(task_.id);
        remove_task_pid(*ctx_.tasks, task_.id);
        if (ctx_.db != nullptr) {
            (void)db::set_agent_status(*ctx_.db, task_.id, ok ? "done" : "failed");
        }
        if (!ok && !reason_) reason_ = "git_conflict";
        channel_.finished(ok, reason_);
    }

    AppContext ctx_;
    TaskRequest task_;
    std::stop_token stop_;
    TaskChannel channel_;
    std::optional<std::string> reason_;
    std::vector<std::string> error_context_;
};

std::vector<std::string> split_report_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return lines;
}

}  // namespace

std::vector<std::string> quality_gate_report(std::string_view out, std::string_view err) {
    std::vector<std::string> lines = split_report_lines(std::string(out) + std::string(err));
    if (lines.size() < 41) return lines;
    std::vector<std::string> kept(lines.begin(), lines.begin() + 15);
    kept.emplace_back("... [linhas intermediárias omitidas] ...");
    kept.insert(kept.end(), lines.end() - 25, lines.end());
    return kept;
}

std::uint64_t watchdog_seconds(const char* text) {
    if (text == nullptr) return 0;
    std::string_view digits(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

Status start_task(AppContext& ctx, TaskRequest task) {
    std::stop_source cancel;
    {
        auto tasks = ctx.tasks->cancels.lock();
        TAVRINO_TRY(tasks);
        // A second task under a running task's id would leave the first one impossible to
        // cancel.
        if ((*tasks)->contains(task.id)) return fail("Tarefa '" + task.id + "' já está em execução");
        (**tasks)[task.id] = [cancel]() mutable { cancel.request_stop(); };
    }
    ctx.tasks->jobs.start([ctx, task = std::move(task), stop = cancel.get_token()]() mutable {
        Runner(ctx, std::move(task), std::move(stop)).run();
    });
    return {};
}

Result<json> handle_spawn_task(AppContext& ctx, const Args& args) {
    TaskRequest task;
    task.effort = keep_name_characters(args.get<std::string>("effort"));
    task.model = keep_name_characters(args.get<std::string>("model"));
    auto folder = workspace::validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);
    task.folder = *folder;
    task.provider = args.opt<std::string>("provider").value_or("");
    const std::string_view provider = trim_white_space(task.provider);
    if (provider.starts_with("custom:")) {
        TAVRINO_TRY(check_custom_command(provider.substr(7)));
    }
    const std::string requested_id = std::string(trim_white_space(args.opt<std::string>("taskId").value_or("")));
    task.squad_branch = args.opt<std::string>("squadBranch");
    auto workdir = git::prepare_task_worktree(*ctx.repo_locks, task.folder, requested_id,
                                              task.squad_branch);
    TAVRINO_TRY(workdir);
    task.id = workdir->task_id;
    task.work_dir = workdir->work_dir;
    task.in_worktree = workdir->task_branch.has_value();
    task.prompt = args.get<std::string>("prompt");
    // A blank test command is no test command: there is nothing to run.
    if (auto test_cmd = args.opt<std::string>("testCmd"); test_cmd && !trim_white_space(*test_cmd).empty()) {
        task.test_cmd = std::move(test_cmd);
    }
    const std::string id = task.id;
    TAVRINO_TRY(start_task(ctx, std::move(task)));
    return json(id);
}

}  // namespace tavrino::agents
