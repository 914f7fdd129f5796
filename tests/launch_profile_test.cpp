// How agents are launched: the launch settings and their commands (in memory and in a
// real database file), the providers' argument vectors and environment for panes and
// tasks, names, custom commands, and the prompt modes' texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "commands/agents/launch_settings.h"
#include "commands/agents/prompt_modes.h"
#include "commands/agents/providers.h"
#include "db/database.h"
#include "db/stores.h"
#include "platform/search_path.h"
#include "runtime/dispatcher.h"
#include "runtime/runtime_config.h"
#include "support/fakes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::agents {
namespace {
namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// The variable that names the user's own folder, which the tool folders of the search path
// start from (USERPROFILE on Windows), and an inherited PATH in the system's own form.
#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
constexpr const char* kInheritedPath = "C:\\only\\here";
#else
constexpr const char* kHomeVariable = "HOME";
constexpr const char* kInheritedPath = "/only/here";
#endif

// The search path a start gets with no home folder and kInheritedPath inherited: the
// system's tool folders, then the inherited value (the list itself is the search path
// suite's subject; here it is that every start gets it).
std::string tool_search_path() {
    // The home argument is nullopt, so the value matches only when a test has unset kHomeVariable
    // and set PATH to kInheritedPath before it asks for an environment.
    return platform::augmented_search_path(std::nullopt, kInheritedPath);
}

// The command rows as the command table declares them.
constexpr ArgSpec kModeArgs[] = {{"mode", ArgType::string}};
constexpr ArgSpec kEffortArgs[] = {{"effort", ArgType::string}};
// Only autoGraphify may be left out. The argument is spelled in camel case, while the same flag
// comes back from the handlers as auto_graphify.
constexpr ArgSpec kAgentModesArgs[] = {{"caveman", ArgType::boolean},
                                       {"ponytail", ArgType::boolean},
                                       {"autoGraphify", ArgType::boolean, Presence::optional}};
constexpr CommandSpec kRows[] = {
    {"get_permission_mode", RunsOn::main, {}, "string", &handle_get_permission_mode},
    {"set_permission_mode", RunsOn::main, kModeArgs, "string", &handle_set_permission_mode},
    {"get_effort", RunsOn::main, {}, "string", &handle_get_effort},
    {"set_effort", RunsOn::main, kEffortArgs, "string", &handle_set_effort},
    {"get_agent_modes", RunsOn::main, {}, "", &handle_get_agent_modes},
    {"set_agent_modes", RunsOn::main, kAgentModesArgs, "", &handle_set_agent_modes},
};

// Finds the row by name, decodes the arguments against its specs and calls the handler directly on
// ctx. An unknown name, arguments that don't decode and a refusal by the handler all come back as
// a failed Result, so a test that must know which one it got has to compare the error text. The
// default args is JSON null, which is what the getters are called with.
Result<json> call(AppContext& ctx, std::string_view name, const json& args = json()) {
    for (const CommandSpec& row : kRows) {
        if (row.name != name) continue;
        auto decoded = decode_args(row, args);
        if (!decoded) return fail(decoded.error());
        return row.handler(ctx, *decoded);
    }
    return fail("no such row");
}

// The object both agent mode rows answer with, so a test compares all three flags at once.
json modes(bool caveman, bool ponytail, bool auto_graphify) {
    return {{"caveman", caveman}, {"ponytail", ponytail}, {"auto_graphify", auto_graphify}};
}

// Runs each test on settings built from a controlled environment. ctx_ holds only a raw pointer to
// the settings, and no database is put into it here, so handlers called through it change memory
// only unless a test sets ctx_.db itself.
class LaunchProfile : public testing::Test {
  protected:
    // The four variables are unset before the settings are read; otherwise a value present on the
    // developer's machine would change the defaults the tests expect, such as bypassPermissions
    // and high.
    void SetUp() override {
        env_.set(kPermissionModeVariable, std::nullopt);
        env_.set(kEffortVariable, std::nullopt);
        env_.set(kMockRunnerVariable, std::nullopt);
        env_.set(kMockModeVariable, std::nullopt);
        reload_settings();
    }

