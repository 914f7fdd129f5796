// The CLI and provider health checks, running real (fake) programs installed in a
// temporary home and PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "commands/agents/health_checks.h"
#include "commands/agents/launch_settings.h"
#include "runtime/dispatcher.h"
#include "platform/process.h"
#include "platform/search_path.h"
#include "runtime/runtime_config.h"
#include "support/fakes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::agents {
namespace {
namespace fs = std::filesystem;

constexpr ArgSpec kProviderArgs[] = {{"provider", ArgType::string}};
constexpr CommandSpec kCheckClaudeCli = {"check_claude_cli", RunsOn::async, {}, "",
                                         &handle_check_claude_cli};
constexpr CommandSpec kCheckProviderHealth = {"check_provider_health", RunsOn::async,
                                              kProviderArgs, "", &handle_check_provider_health};

class HealthChecks : public testing::Test {
protected:
    void SetUp() override {
        // Programs live in <home>/.local/bin, which is first on the agents' search path,
        // and in a directory put first on PATH, which the CLI check searches first.
        home_ = fs::canonical(tmp_.path()) / "home";
        tools_ = fs::canonical(tmp_.path()) / "tools";
        fs::create_directories(home_ / ".local/bin");
        fs::create_directories(tools_);
        for (const char* name : {"claude", "aider", "ollama", "runner"}) install(name);
        set("HOME", home_.string());
        set("PATH", tools_.string() + ":/usr/bin:/bin");
        for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "FAKE_EXIT_CODE",
                                 "FAKE_VERSION_OUTPUT", kMockRunnerVariable, kMockModeVariable}) {
            set(name, std::nullopt);
        }
    }

    void set(const std::string& name, const std::optional<std::string>& value) { env_.set(name, value); }

    void install(const std::string& name) {
        for (const fs::path& dir : {home_ / ".local/bin", tools_}) {
            test::install_fake(dir, "agent-cli", name);
        }
    }
    void uninstall(const std::string& name) {
        fs::remove(home_ / ".local/bin" / name);
        fs::remove(tools_ / name);
    }

    Result<json> check_cli() { return kCheckClaudeCli.handler(ctx_, Args()); }
    Result<json> check_provider(const std::string& provider) {
        auto args = decode_args(kCheckProviderHealth, {{"provider", provider}});
        if (!args) return fail(args.error());
        // The launch settings of a process started with the environment as it is now.
        LaunchSettings launch(read_launch_knobs());
        ctx_.launch = &launch;
        auto status = kCheckProviderHealth.handler(ctx_, *args);
        ctx_.launch = nullptr;
        return status;
    }

    test::TempDir tmp_;
    fs::path home_;
    fs::path tools_;
    AppContext ctx_;
    test::ScopedEnv env_;
};

json cli_status(bool installed, const json& version, const json& path, bool authenticated) {
    return {{"installed", installed},
            {"version", version},
            {"path", path},
            {"authenticated", authenticated}};
}

TEST_F(HealthChecks, CliPrintingOnlyBlankLinesIsInstalledWithAnEmptyVersion) {
    set("FAKE_VERSION_OUTPUT", "\n  \n\t\n");
    EXPECT_EQ(check_cli().value(), cli_status(true, "", "claude", false));
    set("FAKE_VERSION_OUTPUT", " 2.1.0 (Claude Code)\n");
    EXPECT_EQ(check_cli().value(), cli_status(true, "2.1.0 (Claude Code)", "claude", false));
}

TEST_F(HealthChecks, CliExitingWithAnErrorCountsAsMissing) {
    set("FAKE_EXIT_CODE", "3");
    EXPECT_EQ(check_cli().value(), cli_status(false, nullptr, nullptr, false));
}

TEST_F(HealthChecks, MissingCliWithATokenIsNotInstalledButAuthenticated) {
    uninstall("claude");
    set("PATH", "/nonexistent");
    if (platform::find_program("claude", "/usr/local/bin:/opt/homebrew/bin")) {
        GTEST_SKIP() << "a real claude is installed in a directory the check always searches";
    }
    EXPECT_EQ(check_cli().value(), cli_status(false, nullptr, nullptr, false));
    set("ANTHROPIC_AUTH_TOKEN", "sk-ant-test");
    EXPECT_EQ(check_cli().value(), cli_status(false, nullptr, nullptr, true));
}

