// Agent tasks end to end: spawn_task, the runner and its retries, the quality gate, the
// merge hand-off and the events, with a scripted fake agent CLI, a real database and real
// repositories in temporary folders.
#include "commands/agents/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "bridge/event_hub.h"
#include "commands/agents/launch_settings.h"
#include "commands/agents/pane_registry.h"
#include "commands/agents/pty_sessions.h"
#include "commands/agents/task_registry.h"
#include "commands/git/git_cli.h"
#include "commands/git/repo_locks.h"
#include "db/database.h"
#include "db/redaction.h"
#include "db/stores.h"
#include "lib/utf8.h"
#include "platform/search_path.h"
#include "runtime/runtime_config.h"
#include "support/bridge_client.h"
#include "support/command_call.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/proc.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::agents {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

// Every event the hub sends, decoded, in order. It can play a page that has fallen
// behind (has_room false), which it otherwise never is.
class Recorder : public FrameSink {
public:
    [[nodiscard]] bool has_room() const override { return room_.load(); }
    void set_room(bool room) { room_ = room; }

    void send_frame(Frame frame) override {
        json event = frame.binary ? json(test::decode_binary_event(*frame.bytes))
                                  : json::parse(*frame.bytes);
        std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    // The task-finished payloads of `id`, waiting up to `limit` for the first.
    std::vector<json> finished(const std::string& id, std::chrono::milliseconds limit = 60s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return !finished_locked(id).empty(); });
        return finished_locked(id);
    }
    // The task-output texts of `id`, in order.
    std::vector<std::string> output(const std::string& id) {
        std::lock_guard guard(mutex_);
        std::vector<std::string> texts;
        for (const json& e : events_) {
            if (e["event"] == "task-output" && e["payload"]["id"] == id) {
                texts.push_back(e["payload"]["data"].get<std::string>());
            }
        }
        return texts;
    }
    std::vector<json> named(const std::string& name) {
        std::lock_guard guard(mutex_);
        std::vector<json> found;
        for (const json& e : events_) {
            if (e["event"] == name) found.push_back(e["payload"]);
        }
        return found;
    }
    bool wait_for_output(const std::string& id, std::string_view part, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const json& e : events_) {
                if (e["event"] == "task-output" && e["payload"]["id"] == id &&
                    e["payload"]["data"].get<std::string>().find(part) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::vector<json> finished_locked(const std::string& id) {
        std::vector<json> found;
        for (const json& e : events_) {
            if (e["event"] == "task-finished" && e["payload"]["id"] == id) found.push_back(e["payload"]);
        }
        return found;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> events_;
    std::atomic<bool> room_{true};
};

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += t;
    return all;
}

class Tasks : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::canonical(tmp_.path());
        ws_ = root_ / "ws";
        state_ = root_ / "state";
        scenario_ = root_ / "scenario.txt";
        fs::create_directories(ws_);
        fs::create_directories(state_);
        test::install_agent_fake(root_ / "home", "claude-task", "claude");
        env_.set("HOME", (root_ / "home").string());
        env_.set("FAKE_TASK_STATE", state_.string());
        env_.set("FAKE_TASK_SCENARIO", scenario_.string());
        env_.set("TAVRINO_MOCK_MODE", "1");
        env_.set(kTaskTimeoutVariable, std::nullopt);

        auto db = db::open_database(root_ / "data");
        ASSERT_TRUE(db.has_value()) << db.error();
        db_ = std::move(*db);
        hub_.add(recorder_);
        ctx_ = AppContext{.db = db_.get(), .events = &hub_, .panes = &panes_, .tasks = &tasks_, .repo_locks = &repo_locks_};
        reload_settings();
    }
    void TearDown() override {
        kill_all_agents(panes_, tasks_);
        tasks_.jobs.join_all();
    }

    // The launch settings of a process started with the environment as it is now. Those
    // of earlier tasks stay alive until the fixture ends.
    void reload_settings() {
        launches_.push_back(std::make_unique<LaunchSettings>(read_launch_knobs()));
        ctx_.launch = launches_.back().get();
    }
    void scenario(const std::string& text) { write_file(scenario_, text); }
    Result<json> spawn(json args) {
        args["folder"] = args.value("folder", ws_.string());
        if (!args.contains("prompt")) args["prompt"] = "do it";
        if (!args.contains("effort")) args["effort"] = "high";
        if (!args.contains("model")) args["model"] = "";
        return test::call_command(ctx_, "spawn_task", args);
    }
    // The prompt the fake got at its n-th start.
    std::string prompt_of(int start) {
        const std::string args = read_file(state_ / ("args-" + std::to_string(start)));
        const std::string marker = "\n<<END OF ARG>>\n";
        const std::size_t p = args.find("-p" + marker);
        if (p == std::string::npos) return {};
        const std::size_t from = p + 2 + marker.size();
        return args.substr(from, args.find(marker, from) - from);
    }
    int starts() { return std::stoi(read_file(state_ / "count")); }
    platform::Output git(const std::vector<std::string>& args) {
        auto out = git::run_git(ws_, args);
        EXPECT_TRUE(out.has_value());
        return out ? *out : platform::Output{};
    }

    test::TempDir tmp_;
    test::ScopedEnv env_;
    std::vector<std::unique_ptr<LaunchSettings>> launches_;
    fs::path root_, ws_, state_, scenario_;
    std::unique_ptr<db::DbState> db_;
    EventHub hub_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    PaneRegistry panes_{&hub_};
    TaskRegistry tasks_;
    git::RepoLocks repo_locks_;
    AppContext ctx_;
};

