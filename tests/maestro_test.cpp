// The Maestro chat against a fake CLI installed in a temporary home: the command line and
// environment it gets, and how its output is cleaned and streamed to the page.
//
// The fake prints its output file with a single write of at most a pipe's atomic size,
// so the command's reads of at most kMaestroReadSize bytes split it at fixed offsets:
// a test puts the place it wants a read to end at offset 1024 (or 2048).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/event_hub.h"
#include "commands/agents/launch_settings.h"
#include "commands/agents/maestro.h"
#include "commands/agents/prompt_modes.h"
#include "commands/workspace/path_guard.h"
#include "runtime/dispatcher.h"
#include "platform/process.h"
#include "platform/search_path.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::agents {
namespace {
namespace fs = std::filesystem;

// Lets chat() pass its arguments through decode_args before the handler. Only effort may be left
// out, so the empty model cases still send a model key.
constexpr ArgSpec kChatMaestroArgs[] = {{"folder", ArgType::string},
                                        {"prompt", ArgType::string},
                                        {"model", ArgType::string},
                                        {"effort", ArgType::string, Presence::optional}};
constexpr CommandSpec kChatMaestro = {"chat_maestro", RunsOn::async, kChatMaestroArgs, "string",
                                      &handle_chat_maestro};

// 32 bytes long, so 32 copies in a row fill one 1024-byte read exactly; the streaming test depends
// on that length.
constexpr std::string_view kMarker = "[claude-code:unrecognized_model]";
// U+FFFD in UTF-8, which stands in the answer for bytes that do not form a character.
const std::string kReplacement = "\xEF\xBF\xBD";

// Keeps the payload of every maestro-chunk event the hub sends to a page.
class ChunkRecorder : public FrameSink {
public:
    void send_frame(Frame frame) override {
        std::lock_guard lock(mutex_);
        const json event = frame.binary ? json() : json::parse(*frame.bytes);
        // The binary check must come first: such a frame leaves event null, and at() on a null
        // value throws. Frames of the wrong kind are kept rather than reported here, so take() can
        // fail the test with their text.
        if (frame.binary || event.at("event") != std::string(events::maestro_chunk.name)) {
            unexpected_.push_back(*frame.bytes);
            return;
        }
        chunks_.push_back(event.at("payload").get<std::string>());
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty vector.
        EXPECT_TRUE(unexpected_.empty()) << unexpected_.front();
        unexpected_.clear();
        // Leaves the recorder empty, so in a loop of cases each one sees only its own chunks.
        return std::exchange(chunks_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> chunks_;
    std::vector<std::string> unexpected_;
};

// A file that does not exist gives an empty list, and a final newline adds no empty entry. A
// recorded argument containing a newline would come back as two entries.
std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
}

// Filler that sets the offset of what follows: after pad(1023), the next byte is the last one of
// the first read.
std::string pad(std::size_t n) { return std::string(n, 'a'); }

class Maestro : public testing::Test {
protected:
    void SetUp() override {
        // <home>/.local/bin comes first on the agents' search path.
        home_ = fs::canonical(tmp_.path()) / "home";
        workspace_ = fs::canonical(tmp_.path()) / "workspace";
        fs::create_directories(workspace_);
        test::install_agent_fake(home_, "claude-maestro", "claude");
        env_.set("HOME", home_.string());
        env_.set("PATH", "/usr/bin:/bin");
        for (const char* name : {"FAKE_MAESTRO_ARGS", "FAKE_MAESTRO_ENV", "FAKE_MAESTRO_STDERR_KB",
                                 "FAKE_MAESTRO_OUTPUT", "FAKE_MAESTRO_EXIT",
                                 "CLAUDE_CODE_DISABLE_UNKNOWN_MODEL_WINDOW_ENFORCEMENT"}) {
            env_.set(name, std::nullopt);
        }
        hub_.add(recorder_);
        ctx_.events = &hub_;
        ctx_.launch = &launch_;
    }

    Result<json> chat(const std::string& folder, const std::string& model,
                      const std::optional<std::string>& effort = std::nullopt,
                      const std::string& prompt = "Plan the release") {
        json args = {{"folder", folder}, {"prompt", prompt}, {"model", model}};
        // A missing effort and an empty one are different inputs: nullopt leaves the key out,
        // while "" is sent and has to be reduced to nothing by the command.
        if (effort) args["effort"] = *effort;
        auto decoded = decode_args(kChatMaestro, args);
        if (!decoded) return fail(decoded.error());
        return kChatMaestro.handler(ctx_, *decoded);
    }