TEST_F(HealthChecks, CredentialsAreAVariableOrAHomeFile) {
    struct Case {
        std::optional<std::string> api_key, auth_token;
        bool home_set, file_in_home;
        bool authenticated;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, false, false},
        {std::nullopt, std::nullopt, false, false, false},
        {"", std::nullopt, false, false, true},  // set, even empty
        {std::nullopt, "token", false, false, true},
        {std::nullopt, std::nullopt, true, true, true},
    };
    for (const Case& c : cases) {
        set("ANTHROPIC_API_KEY", c.api_key);
        set("ANTHROPIC_AUTH_TOKEN", c.auth_token);
        set("HOME", c.home_set ? std::optional<std::string>(home_.string()) : std::nullopt);
        if (c.file_in_home) {
            std::ofstream(home_ / ".claude.json") << "{}";
        } else {
            fs::remove(home_ / ".claude.json");
        }
        const json status = check_cli().value();
        EXPECT_EQ(status["authenticated"], c.authenticated)
            << c.api_key.has_value() << c.auth_token.has_value() << c.home_set << c.file_in_home;
        EXPECT_EQ(status["installed"], true);  // found through PATH, home or not
    }
}

TEST_F(HealthChecks, ProviderStatus) {
    struct Case {
        const char* provider;
        json expected;
    };
    const Case cases[] = {
        {"  AIDER ",
         {{"provider", "aider"}, {"installed", true}, {"version", "aider 1.0.0-fake"},
          {"executable", "aider"}}},
        {"foo",
         {{"provider", "claude"}, {"installed", true}, {"version", "claude 1.0.0-fake"},
          {"executable", "claude"}}},
        {"custom:ollama",
         {{"provider", "custom"}, {"installed", true}, {"version", "ollama 1.0.0-fake"},
          {"executable", "ollama"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_provider(c.provider).value(), c.expected) << c.provider;
    }
}

TEST_F(HealthChecks, MockProviderRunsTheConfiguredRunnerOrTrue) {
    const json status = check_provider("mock").value();
    EXPECT_EQ(status["provider"], "mock");
    EXPECT_EQ(status["executable"], "true");
    EXPECT_EQ(status["installed"], true);

    set(kMockRunnerVariable, "runner");
    EXPECT_EQ(check_provider("mock").value(),
              (json{{"provider", "mock"}, {"installed", true}, {"version", "runner 1.0.0-fake"},
                    {"executable", "runner"}}));
}

TEST_F(HealthChecks, MissingProviderProgramIsNotInstalled) {
    uninstall("aider");
    if (platform::find_program("aider", platform::augmented_search_path())) {
        GTEST_SKIP() << "a real aider is installed on the agents' search path";
    }
    EXPECT_EQ(check_provider("aider").value(),
              (json{{"provider", "aider"}, {"installed", false}, {"version", nullptr},
                    {"executable", "aider"}}));
}

TEST_F(HealthChecks, RejectedCustomCommandsFailWithTheChecksMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {"custom:bash",
         "Provider customizado 'bash' não permitido. Binários permitidos: ollama, llm, mods"},
        {" Custom:Python ",
         "Provider customizado 'Python' não permitido. Binários permitidos: ollama, llm, mods"},
        {"custom:", "Comando de provider customizado não pode ser vazio"},
        {"custom:ollama run",
         "Acesso negado: flags de execução não são permitidas em provider customizado"},
        {"custom:../x",
         "Acesso negado: caminhos com '/' ou '\\' não são permitidos em provider customizado"},
    };
    for (const auto& [provider, message] : cases) {
        auto result = check_provider(provider);
        ASSERT_FALSE(result.has_value()) << provider;
        EXPECT_EQ(result.error(), message) << provider;
    }
}

}  // namespace
}  // namespace tavrino::agents