const std::string kInstruction =
    " [INSTRUCAO_SISTEMA: SEMPRE escolha a opção recomendada/padrão em ferramentas e comandos "
    "(ex: selecione 'Recommended', 'Yes' ou use flags como -y, --yes). NUNCA faça perguntas ao "
    "usuário nem aguarde inputs interativos ou confirmações de terminal. Tome a decisão mais "
    "lógica e execute diretamente até a conclusão.]";
const std::string kBugfixBanner =
    "\n\n\x1b[1;35m🛠 [TAVRINO BUGFIX AGENT] 2 tentativas falharam. Subindo Agente Especialista "
    "em Correção de Bugs e Testes...\x1b[0m\n\n";

TEST_F(Tasks, AnAgentFailingEveryAttemptIsRetriedThenGivenUp) {
    scenario("attempt *\nerr boom\nexit 1\n");
    ASSERT_TRUE(db::save_agent(*db_, "t-fail", "dev", ws_.string()).has_value());
    auto id = spawn({{"taskId", " t-fail "}});
    ASSERT_TRUE(id.has_value()) << id.error();
    EXPECT_EQ(*id, "t-fail");

    const std::vector<json> finished = recorder_->finished("t-fail");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], (json{{"id", "t-fail"}, {"success", false}, {"reason", "execution_error"}}));
    EXPECT_EQ(recorder_->output("t-fail"),
              (std::vector<std::string>{
                  "boom\r\n",
                  "\n\n[TAVRINO AUTO-HEAL] Tentativa 1 falhou. Tentando novamente com contexto de "
                  "erro...\n\n",
                  "boom\r\n",
                  "\n\n\x1b[1;33m[TAVRINO AUTO-HEAL] 2 tentativas falharam. Acionando agente "
                  "especialista em correção de bugs e testes...\x1b[0m\n\n",
                  kBugfixBanner, "boom\r\n",
                  "\n\n[TAVRINO AUTO-HEAL] Tentativa 3 falhou. Tentando novamente com contexto de "
                  "erro...\n\n",
                  kBugfixBanner, "boom\r\n"}));
    EXPECT_EQ(starts(), 4);
    EXPECT_EQ(prompt_of(1), "do it" + kInstruction);
    EXPECT_EQ(prompt_of(2), "do it [AUTO-HEAL: A previous attempt failed with errors:\n---\nboom\r\n"
                            "\n---\nFix the issues.]" + kInstruction);
    const std::string bugfix =
        "Voce eh um Agente Especialista em Bugfix e Quality Gate. As 2 tentativas anteriores "
        "falharam nos testes/execucao.\n\nERROS E LOGS DE FALHA:\n---\nboom\r\n\n---\nOBJETIVO "
        "ORIGINAL:\ndo it\n\nSUA MISSAO:\n1. Inspecione os arquivos do projeto e entenda por que o "
        "teste/comando falhou.\n2. Corrija o codigo e arquivos necessarios para que o comando "
        "'testes do projeto' passe com sucesso absoluto.\n3. Nao adicione complexidade "
        "desnecessaria: resolva a causa raiz dos bugs e assegure que os testes passem." +
        kInstruction;
    EXPECT_EQ(prompt_of(3), bugfix);
    EXPECT_EQ(prompt_of(4), bugfix);
    // The agent's row and the stored log tell the same story.
    auto agents = db::get_saved_agents(*db_);
    ASSERT_TRUE(agents.has_value());
    EXPECT_EQ(agents->at(0).status, "failed");
    auto log = db::get_task_logs(*db_, "t-fail");
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(*log, joined(recorder_->output("t-fail")));
    EXPECT_TRUE(tasks_.cancels.lock().value()->empty());
}