    // The answer to a question whose CLI prints `output` and exits with `exit_code`.
    Result<json> chat_printing(std::string_view output, int exit_code = 0) {
        const fs::path file = tmp_.path() / "output";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the fake reads it. Binary mode keeps invalid bytes as they are.
        std::ofstream(file, std::ios::binary) << output;
        env_.set("FAKE_MAESTRO_OUTPUT", file.string());
        env_.set("FAKE_MAESTRO_EXIT", std::to_string(exit_code));
        return chat(workspace_.string(), "opus");
    }

    // Once this is called, the file also shows whether the CLI ran at all: tests for refusals and
    // failed starts check that it does not exist.
    void record_args() { env_.set("FAKE_MAESTRO_ARGS", args_file().string()); }
    fs::path args_file() const { return tmp_.path() / "args"; }

    // Declared first so that it is destroyed last, after the environment no longer points into it.
    test::TempDir tmp_;
    fs::path home_;
    fs::path workspace_;
    test::ScopedEnv env_;
    EventHub hub_;
    std::shared_ptr<ChunkRecorder> recorder_ = std::make_shared<ChunkRecorder>();
    LaunchSettings launch_;
    // Holds plain pointers to hub_ and launch_, so it must stay declared after them.
    AppContext ctx_;
};

TEST_F(Maestro, CommandLineFollowsTheSettingsAndKeepsOnlyNameCharacters) {
    const std::string prompt = "Plan the release";
    struct Case {
        const char* permission_mode;
        std::string model;
        std::optional<std::string> effort;
        std::vector<std::string> after_mode;  // what follows "--permission-mode <mode>"
        const char* cli_mode;
    };
    // Only "prompt" changes its name on the way to the CLI, becoming "manual". In "claude-opus-4;
    // rm -rf ~" the semicolon, spaces and tilde go and the rest closes up to "claude-opus-4rm-rf";
    // accented letters stay. A model that ends up unused drops the --model flag too, not just its
    // value.
    const Case cases[] = {
        {"auto", "opus", std::nullopt, {"--model", "opus"}, "auto"},
        {"prompt", "opus", std::nullopt, {"--model", "opus"}, "manual"},
        {"bypassPermissions", "haiku", "low", {"--model", "haiku", "--effort", "low"},
         "bypassPermissions"},
        // Models: reduced, then normalised; nothing when the CLI should choose.
        {"plan", "default", std::nullopt, {}, "plan"},
        {"plan", "", std::nullopt, {}, "plan"},
        {"plan", "combo-modelos", std::nullopt, {}, "plan"},
        {"plan", " claude-sonnet-4-5 ", std::nullopt, {"--model", "claude-sonnet-4-5"}, "plan"},
        {"plan", "Sonnet", std::nullopt, {"--model", "Sonnet"}, "plan"},
        {"plan", "claude-opus-4; rm -rf ~", std::nullopt, {"--model", "claude-opus-4rm-rf"},
         "plan"},
        {"plan", "claude-ópus\n", std::nullopt, {"--model", "claude-ópus"}, "plan"},
        {"plan", "--dangerously-skip-permissions", std::nullopt, {}, "plan"},
        // Efforts: reduced only, passed whenever something is left.
        {"plan", "default", "xhigh ", {"--effort", "xhigh"}, "plan"},
        {"plan", "default", "", {}, "plan"},
        {"plan", "default", " \t", {}, "plan"},
        {"plan", "default", "!?;", {}, "plan"},
        {"plan", "default", "turbo", {"--effort", "turbo"}, "plan"},
        {"plan", "default", "hi gh", {"--effort", "high"}, "plan"},
        {"plan", "default", "médio", {"--effort", "médio"}, "plan"},
        {"plan", "default", "--model=x", {"--effort", "--modelx"}, "plan"},
    };
    record_args();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.permission_mode) + " | " + c.model + " | " + c.effort.value_or("(none)"));
        ASSERT_TRUE(launch_.set_permission_mode(c.permission_mode, nullptr));
        // Without this, the arguments of the previous case could be taken for those of a run that
        // recorded nothing.
        fs::remove(args_file());
        // The answer is empty because no output file is set for the fake in this test.
        ASSERT_EQ(chat(workspace_.string(), c.model, c.effort, prompt).value(), "");
        std::vector<std::string> expected = {"-p", prompt, "--permission-mode", c.cli_mode};
        expected.insert(expected.end(), c.after_mode.begin(), c.after_mode.end());
        // Comparing the whole list also catches an extra argument, a changed order, or a value
        // split in two.
        EXPECT_EQ(lines_of(args_file()), expected);
    }
}