    // The settings of a process started with the environment as it is now.
    void reload_settings() {
        // Assigning the new object destroys the old one, so ctx_.launch has to be pointed at the
        // replacement straight away, and a reference taken earlier from settings() is no longer
        // valid.
        settings_ = std::make_unique<LaunchSettings>(read_launch_knobs());
        ctx_.launch = settings_.get();
    }
    LaunchSettings& settings() { return *settings_; }
    // A fatal assertion leaves only this helper, not the test that called it: after a refused mode
    // the test goes on with the mode it had before, and later mismatches follow from that.
    void set_mode(std::string_view mode) {
        ASSERT_TRUE(settings().set_permission_mode(mode, nullptr).has_value());
    }

    test::ScopedEnv env_;
    std::unique_ptr<LaunchSettings> settings_;
    // Declared after settings_, so it is destroyed first and its launch pointer never outlives the
    // object it points to.
    AppContext ctx_;
};

// ---- Settings -------------------------------------------------------------------------

TEST_F(LaunchProfile, InitialValuesComeFromTheEnvironmentWhenValid) {
    struct Case {
        std::optional<std::string> mode_env, effort_env;
        const char* mode;
        const char* effort;
    };
    // Surrounding spaces are trimmed, as " acceptEdits " shows, but case is not folded: "MAX" and
    // "DontAsk" count as unknown and the defaults stay. An unknown value is not an error here; it
    // simply gives way to the default.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "bypassPermissions", "high"},
        {" acceptEdits ", " max ", "acceptEdits", "max"},
        {"bogus", "MAX", "bypassPermissions", "high"},  // the effort variable is case-sensitive
        {"DontAsk", "x-high", "bypassPermissions", "high"},
        {"prompt", "low", "prompt", "low"},
    };
    for (const Case& c : cases) {
        env_.set(kPermissionModeVariable, c.mode_env);
        env_.set(kEffortVariable, c.effort_env);
        // The variables are read only when the settings are built, so each case needs a fresh
        // object after its environment is set.
        reload_settings();
        EXPECT_EQ(settings().permission_mode(), c.mode) << c.mode_env.value_or("(unset)");
        EXPECT_EQ(settings().effort(), c.effort) << c.effort_env.value_or("(unset)");
        // Neither variable touches the agent modes; they start with all flags off in every case.
        EXPECT_EQ(settings().agent_modes(), AgentModes{});
    }
}