TEST_F(Tasks, HowTheAgentEndedDecidesTheReason) {
    struct Case {
        const char* id;
        const char* scenario;
        const char* watchdog;
        const char* reason;
        const char* line;
    };
    for (const Case& c : {
             Case{"t-oom", "attempt *\nexit 137\n", nullptr, "crash",
                  "\n[TAVRINO CRITICAL] Agent crashed fatally: Out of Memory (exit code 137) (exit "
                  "code: 137). Auto-heal aborted to prevent resource exhaustion.\n"},
             Case{"t-segv", "attempt *\nexit 139\n", nullptr, "crash",
                  "\n[TAVRINO CRITICAL] Agent crashed fatally: Segmentation fault (exit code 139) "
                  "(exit code: 139). Auto-heal aborted to prevent resource exhaustion.\n"},
             Case{"t-int", "attempt *\nexit 130\n", nullptr, "cancelled", nullptr},
             Case{"t-slow", "attempt *\nout started\nhang\n", "+1", "timeout",
                  "\n\n[TAVRINO WATCHDOG] Task execution timed out after 1s. Aborting process "
                  "tree...\n\n"},
         }) {
        SCOPED_TRACE(c.id);
        fs::remove(state_ / "count");
        scenario(c.scenario);
        env_.set(kTaskTimeoutVariable, c.watchdog ? std::optional<std::string>(c.watchdog) : std::nullopt);
        reload_settings();
        ASSERT_TRUE(spawn({{"taskId", c.id}}).has_value());
        const std::vector<json> finished = recorder_->finished(c.id);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0]["reason"], c.reason);
        EXPECT_EQ(starts(), 1);  // none of these is retried
        const std::vector<std::string> output = recorder_->output(c.id);
        if (c.line) {
            EXPECT_NE(std::find(output.begin(), output.end(), c.line), output.end()) << joined(output);
        }
    }
    // The watchdog took the agent's whole tree down.
    EXPECT_TRUE(test::gone_within(std::stoi(read_file(state_ / "hang-pid")), 2s));
}