TEST_F(Maestro, PromptCarriesTheSuffixesOfTheActiveModes) {
    record_args();
    ASSERT_TRUE(launch_.set_permission_mode("plan", nullptr));
    struct Case {
        bool caveman, ponytail;
        std::string prompt;
    };
    // With both modes on, the caveman suffix comes before the ponytail one. The suffixes belong to
    // the same argument as the prompt, so the list keeps its four entries.
    const Case cases[] = {
        {false, false, "Plan the release"},
        {true, false, "Plan the release" + std::string(kCavemanSuffix)},
        {true, true, "Plan the release" + std::string(kCavemanSuffix) + std::string(kPonytailSuffix)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        (void)launch_.set_agent_modes(c.caveman, c.ponytail, std::nullopt, nullptr);
        ASSERT_TRUE(chat(workspace_.string(), "default").has_value());
        EXPECT_EQ(lines_of(args_file()),
                  (std::vector<std::string>{"-p", c.prompt, "--permission-mode", "plan"}));
    }
}

TEST_F(Maestro, ChildRunsInTheResolvedFolderWithTheAgentEnvironment) {
    const fs::path report = tmp_.path() / "env";
    env_.set("FAKE_MAESTRO_ENV", report.string());
    // An inherited value is overridden, not kept.
    env_.set("CLAUDE_CODE_DISABLE_UNKNOWN_MODEL_WINDOW_ENFORCEMENT", "0");
    fs::create_directories(home_ / "project");

    ASSERT_TRUE(chat("~/project", "opus").has_value());
    const std::vector<std::string> lines = lines_of(report);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "cwd=" + (home_ / "project").string());
    EXPECT_EQ(lines[1], "window=1");
    // The second argument must match the PATH given in SetUp, since the expected value is rebuilt
    // from it.
    EXPECT_EQ(lines[2], "path=" + platform::augmented_search_path(home_.string(), "/usr/bin:/bin"));
}