TEST_F(LaunchProfile, SetEffortTrimsAndLowerCasesAndRefusesUnknownLevels) {
    // The answer is the normalised value, not the argument: "  HIGH  " is trimmed and lower-cased
    // to "high". This is looser than the environment variable, where "MAX" is refused.
    EXPECT_EQ(call(ctx_, "set_effort", {{"effort", "  HIGH  "}}).value(), "high");
    EXPECT_EQ(call(ctx_, "set_effort", {{"effort", "xhigh"}}).value(), "xhigh");
    auto refused = call(ctx_, "set_effort", {{"effort", "ultra"}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "Nível de esforço inválido. Valores aceitos: low, medium, high, xhigh, max");
    // The refused "ultra" left the last accepted level in place.
    EXPECT_EQ(call(ctx_, "get_effort").value(), "xhigh");
}

TEST_F(LaunchProfile, SetPermissionModeIsCaseSensitiveAndTrims) {
    // Differs from the accepted "dontAsk" only in its first letter. Modes are trimmed but never
    // lower-cased, since several of them have capitals inside.
    auto refused = call(ctx_, "set_permission_mode", {{"mode", "DontAsk"}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "Modo de permissão inválido. Valores aceitos: manual, auto, prompt, dontAsk, plan, "
              "bypassPermissions, acceptEdits");
    EXPECT_EQ(call(ctx_, "get_permission_mode").value(), "bypassPermissions");
    EXPECT_EQ(call(ctx_, "set_permission_mode", {{"mode", " plan "}}).value(), "plan");
    EXPECT_EQ(call(ctx_, "get_permission_mode").value(), "plan");
    // Walks the real list of modes, so a mode added there must also be accepted by the setter and
    // come back unchanged.
    for (std::string_view mode : kPermissionModes) {
        EXPECT_EQ(call(ctx_, "set_permission_mode", {{"mode", mode}}).value(), mode);
    }
}

TEST_F(LaunchProfile, SetAgentModesKeepsAutoGraphifyWhenAbsent) {
    EXPECT_EQ(call(ctx_, "get_agent_modes").value(), modes(false, false, false));
    EXPECT_EQ(call(ctx_, "set_agent_modes",
                   {{"caveman", false}, {"ponytail", true}, {"autoGraphify", true}})
                  .value(),
              modes(false, true, true));
    // The first call turned autoGraphify on; this one leaves it out, and the answer still has it
    // true while the other two flags take their new values.
    EXPECT_EQ(call(ctx_, "set_agent_modes", {{"caveman", true}, {"ponytail", false}}).value(),
              modes(true, false, true));
    // An explicit null counts as absent, so it keeps the earlier true instead of turning the flag
    // off.
    EXPECT_EQ(call(ctx_, "set_agent_modes",
                   {{"caveman", true}, {"ponytail", false}, {"autoGraphify", nullptr}})
                  .value(),
              modes(true, false, true));
    EXPECT_EQ(call(ctx_, "get_agent_modes").value(), modes(true, false, true));
    // ponytail is not marked optional in its row, so leaving it out makes the call fail instead of
    // keeping the old value.
    EXPECT_FALSE(call(ctx_, "set_agent_modes", {{"caveman", true}}).has_value());
}

// Adds a real database in a temporary folder. It is deliberately separate from ctx_: a test that
// wants the setters to mirror their values assigns ctx_.db, while the restore tests plant rows and
// read them back directly.
class LaunchSettingsDatabase : public LaunchProfile {
  protected:
    void SetUp() override {
        // The base setup must run first, since it builds the settings. If opening the database
        // fails below, the fatal assertion in SetUp keeps the test body from running with a null
        // db_.
        LaunchProfile::SetUp();
        auto db = db::open_database(tmp_.path());
        ASSERT_TRUE(db.has_value()) << db.error();
        db_ = std::move(*db);
    }
    // Gives the text exactly as it is in the table, or nullopt for a key without a value. The
    // writer lock is held only until the function returns.
    std::optional<std::string> stored(std::string_view key) {
        auto writer = db_->writer.lock();
        return db::get_setting(**writer, key);
    }
    // Writes the text past the setters' checks, so a test can plant values they would refuse, such
    // as "yolo" or "x-high".
    void store(std::string_view key, std::string_view value) {
        ASSERT_TRUE(db::set_setting(*db_, key, value).has_value());
    }
    // restore_launch_settings works on a connection the caller has already locked, so the guard
    // has to stay alive until the call is over.
    void restore() {
        auto writer = db_->writer.lock();
        ASSERT_TRUE(writer.has_value());
        restore_launch_settings(settings(), **writer);
    }

    test::TempDir tmp_;
    // Declared after tmp_, so the database state is destroyed before the folder that holds its
    // file.
    std::unique_ptr<db::DbState> db_;
};

TEST_F(LaunchSettingsDatabase, SettersMirrorAcceptedValuesIntoAppSettings) {
    // From here the handlers have a database to write to; without this line the calls would change
    // only the settings in memory.
    ctx_.db = db_.get();
    ASSERT_TRUE(call(ctx_, "set_permission_mode", {{"mode", " acceptEdits "}}).has_value());
    ASSERT_TRUE(call(ctx_, "set_effort", {{"effort", " LOW"}}).has_value());
    // The refused calls come after the accepted ones, so the checks below also show that a refusal
    // does not overwrite the stored value. What is stored is the normalised text: " LOW" becomes
    // "low".
    ASSERT_FALSE(call(ctx_, "set_effort", {{"effort", "extreme"}}).has_value());
    ASSERT_FALSE(call(ctx_, "set_permission_mode", {{"mode", "yolo"}}).has_value());
    EXPECT_EQ(stored("permission_mode"), "acceptEdits");
    EXPECT_EQ(stored("effort"), "low");

    ASSERT_TRUE(call(ctx_, "set_agent_modes",
                     {{"caveman", true}, {"ponytail", false}, {"autoGraphify", true}})
                    .has_value());
    // autoGraphify is left out here, so the value stored for it must still be the true of the
    // first call, while the other two rows are overwritten.
    ASSERT_TRUE(
        call(ctx_, "set_agent_modes", {{"caveman", false}, {"ponytail", true}}).has_value());
    EXPECT_EQ(stored("mode_caveman"), "false");
    EXPECT_EQ(stored("mode_ponytail"), "true");
    EXPECT_EQ(stored("mode_auto_graphify"), "true");
}

TEST_F(LaunchSettingsDatabase, RestoreAppliesValidValuesAndExactTrueFlags) {
    store("permission_mode", "plan");
    store("effort", "MAX");  // the effort setter lower-cases
    store("mode_caveman", "true");
    // Only the exact text "true" turns a flag on. "True" here and "1" below both restore as off,
    // which is why just the first flag is set in the expected AgentModes.
    store("mode_ponytail", "True");
    store("mode_auto_graphify", "1");
    restore();
    EXPECT_EQ(settings().permission_mode(), "plan");
    EXPECT_EQ(settings().effort(), "max");
    EXPECT_EQ(settings().agent_modes(), (AgentModes{true, false, false}));
    // Nothing is written back: the stored texts are as they were.
    EXPECT_EQ(stored("effort"), "MAX");
    EXPECT_EQ(stored("mode_ponytail"), "True");
}

TEST_F(LaunchSettingsDatabase, RestoreDropsRejectedValuesAndResetsMissingFlags) {
    // Starts from values that differ from the defaults, so that keeping the current value can be
    // told apart from falling back to a default.
    set_mode("auto");
    ASSERT_TRUE(settings().set_effort("low", nullptr).has_value());
    settings().set_agent_modes(true, true, true, nullptr);
    store("permission_mode", "yolo");
    store("effort", "x-high");
    restore();
    // Mode and effort keep what they had when the stored text is refused, but the flags behave
    // differently: a missing row means off, so all three go from true to false.
    EXPECT_EQ(settings().permission_mode(), "auto");
    EXPECT_EQ(settings().effort(), "low");
    EXPECT_EQ(settings().agent_modes(), AgentModes{});
    // The refused text stays in the table; restoring neither corrects nor deletes it. The flags
    // set in memory above were never written either, hence the nullopt for mode_caveman.
    EXPECT_EQ(stored("permission_mode"), "yolo");
    EXPECT_EQ(stored("mode_caveman"), std::nullopt);
}

// ---- Interactive pane -----------------------------------------------------------------

TEST_F(LaunchProfile, InteractivePaneWithPromptModeStartsInManual) {
    // "prompt" is a valid setting but is not handed to claude under that name: the argument
    // becomes "manual". Tasks make the same substitution. With no effort requested, the "high"
    // comes from the settings.
    set_mode("prompt");
    const LaunchCommand command = interactive_profile(settings(), "/ws", std::nullopt, false);
    EXPECT_EQ(command.argv, (Argv{"claude", "--permission-mode", "manual", "--effort", "high"}));
}

TEST_F(LaunchProfile, InteractiveEffortIsNormalised) {
    ASSERT_TRUE(settings().set_effort("medium", nullptr).has_value());
    struct Case {
        std::optional<std::string> requested;
        Argv tail;
    };
    // An absent or blank request falls back to the level in the settings, here medium. Any other
    // text is trimmed and stripped of characters outside the kept set, then must match a level
    // exactly: " max\n" gives max, while "x-high" keeps all its characters and matches nothing. A
    // request that matches no level drops the flag altogether instead of falling back, and "HIGH"
    // is among those because this path does not fold case as set_effort does.
    const Case cases[] = {
        {std::nullopt, {"--effort", "medium"}},
        {"   ", {"--effort", "medium"}},
        {"xhigh", {"--effort", "xhigh"}},
        {"x-high", {}},
        {" max\n", {"--effort", "max"}},
        {"lo w", {"--effort", "low"}},  // only letters, digits, "-", "." and "_" are kept
        {"HIGH", {}},
        {"médium", {}},
    };
    for (const Case& c : cases) {
        Argv expected = {"claude", "--permission-mode", "bypassPermissions"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(interactive_profile(settings(), "/ws", c.requested, false).argv, expected)
            << c.requested.value_or("(absent)");
    }
}

TEST_F(LaunchProfile, PilotPaneGetsTheDirectiveAfterItsWorkspaceIsPrepared) {
    std::vector<fs::path> prepared;
    // Stands in for the workspace preparation and only records each folder, so the test can count
    // the calls and touches no real folder.
    auto scaffold = [&prepared](const fs::path& folder) { prepared.push_back(folder); };

    // An ordinary pane must not run the scaffold, even when one is given.
    EXPECT_EQ(interactive_profile(settings(), "/ws/plain", "low", false, scaffold).argv,
              (Argv{"claude", "--permission-mode", "bypassPermissions", "--effort", "low"}));
    EXPECT_TRUE(prepared.empty());

    const LaunchCommand pilot =
        interactive_profile(settings(), "/ws/pilot", std::nullopt, true, scaffold);
    EXPECT_EQ(pilot.argv, (Argv{"claude", "--permission-mode", "bypassPermissions", "--effort",
                                "high", "--append-system-prompt", std::string(kPilotDirective)}));
    // Exactly one call, with the pane's own workspace.
    EXPECT_EQ(prepared, (std::vector<fs::path>{"/ws/pilot"}));
    // Without a scaffold step the pilot still starts.
    EXPECT_EQ(interactive_profile(settings(), "/ws", std::nullopt, true).argv.back(),
              kPilotDirective);

    // The size is in bytes, so an accented letter counts as two in UTF-8. Size, start, end and
    // line breaks together pin the text: any edit to the directive has to update these numbers. 33
    // line breaks make 34 lines, since the last one ends without a break.
    EXPECT_EQ(kPilotDirective.size(), 2485u);
    EXPECT_TRUE(kPilotDirective.starts_with(
        "[DIRETRIZ DE COMANDO - PILOTO ORQUESTRADOR TAVRINO]\nVocê é o PILOTO / ORQUESTRADOR"));
    EXPECT_TRUE(kPilotDirective.ends_with("assumiram a execução paralela nas worktrees isoladas."));
    EXPECT_EQ(std::count(kPilotDirective.begin(), kPilotDirective.end(), '\n'), 33);
    EXPECT_EQ(kPilotDirective.find('\r'), std::string_view::npos);
}

TEST_F(LaunchProfile, InteractiveEnvironment) {
    env_.set(kHomeVariable, std::nullopt);
    env_.set("PATH", kInheritedPath);
    // Runs once with LANG set and once without. A LANG the user already has is left alone and does
    // not appear among the edits; only when it is missing is en_US.UTF-8 supplied.
    for (const std::optional<std::string>& lang :
         {std::optional<std::string>("pt_BR.UTF-8"), std::optional<std::string>()}) {
        env_.set("LANG", lang);
        const EnvEdits env = interactive_profile(settings(), "/ws", std::nullopt, false).env;
        std::map<std::string, std::string> expected = {
            {"PATH", tool_search_path()},
            {"TERM", "xterm-256color"},
            {"COLORTERM", "truecolor"},
            {"FORCE_COLOR", "3"},
            {"CLICOLOR", "1"},
            {"CLICOLOR_FORCE", "1"},
            {"CLAUDE_CODE_DISABLE_UNKNOWN_MODEL_WINDOW_ENFORCEMENT", "1"}};
        if (!lang) expected["LANG"] = "en_US.UTF-8";
        // Compares the whole map, so an additional variable fails the test just as a missing one
        // does.
        EXPECT_EQ(env.set, expected);
        EXPECT_EQ(env.remove, (Argv{"CLAUDE_CODE_CHILD_SESSION", "npm_config_allow_scripts"}));
    }
}

// ---- Names and custom commands --------------------------------------------------------

TEST_F(LaunchProfile, ModelNormalisation) {
    // nullopt means no model is named. The short names match in any case but keep their spelling,
    // as "HAIKU" does. A longer name needs more than the bare word: "claude-sonnet-4-5" passes and
    // "claude" does not.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", std::nullopt},
        {"default", std::nullopt},
        {"Default", std::nullopt},
        {"combo-modelos", std::nullopt},
        {" opus ", "opus"},
        {"Sonnet", "Sonnet"},
        {"HAIKU", "HAIKU"},
        {"fable", "fable"},
        {"Claude-Opus-4", "Claude-Opus-4"},
        {" claude-sonnet-4-5\t", "claude-sonnet-4-5"},
        {"claude", std::nullopt},
        {"gpt-4o", std::nullopt},
    };
    for (const auto& [requested, expected] : cases) {
        EXPECT_EQ(normalize_model(requested), expected) << requested;
    }
}

TEST_F(LaunchProfile, CustomCommandCheck) {
    const std::string flags =
        "Acesso negado: flags de execução não são permitidas em provider customizado";
    const std::string paths =
        "Acesso negado: caminhos com '/' ou '\\' não são permitidos em provider customizado";
    // Grouped by the message expected: empty after trimming, path separators, then blanks inside
    // the name, a leading dash or shell characters, and last a clean name that is not on the list.
    // The string with a NUL is built with its length, 7 (3 + 1 + 3), because the plain constructor
    // would stop at the NUL and test "oll" instead. The last message quotes the trimmed name, so "
    // bash " is reported as 'bash'.
    const std::pair<std::string, std::string> refused[] = {
        {"", "Comando de provider customizado não pode ser vazio"},
        {"  \t ", "Comando de provider customizado não pode ser vazio"},
        {"../x", paths},
        {"bin\\ollama", paths},
        {"ollama -p", flags},
        {"ollama run", flags},
        {"ollama\trun", flags},
        {"-ollama", flags},
        {"ollama;id", flags},
        {"oll&ama", flags},
        {"oll|ama", flags},
        {"oll`ama", flags},
        {"$ollama", flags},
        {std::string("oll\0ama", 7), flags},
        {"oll\rama", flags},
        {"python",
         "Provider customizado 'python' não permitido. Binários permitidos: ollama, "
         "llm, mods"},
        {" bash ",
         "Provider customizado 'bash' não permitido. Binários permitidos: ollama, "
         "llm, mods"},
    };
    for (const auto& [command, message] : refused) {
        auto checked = check_custom_command(command);
        ASSERT_FALSE(checked.has_value()) << command;
        EXPECT_EQ(checked.error(), message) << command;
    }
    // An accepted command comes back trimmed but otherwise as typed: "MODS" matches the list in
    // any case and keeps its capitals.
    EXPECT_EQ(check_custom_command(" llm ").value(), "llm");
    EXPECT_EQ(check_custom_command("MODS").value(), "MODS");
    EXPECT_EQ(check_custom_command("ollama").value(), "ollama");
}

// ---- Tasks ---------------------------------------------------------------------------

Argv claude_task(const std::string& prompt, const std::string& mode) {
    // The part shared by all claude tasks. Optional flags follow it, effort before model, and the
    // order matters because the vectors are compared element by element.
    return {"claude",      "-p",
            prompt,        "--output-format",
            "stream-json", "--include-partial-messages",
            "--verbose",   "--permission-mode",
            mode};
}

// Takes head by value, so the fixed part built by claude_task is extended in a copy and handed
// back.
Argv operator+(Argv head, const Argv& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(LaunchProfile, TaskCommandPerProvider) {
    struct Case {
        const char* provider;
        const char* mode;
        const char* model;
        const char* effort;
        Provider kind;
        Argv argv;
    };
    // Provider names match in any case and with spaces around them; an empty or unknown one means
    // claude. Only claude gets the permission mode and the effort as flags. For aider the mode
    // only decides on --yes-always, present with bypassPermissions and dontAsk and absent with
    // plan, and its model passes untrimmed, as " gpt-4o" shows, though "default" is still dropped.
    // Custom commands take the prompt and a model; the mock takes the prompt alone, even when
    // model and effort are given.
    const Case cases[] = {
        {"", "bypassPermissions", "", "", Provider::claude, claude_task("P", "bypassPermissions")},
        {"claude", "plan", "opus", "max", Provider::claude,
         claude_task("P", "plan") + Argv{"--effort", "max", "--model", "opus"}},
        {"", "prompt", "Claude-Opus-4", "", Provider::claude,
         claude_task("P", "manual") + Argv{"--model", "Claude-Opus-4"}},
        {"", "auto", "combo-modelos", "low", Provider::claude,
         claude_task("P", "auto") + Argv{"--effort", "low"}},
        {"something-else", "auto", "default", "", Provider::claude, claude_task("P", "auto")},
        {" Aider ",
         "bypassPermissions",
         "",
         "max",
         Provider::aider,
         {"aider", "--message", "P", "--yes-always", "--no-auto-commits"}},
        {"aider",
         "dontAsk",
         "default",
         "",
         Provider::aider,
         {"aider", "--message", "P", "--yes-always", "--no-auto-commits"}},
        {"AIDER",
         "plan",
         " gpt-4o",
         "",
         Provider::aider,
         {"aider", "--message", "P", "--no-auto-commits", "--model", " gpt-4o"}},
        {"custom:ollama", "plan", "", "max", Provider::custom, {"ollama", "-p", "P"}},
        {" custom: llm ",
         "plan",
         "Mistral",
         "",
         Provider::custom,
         {"llm", "-p", "P", "--model", "Mistral"}},
        // A command that fails the check runs claude instead.
        {"custom:ollama run", "plan", "", "", Provider::claude, claude_task("P", "plan")},
        {"custom:python", "plan", "", "", Provider::claude, claude_task("P", "plan")},
        {"custom:", "plan", "", "", Provider::claude, claude_task("P", "plan")},
        {"custom:../x", "plan", "", "", Provider::claude, claude_task("P", "plan")},
        {"mock", "plan", "opus", "max", Provider::mock, {"true", "-p", "P"}},
        {"Mock:", "plan", "", "", Provider::mock, {"true", "-p", "P"}},
    };
    for (const Case& c : cases) {
        set_mode(c.mode);
        const TaskCommand command = task_command(settings(), c.provider, "P", c.model, c.effort);
        EXPECT_EQ(command.provider, c.kind) << c.provider;
        EXPECT_EQ(command.argv, c.argv) << c.provider;
        EXPECT_EQ(command.program, c.argv.front()) << c.provider;
        // Only claude brings variables of its own; for the other providers the edits must be
        // empty, so nothing meant for claude reaches them.
        if (c.kind == Provider::claude) {
            EXPECT_EQ(command.env.set,
                      (std::map<std::string, std::string>{
                          {"CLAUDE_CODE_DISABLE_UNKNOWN_MODEL_WINDOW_ENFORCEMENT", "1"},
                          {"CLAUDE_CODE_SIMPLE", "1"}}));
            EXPECT_EQ(command.env.remove, Argv{"CLAUDE_CODE_CHILD_SESSION"});
        } else {
            EXPECT_TRUE(command.env.set.empty() && command.env.remove.empty()) << c.provider;
        }
    }
}

TEST_F(LaunchProfile, MockRunnerComesFromTheEnvironmentAndFromTheTextOnlyInTestMode) {
    // With no mock variables set, the path after the colon is ignored and the runner is the
    // harmless "true".
    EXPECT_EQ(task_command(settings(), "mock:/bin/cat", "P", "", "").argv,
              (Argv{"true", "-p", "P"}));
    env_.set(kMockRunnerVariable, "/usr/bin/env");
    reload_settings();
    EXPECT_EQ(task_command(settings(), "mock", "P", "", "").argv,
              (Argv{"/usr/bin/env", "-p", "P"}));
    // A runner from the environment replaces the default, but the text after the colon still has
    // no say.
    EXPECT_EQ(task_command(settings(), "mock:/bin/cat", "P", "", "").program, "/usr/bin/env");
    // With this variable set, the text after the colon is used: it is trimmed and its case is
    // kept, giving "/opt/Runner". When only blanks follow the colon, the runner from the
    // environment is used again.
    env_.set(kMockModeVariable, "1");
    reload_settings();
    EXPECT_EQ(task_command(settings(), "mock: /opt/Runner ", "P", "", "").argv,
              (Argv{"/opt/Runner", "-p", "P"}));
    EXPECT_EQ(task_command(settings(), "mock:  ", "P", "", "").program, "/usr/bin/env");
    EXPECT_EQ(provider_name(task_command(settings(), "mock:x", "P", "", "").provider), "mock");
}

TEST_F(LaunchProfile, TaskEnvironment) {
    env_.set(kHomeVariable, std::nullopt);
    env_.set("PATH", kInheritedPath);
    env_.set("LANG", std::nullopt);
    const EnvEdits env = task_environment();
    // Has the pane's terminal variables plus those that tell tools nobody is there to answer, such
    // as CI and DEBIAN_FRONTEND. The claude variables are absent because they come with the
    // provider's own edits.
    EXPECT_EQ(env.set, (std::map<std::string, std::string>{{"PATH", tool_search_path()},
                                                           {"TERM", "xterm-256color"},
                                                           {"COLORTERM", "truecolor"},
                                                           {"FORCE_COLOR", "3"},
                                                           {"CLICOLOR", "1"},
                                                           {"CLICOLOR_FORCE", "1"},
                                                           {"CI", "true"},
                                                           {"DEBIAN_FRONTEND", "noninteractive"},
                                                           {"NONINTERACTIVE", "1"},
                                                           {"npm_config_yes", "true"},
                                                           {"LANG", "en_US.UTF-8"}}));
    EXPECT_EQ(env.remove, Argv{"npm_config_allow_scripts"});

    // The edits reach a real child: the task's variables on top of the provider's.
    env_.set("PATH", "/usr/bin:/bin");
    // Set in the parent on purpose: the child can then report them as unset only if the edits
    // really removed them, not because they were never there.
    env_.set("npm_config_allow_scripts", "yes");
    env_.set("CLAUDE_CODE_CHILD_SESSION", "1");
    platform::ProcessOptions options{.argv = test::fake_steps({"env=CI", "env=CLAUDE_CODE_SIMPLE",
                                                               "env=npm_config_allow_scripts",
                                                               "env=CLAUDE_CODE_CHILD_SESSION"})};
    // Built again instead of reusing env, because PATH has changed since and the edits carry a
    // search path made from it.
    EnvEdits all = task_environment();
    // Each side removes a different variable, so the merge has to keep both removals as well as
    // both sets of values.
    all.merge(task_command(settings(), "", "P", "", "").env);
    all.apply_to(options);
    auto out = platform::run_captured(options);
    ASSERT_TRUE(out.has_value()) << out.error();
    // One line for each step, in order: CI is true from the task's edits, CLAUDE_CODE_SIMPLE is 1
    // from claude's, and the two variables set above are gone, one through each side.
    EXPECT_EQ(out->stdout_text, "true\n1\nunset\nunset\n");
}

// ---- Prompt texts ---------------------------------------------------------------------

TEST_F(LaunchProfile, ModeSuffixes) {
    const std::string caveman(kCavemanSuffix);
    const std::string ponytail(kPonytailSuffix);
    // The third flag, auto_graphify, adds no text to the prompt.
    EXPECT_EQ(with_mode_suffixes("X", {false, false, true}), "X");
    EXPECT_EQ(with_mode_suffixes("X", {true, false, false}), "X" + caveman);
    EXPECT_EQ(with_mode_suffixes("X", {false, true, false}), "X" + ponytail);
    // With both modes on, caveman always comes first. Each suffix begins with its own space, so
    // they are joined without a separator.
    EXPECT_EQ(with_mode_suffixes("X", {true, true, false}), "X" + caveman + ponytail);

    EXPECT_TRUE(kCavemanSuffix.starts_with(" [MODO_CAVEMAN: Responda de forma extremamente"));
    EXPECT_TRUE(kCavemanSuffix.ends_with("Vá direto ao ponto sem floreios.]"));
    // Counted in bytes, as is the other size below; rewording a suffix means updating its number.
    EXPECT_EQ(kCavemanSuffix.size(), 277u);
    EXPECT_TRUE(kPonytailSuffix.starts_with(" [MODO_PONYTAIL: Aja como desenvolvedor sênior"));
    EXPECT_TRUE(kPonytailSuffix.ends_with("Menor diff funcional e mais simples vence.]"));
    EXPECT_EQ(kPonytailSuffix.size(), 368u);

    settings().set_agent_modes(false, true, false, nullptr);
    // The overload that takes the settings reads the flags at the time of the call, so it sees the
    // change made just above.
    EXPECT_EQ(with_mode_suffixes("X", settings()), "X" + ponytail);
}

}  // namespace
}  // namespace tavrino::agents