TEST_F(Tasks, AQualityGateThatKeepsFailingEndsTheTaskWithItsReport) {
    // 100 lines on standard output, the first one telling what the test saw of the token.
    write_file(ws_ / "gate.sh",
          "echo \"token=[${GITHUB_TOKEN}] key=[${ANTHROPIC_API_KEY}]\"\n"
          "i=2; while [ $i -le 99 ]; do echo \"line $i\"; i=$((i+1)); done\n"
          "echo 'last line' >&2\nexit 1\n");
    env_.set("GITHUB_TOKEN", "ghp_planted_in_the_app_environment");
    env_.set("ANTHROPIC_API_KEY", "sk-ant-planted");
    scenario("attempt *\nexit 0\n");
    ASSERT_TRUE(spawn({{"taskId", "t-gate"}, {"testCmd", "sh gate.sh"}}).has_value());

    const std::vector<json> finished = recorder_->finished("t-gate");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["reason"], "quality_gate");
    EXPECT_EQ(starts(), 4);

    std::string report = "token=[] key=[]\n";
    for (int i = 2; i <= 15; ++i) report += "line " + std::to_string(i) + "\n";
    report += "... [linhas intermediárias omitidas] ...\n";
    for (int i = 76; i <= 99; ++i) report += "line " + std::to_string(i) + "\n";
    report += "last line";
    EXPECT_EQ(prompt_of(2), "do it [AUTO-HEAL: A previous attempt failed with errors:\n---\n" +
                                report + "\n---\nFix the issues.]" + kInstruction);
    EXPECT_NE(prompt_of(3).find("para que o comando 'sh gate.sh' passe"), std::string::npos);
    const std::vector<std::string> output = recorder_->output("t-gate");
    EXPECT_EQ(output.front(), "\n[TAVRINO QUALITY GATE] Running test command: sh gate.sh\n");
}

TEST_F(Tasks, KillingATaskDuringItsGateStopsTheTestAndCancels) {
    write_file(ws_ / "slow.sh", "echo $$ > slow.pid\nsleep 60\n");
    scenario("attempt *\nexit 0\n");
    ASSERT_TRUE(spawn({{"taskId", "t-kill"}, {"testCmd", "sh slow.sh"}}).has_value());
    ASSERT_TRUE(recorder_->wait_for_output("t-kill", "[TAVRINO QUALITY GATE] Running", 10s));
    for (int i = 0; i < 500 && read_file(ws_ / "slow.pid").empty(); ++i) std::this_thread::sleep_for(10ms);

    auto killed = test::call_command(ctx_, "kill_task", {{"id", "t-kill"}});
    ASSERT_TRUE(killed.has_value()) << killed.error() << joined(recorder_->output("t-kill"));

    const std::vector<json> finished = recorder_->finished("t-kill");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["reason"], "cancelled");
    EXPECT_EQ(starts(), 1);
    EXPECT_TRUE(test::gone_within(std::stoi(read_file(ws_ / "slow.pid")), 2s));
    auto again = test::call_command(ctx_, "kill_task", {{"id", "t-kill"}});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Task not found");
}

TEST_F(Tasks, ATestCommandPastItsDeadlineIsKilledAndReported) {
    // Hangs the first time, passes the second.
    write_file(ws_ / "gate.sh", "if [ -e ran-once ]; then exit 0; fi\n: > ran-once\necho $$ > gate.pid\nsleep 60\n");
    scenario("attempt *\nexit 0\n");
    TaskRequest task{.id = "t-deadline", .folder = ws_, .work_dir = ws_, .prompt = "do it",
                  .test_cmd = "sh gate.sh", .gate_timeout = 1s};
    ASSERT_TRUE(start_task(ctx_, std::move(task)).has_value());

    const std::vector<json> finished = recorder_->finished("t-deadline");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], (json{{"id", "t-deadline"}, {"success", true}}));
    EXPECT_EQ(starts(), 2);
    const std::string report = "[TIMEOUT: Test suite exceeded 1 seconds deadline.]";
    const std::vector<std::string> output = recorder_->output("t-deadline");
    EXPECT_NE(std::find(output.begin(), output.end(), report), output.end()) << joined(output);
    EXPECT_NE(prompt_of(2).find("---\n" + report + "\n---"), std::string::npos);
    EXPECT_TRUE(test::gone_within(std::stoi(read_file(ws_ / "gate.pid")), 2s));
}