TEST_F(Maestro, OutputIsDecodedCleanedAndStreamedReadByRead) {
    // 3000 bytes, read as 1024, 1024 and 952. Changing digits, unlike a run of one letter, show
    // bytes that were lost or swapped.
    const std::string digits = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "0123456789";
        return text;
    }();
    const std::string marker(kMarker);
    std::string markers_only;
    for (int i = 0; i < 32; ++i) markers_only += marker;  // exactly one read
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> chunks;
    };
    // Some literals are split, as in "a\xff" "b", because a hex escape would otherwise swallow the
    // following b or A as another digit. For the long sequence, the first read holds x, ESC, [ and
    // 1021 nines, the second 1024 nines, the third the last 55 and "my"; the middle read leaves
    // nothing, so no chunk is sent. "marker removed first" fixes the order of cleaning: taking out
    // the marker joins the two halves of the remark, which is then removed as well.
    const Case cases[] = {
        {"plain text", "Olá, mundo\n", {"Olá, mundo\n"}},
        {"nothing", "", {}},
        {"several reads", digits,
         {digits.substr(0, 1024), digits.substr(1024, 1024), digits.substr(2048)}},
        {"colour codes", "\x1b[1;32mok\x1b[0m done\x1b[K", {"ok done"}},
        {"colour code split across reads", pad(1020) + "\x1b[31" + "mred\x1b[0m", {pad(1020), "red"}},
        {"read ending in ESC", pad(1023) + "\x1b" + "[1mbold", {pad(1023), "bold"}},
        {"characters inside a sequence", "\x1b[3;é;1mx", {"x"}},
        {"read wholly inside a sequence", "x\x1b[" + std::string(2100, '9') + "my", {"x", "y"}},
        {"read of markers only", std::string(1024, 'A') + markers_only + "B",
         {std::string(1024, 'A'), "B"}},
        {"two-byte character split", pad(1023) + "é" + "b", {pad(1023), "éb"}},
        {"four-byte character split 1|3", pad(1023) + "🎼!", {pad(1023), "🎼!"}},
        {"four-byte character split 3|1", pad(1021) + "🎼", {pad(1021), "🎼"}},
        {"model marker", "Resposta" + marker + " final", {"Resposta final"}},
        {"model remark", "model x isn't described by this version.", {"model x ."}},
        {"marker removed first", "isn't described " + marker + "by this version", {}},
        {"invalid byte", "a\xff" "b", {"a" + kReplacement + "b"}},
        {"cut-short character", "\xe2\x82" "A", {kReplacement + "A"}},
        {"character cut short by the end", "ok\xe2\x82", {"ok", kReplacement}},
        {"character cut short by the end, inside a sequence", "ok\x1b[\xe2\x82", {"ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = chat_printing(c.output);
        ASSERT_TRUE(answer.has_value()) << answer.error();
        const std::vector<std::string> chunks = recorder_->take();
        // Compares the pieces and not just their text: a character split between reads must be
        // held back and arrive whole in the later chunk, and held bytes that never complete come
        // out as a last chunk of their own.
        EXPECT_EQ(chunks, c.chunks);
        // The returned answer must be exactly what the page was shown, piece by piece.
        EXPECT_EQ(answer->get<std::string>(), joined(chunks));
    }
}

TEST_F(Maestro, ExitStatusDoesNotMatter) {
    struct Case {
        std::string output;
        int exit_code;
    };
    // An empty answer is a success even with exit code 1, and sends no chunk; output printed
    // before a failing exit is still returned in full.
    const Case cases[] = {{"", 1}, {"", 0}, {"partial answer", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit_code);
        EXPECT_EQ(chat_printing(c.output, c.exit_code).value(), c.output);
        EXPECT_EQ(recorder_->take().size(), c.output.empty() ? 0u : 1u);
    }
}

TEST_F(Maestro, AnswersWithoutAnEventHub) {
    ctx_.events = nullptr;
    EXPECT_EQ(chat_printing("still answered").value(), "still answered");
}

TEST_F(Maestro, ChattyStandardErrorDoesNotStallTheAnswer) {
    // Far more than a pipe normally holds, so a child whose standard error went to an unread pipe
    // would block before finishing its answer.
    env_.set("FAKE_MAESTRO_STDERR_KB", "512");
    EXPECT_EQ(chat_printing("done").value(), "done");
}

TEST_F(Maestro, FailsWithTheSystemReasonWhenTheCliCannotStart) {
    record_args();
    // Allowed by the guard, but not there to work in.
    EXPECT_EQ(chat((workspace_ / "missing").string(), "opus").error(), std::strerror(ENOENT));

    fs::remove(home_ / ".local/bin/claude");
    // The search path has fixed directories besides the temporary home, so removing the fake does
    // not guarantee that no claude is found. Skipping avoids starting a real one.
    if (platform::find_program("claude", platform::augmented_search_path(home_.string(), "/usr/bin:/bin"))) {
        GTEST_SKIP() << "a real claude is installed in a directory the search path always has";
    }
    EXPECT_EQ(chat(workspace_.string(), "opus").error(), std::strerror(ENOENT));
    // Recording was on for both attempts, so this covers the missing folder as well as the missing
    // program.
    EXPECT_FALSE(fs::exists(args_file()));
    EXPECT_TRUE(recorder_->take().empty());
}

TEST_F(Maestro, RefusedFolderRunsNothing) {
    record_args();
    // These folders are created so that the refusal cannot come from their being absent.
    fs::create_directories(home_ / ".ssh");
    fs::create_directories(workspace_ / "NUL");
    // The last entry needs the explicit length 3: built from a plain C string, it would stop at
    // the zero byte and name the allowed workspace itself.
    const std::string folders[] = {
        "/etc",
        "~/.ssh",
        (workspace_ / "NUL").string(),
        workspace_.string() + std::string("\0/x", 3),
    };
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // Asking the guard directly gives the expected message without copying its text, and first
        // proves that the folder really is one it refuses.
        const auto refusal = workspace::validate_workspace_path(folder);
        ASSERT_FALSE(refusal.has_value());
        EXPECT_EQ(chat(folder, "opus").error(), refusal.error());
        EXPECT_FALSE(fs::exists(args_file()));
    }
}

}  // namespace
}  // namespace tavrino::agents