TEST_F(Tasks, NoMoreThanFourAgentsRunAtOnce) {
    scenario("attempt *\nsleep 0.4\nexit 0\n");
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        auto id = spawn(json::object());
        ASSERT_TRUE(id.has_value()) << id.error();
        ids.push_back(id->get<std::string>());
    }
    for (const std::string& id : ids) {
        const std::vector<json> finished = recorder_->finished(id);
        ASSERT_EQ(finished.size(), 1u) << id;
        EXPECT_EQ(finished[0], (json{{"id", id}, {"success", true}}));
    }
    int peak = 0;
    std::istringstream counts(read_file(state_ / "peak"));
    int started = 0;
    for (int n; counts >> n; ++started) peak = std::max(peak, n);
    EXPECT_EQ(started, 5);
    EXPECT_GE(peak, 2);
    EXPECT_LE(peak, kTaskSlots);
}

TEST_F(Tasks, ASuccessfulSquadTaskIsMergedAndItsLogRedacted) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", "-q", "-b", "main"},
          {"config", "user.name", "Test"}, {"config", "user.email", "test@example.invalid"},
          {"config", "commit.gpgsign", "false"}}) {
        ASSERT_TRUE(git(args).succeeded());
    }
    write_file(ws_ / "README.md", "# project\n");
    ASSERT_TRUE(git({"add", "-A"}).succeeded());
    ASSERT_TRUE(git({"commit", "-q", "-m", "first"}).succeeded());
    ASSERT_TRUE(git({"branch", "squad-run-r1"}).succeeded());
    ASSERT_TRUE(db::save_agent(*db_, "abcdef12-squad", "backend", ws_.string()).has_value());
    const std::string secret = "sk-ant-api03-" + std::string(40, 'Q');
    scenario(
        "attempt 1\n"
        "out {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"name\":\"Write\","
        "\"input\":{\"file_path\":\"feature.txt\"}}]}}\n"
        "write feature.txt the feature\n"
        "out I used the key " + secret + " to call the API\n"
        "out {\"type\":\"result\",\"subtype\":\"success\",\"total_cost_usd\":0.25,"
        "\"usage\":{\"input_tokens\":100,\"output_tokens\":20}}\n"
        "exit 0\n");

    auto id = spawn({{"taskId", "abcdef12-squad"}, {"squadBranch", "squad-run-r1"},
                     {"effort", " hi gh "}, {"model", "sonnet"}});
    ASSERT_TRUE(id.has_value()) << id.error();

    const std::vector<json> finished = recorder_->finished("abcdef12-squad");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], (json{{"id", "abcdef12-squad"}, {"success", true}}));
    EXPECT_EQ(git({"show", "squad-run-r1:feature.txt"}).stdout_text, "the feature\n");
    EXPECT_EQ(git({"log", "-1", "--format=%s", "squad-run-r1"}).stdout_text,
              "merge agent: backend into squad-run-r1\n");
    EXPECT_FALSE(fs::exists(ws_ / ".tavrino-worktrees" / "task-abcdef12"));
    EXPECT_EQ(recorder_->named("token-usage"),
              (std::vector<json>{{{"id", "abcdef12-squad"}, {"tokens", 120}, {"cost", 0.25}}}));
    const std::string args = read_file(state_ / "args-1");
    EXPECT_NE(args.find("--effort\n<<END OF ARG>>\nhigh\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--model\n<<END OF ARG>>\nsonnet\n"), std::string::npos) << args;

    auto log = db::get_task_logs(*db_, "abcdef12-squad");
    ASSERT_TRUE(log.has_value());
    EXPECT_NE(log->find("\x1b[1;37mWrite\x1b[0m \x1b[90mfeature.txt"), std::string::npos) << *log;
    EXPECT_NE(log->find("Finalizado com sucesso."), std::string::npos);
    EXPECT_NE(log->find("[REDACTED_SECRET]"), std::string::npos);
    EXPECT_EQ(log->find(secret), std::string::npos);
    EXPECT_EQ(db::get_saved_agents(*db_)->at(0).status, "done");
}

TEST_F(Tasks, ARunWhoseWorkCannotBeMergedEndsAsAConflict) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", "-q", "-b", "main"},
          {"config", "user.name", "Test"}, {"config", "user.email", "test@example.invalid"},
          {"config", "commit.gpgsign", "false"}}) {
        ASSERT_TRUE(git(args).succeeded());
    }
    write_file(ws_ / "a.txt", "base\n");
    ASSERT_TRUE(git({"add", "-A"}).succeeded());
    ASSERT_TRUE(git({"commit", "-q", "-m", "first"}).succeeded());
    // The agent changes a.txt; so does the user meanwhile. The second start of the fake is
    // the one-shot conflict resolution, which fails.
    scenario("attempt 1\nsleep 0.3\nwrite a.txt the agent's line\nexit 0\nattempt 2\nexit 1\n");
    ASSERT_TRUE(spawn({{"taskId", "c0nf1ict-task"}}).has_value());
    write_file(ws_ / "a.txt", "the user's line\n");
    ASSERT_TRUE(git({"commit", "-q", "-am", "user"}).succeeded());

    const std::vector<json> finished = recorder_->finished("c0nf1ict-task");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], (json{{"id", "c0nf1ict-task"}, {"success", false}, {"reason", "git_conflict"}}));
    EXPECT_EQ(recorder_->named("merge-conflict"), std::vector<json>{"task-c0nf1ict:a.txt"});
    EXPECT_EQ(git({"log", "-1", "--format=%s", "task-c0nf1ict"}).stdout_text,
              "wip: unmerged agent work (c0nf1ict-task)\n");
    EXPECT_EQ(read_file(ws_ / "a.txt"), "the user's line\n");
    EXPECT_NE(joined(recorder_->output("c0nf1ict-task")).find("[GIT MERGE CONFLICT] Merge de task-c0nf1ict em main falhou."),
              std::string::npos);
}

TEST_F(Tasks, RequestsThatCannotRunAreRefusedOrReported) {
    auto custom = spawn({{"provider", "custom:python"}});
    ASSERT_FALSE(custom.has_value());
    EXPECT_NE(custom.error().find("não permitido"), std::string::npos) << custom.error();
    EXPECT_FALSE(fs::exists(state_ / "count"));

    auto system = spawn({{"folder", "/etc"}});
    ASSERT_FALSE(system.has_value());

    fs::remove(root_ / "home" / ".local" / "bin" / "claude");
    if (platform::find_program("claude", platform::augmented_search_path())) {
        GTEST_SKIP() << "an agent CLI is installed on this machine";
    }
    ASSERT_TRUE(spawn({{"taskId", "t-none"}}).has_value());
    const std::vector<json> finished = recorder_->finished("t-none");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["reason"], "execution_error");
    const std::vector<std::string> output = recorder_->output("t-none");
    ASSERT_FALSE(output.empty());
    EXPECT_TRUE(output[0].starts_with("\n[SPAWN ERROR] Failed to spawn claude: ")) << output[0];
}

TEST_F(Tasks, ACharacterSplitBetweenTwoReadsArrivesWhole) {
    // Each line goes out in one write; the runner reads 1024 bytes at a time, so the
    // first read ends inside the multi-byte character.
    const std::string out_line = std::string(1023, 'a') + "é and ✓";
    const std::string err_line = std::string(1022, 'b') + "✓";
    scenario("attempt *\nout " + out_line + "\nerr " + err_line + "\nexit 0\n");
    ASSERT_TRUE(spawn({{"taskId", "t-utf8"}}).has_value());
    ASSERT_EQ(recorder_->finished("t-utf8").size(), 1u);
    std::vector<std::string> output = recorder_->output("t-utf8");
    std::sort(output.begin(), output.end());
    EXPECT_EQ(output, (std::vector<std::string>{out_line + "\r\n", err_line + "\r\n"}));
}

// One text delta of the agent's partial-message stream: rendered without a line end of
// its own, so a credential can arrive in two of them, each in a read of its own.
std::string text_delta(const std::string& text) {
    return "out " + json{{"type", "stream_event"},
                         {"event", {{"type", "content_block_delta"},
                                    {"delta", {{"type", "text_delta"}, {"text", text}}}}}}
                        .dump() +
           "\n";
}

TEST_F(Tasks, ACredentialCutBetweenTwoStoredChunksIsStillRedacted) {
    struct Case {
        const char* id;
        const char* after_key;  // what the agent prints right after the key's second half
        const char* ending;     // the rest of the scenario
        const char* reason;     // null: the task succeeds
    };
    const std::string first_half = "sk-ant-api03-";
    const std::string second_half = std::string(40, 'Q');
    // Almost one stored chunk of output; the key's first half takes the writer past it.
    const std::string filler = std::string(4090, 'a') + "\n";
    for (const Case& c : {Case{"t-split", " usada\n", "exit 0\n", nullptr},
                          // Killed while the key is the last thing it printed: what the log
                          // writer held back is stored when the task ends.
                          Case{"t-split-kill", "", "hang\n", "cancelled"}}) {
        SCOPED_TRACE(c.id);
        const fs::path go = root_ / (std::string("go-") + c.id);
        scenario("attempt *\n" + text_delta(filler) + text_delta("chave: " + first_half) +
                 "await " + go.string() + "\n" + text_delta(second_half + c.after_key) + c.ending);
        ASSERT_TRUE(spawn({{"taskId", c.id}}).has_value());
        // The first half has reached the log writer before the second is printed.
        ASSERT_TRUE(recorder_->wait_for_output(c.id, first_half, 20s)) << joined(recorder_->output(c.id));
        write_file(go, "");
        if (c.reason != nullptr) {
            ASSERT_TRUE(recorder_->wait_for_output(c.id, second_half, 20s));
            ASSERT_TRUE(test::call_command(ctx_, "kill_task", {{"id", c.id}}).has_value());
        }
        const std::vector<json> finished = recorder_->finished(c.id);
        ASSERT_EQ(finished.size(), 1u);
        if (c.reason != nullptr) {
            EXPECT_EQ(finished[0]["reason"], c.reason);
        } else {
            EXPECT_EQ(finished[0], (json{{"id", c.id}, {"success", true}}));
        }

        auto log = db::get_task_logs(*db_, c.id);
        ASSERT_TRUE(log.has_value());
        const std::string end = log->substr(log->size() - std::min<std::size_t>(log->size(), 200));
        EXPECT_EQ(log->find(first_half), std::string::npos) << end;
        EXPECT_EQ(log->find("QQQQ"), std::string::npos) << end;
        EXPECT_NE(log->find("chave: [REDACTED_SECRET]" + std::string(c.after_key).substr(0, 6)),
                  std::string::npos)
            << end;
        // Nothing else is lost or changed: the stored log is the redacted whole output.
        const std::string all = joined(recorder_->output(c.id));
        EXPECT_EQ(*log, db::redact_secrets(all).value_or(all));
        // And it was stored as more than one chunk, in the real database file.
        auto reader = db_->reader.lock();
        ASSERT_TRUE(reader.has_value());
        auto rows = (**reader).query_int(std::string("SELECT COUNT(*) FROM task_logs WHERE id = '") +
                                         c.id + "'");
        ASSERT_TRUE(rows.has_value());
        EXPECT_GE(*rows, 2);
    }
}

TEST(TaskRunnerParts, IncompleteCharactersAtTheEndWaitForTheNextRead) {
    struct Case {
        std::string bytes;
        std::size_t complete;
    };
    for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"a\xC3", 1}, Case{"a\xC3\xA9", 3},
                          Case{"a\xE2\x9C", 1}, Case{"\xE2\x9C\x93", 3},
                          Case{"a\xF0\x9F\x98", 1}, Case{"\xF0\x9F\x98\x80", 4},
                          // Invalid whatever follows: decoded now, as a replacement.
                          Case{"a\xFF", 2}, Case{"a\x80", 2}, Case{"a\xF8\x80", 3}}) {
        EXPECT_EQ(complete_utf8_prefix(c.bytes), c.complete) << testing::PrintToString(c.bytes);
    }
}

TEST(TaskRunnerParts, WatchdogSecondsAndGateReports) {
    struct Case {
        const char* text;
        std::uint64_t seconds;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"", 0}, Case{"5", 5}, Case{"+5", 5},
                          Case{"-5", 0}, Case{"5s", 0}, Case{" 5", 0}, Case{"1.5", 0}}) {
        EXPECT_EQ(watchdog_seconds(c.text), c.seconds) << (c.text ? c.text : "(unset)");
    }
    EXPECT_EQ(quality_gate_report("a\nb\n", "c\r\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(quality_gate_report("no newline", "err"), (std::vector<std::string>{"no newlineerr"}));
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += std::to_string(i) + "\n";
    EXPECT_EQ(quality_gate_report(forty, "").size(), 40u);
    EXPECT_EQ(quality_gate_report(forty, "41\n").size(), 41u);
    EXPECT_EQ(quality_gate_report(forty, "41\n")[15], "... [linhas intermediárias omitidas] ...");
    EXPECT_EQ(quality_gate_report(forty, "41\n").back(), "41");
}

// While no page can take more, a task's output waits (and with it the agent) instead of
// being dropped; the reader's wait ends with the task, however it ends.
TEST_F(Tasks, OutputWaitsForAPageThatFellBehind) {
    // Far more than the pipe and what a reader gathers while waiting hold together.
    std::string transcript;
    std::string shown;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = "linha " + std::to_string(i) + " " + std::string(80, 'x') + "\n";
        transcript += json{{"type", "stream_event"},
                           {"event", {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}}}}
                          .dump() +
                      "\n";
        shown += text.substr(0, text.size() - 1) + "\r\n";
    }
    write_file(root_ / "transcript.jsonl", transcript);
    struct Case {
        const char* id;
        bool cancel;  // stopped while waiting, or the page takes output again
    };
    for (const Case& c : {Case{"t-behind", false}, Case{"t-behind-stop", true}}) {
        SCOPED_TRACE(c.id);
        recorder_->set_room(false);
        scenario("attempt *\ncat " + (root_ / "transcript.jsonl").string() + "\nexit 0\n");
        ASSERT_TRUE(spawn({{"taskId", c.id}}).has_value());
        // The agent cannot get all of it out while nothing is read for the page.
        EXPECT_TRUE(recorder_->finished(c.id, 1s).empty());
        EXPECT_LT(joined(recorder_->output(c.id)).size(), shown.size());
        if (c.cancel) {
            ASSERT_TRUE(test::call_command(ctx_, "kill_task", {{"id", c.id}}).has_value());
            const std::vector<json> finished = recorder_->finished(c.id);
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0]["reason"], "cancelled");
            recorder_->set_room(true);
        } else {
            recorder_->set_room(true);
            hub_.notify_room();
            const std::vector<json> finished = recorder_->finished(c.id);
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0], (json{{"id", c.id}, {"success", true}}));
            EXPECT_EQ(joined(recorder_->output(c.id)), shown);
            auto log = db::get_task_logs(*db_, c.id);
            ASSERT_TRUE(log.has_value());
            EXPECT_EQ(*log, shown);
        }
    }
}

}  // namespace
}  // namespace tavrino::agents
