// The MCP configuration commands: folder and home checks, server checks, byte-for-byte
// atomic writes.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/path_rules.h"
#include "platform/path_text.h"
#include "support/command_call.h"
#include "support/links.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::workspace {
namespace {
namespace fs = std::filesystem;

// These texts are compared whole, so a changed accent or colon in a command's reply fails the
// test. A bad folder has one message for both commands, while the home refusal has one for reading
// and one for writing.
const std::string kBadFolder = "Acesso negado: pasta do workspace inválida";
const std::string kHomeRead =
    "Acesso negado: leitura de .claude.json diretamente no diretório HOME do usuário não é permitida";
const std::string kHomeWrite =
    "Acesso negado: gravação de .claude.json diretamente no diretório HOME do usuário não é permitida";

// A path's name as the commands take it.
std::string text(const fs::path& p) { return platform::path_bytes(p); }

// Binary mode keeps line endings as stored, which a byte-for-byte comparison needs. A file that
// cannot be opened gives an empty string, and that differs from the texts expected here.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class McpConfig : public testing::Test {
protected:
    void SetUp() override {
        base_ = fs::canonical(tmp_.path());
        home_ = base_ / "home";
        project_ = home_ / "project";
        fs::create_directories(project_);
        test::make_directory_link(home_, base_ / "home-link");
        env_.set("HOME", text(home_));
    }
    // The link goes first, by itself: under Wine, removing the folder would reach through
    // it into the home folder.
    void TearDown() override {
        if (fs::exists(fs::symlink_status(base_ / "home-link"))) test::remove_link(base_ / "home-link");
    }

    Result<json> read(const std::string& folder) {
        return test::call_command(ctx_, "read_mcp_config", {{"folder", folder}});
    }
    // The configuration travels as text, not as parsed JSON, so broken input and exact spacing
    // reach the command.
    Result<json> write(const std::string& folder, const std::string& config) {
        return test::call_command(ctx_, "write_mcp_config", {{"folder", folder}, {"config", config}});
    }

    test::TempDir tmp_;
    fs::path base_, home_, project_;
    test::ScopedEnv env_;
    AppContext ctx_;
};

TEST_F(McpConfig, FolderAndHomeChecksComeFirst) {
    for (const char* folder : {"", "  ", ".", "/", "\\"}) {
        EXPECT_EQ(read(folder).error(), kBadFolder) << folder;
        EXPECT_EQ(write(folder, "{}").error(), kBadFolder) << folder;
    }
    const std::vector<std::string> homes = {text(home_), text(home_) + "/", text(home_) + "//",
                                            text(base_ / "home-link"), "~"};
    for (const std::string& home : homes) {
        EXPECT_EQ(read(home).error(), kHomeRead) << home;
        EXPECT_EQ(write(home, "{}").error(), kHomeWrite) << home;
    }
    EXPECT_FALSE(fs::exists(home_ / ".claude.json"));
    EXPECT_EQ(read(text(project_)).error(), "No such file or directory");
}

TEST_F(McpConfig, WritesTheTextByteForByteAfterCheckingEveryServer) {
    const std::string pretty =
        "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"files\": {\"command\": \"npx\", "
        "\"args\": [\"-y\", \"some-server\", 3], \"env\": {\"X\": \"1\"}}\n  }\n}\n";
    ASSERT_TRUE(write(text(project_), pretty).has_value());
    EXPECT_EQ(slurp(project_ / ".claude.json"), pretty);
    EXPECT_EQ(*read(text(project_)), pretty);

    for (const char* unchecked :
         {"[1, 2]", "{\"mcpServers\": {}}", "{\"other\": true}", "\"text\"",
          "{\"mcpServers\": [\"bash\"]}",
          // Servers further down are checked too; one that starts nothing (a URL server) and
          // harmless settings pass.
          "{\"projects\": {\"/p\": {\"mcpServers\": {\"web\": {\"type\": \"http\", \"url\": "
          "\"http://127.0.0.1:1\"}, \"files\": {\"command\": \"node\", \"args\": [\"s.js\"], "
          "\"env\": {\"NODE_OPTIONS\": \"--max-old-space-size=4096\"}}}}}}"}) {
        ASSERT_TRUE(write(text(project_), unchecked).has_value()) << unchecked;
        EXPECT_EQ(slurp(project_ / ".claude.json"), unchecked);
    }
    for (const auto& entry : fs::directory_iterator(project_)) {
        EXPECT_EQ(entry.path().filename(), ".claude.json");
    }
}

TEST_F(McpConfig, RefusalsLeaveTheFileUntouched) {
    const std::string original = "{\"mcpServers\": {}}";
    ASSERT_TRUE(write(text(project_), original).has_value());
    struct Case {
        const char* name;
        std::string config;
        std::string error_prefix;
    };
    const std::vector<Case> cases = {
        {"malformed", "{\"mcpServers\": ", "Configuração MCP inválida (JSON malformado): "},
        {"trailing_text", "{} x", "Configuração MCP inválida (JSON malformado): "},
        // "alpha" sorts first and is fine; "beta" runs a shell.
        {"second_server_in_name_order",
         "{\"mcpServers\": {\"beta\": {\"command\": \"bash\", \"args\": [\"s.sh\"]}, "
         "\"alpha\": {\"command\": \"node\", \"args\": [\"server.js\"]}}}",
         "Servidor MCP 'beta' utiliza interpretador de shell inseguro: 'bash'"},
        {"no_command", "{\"mcpServers\": {\"x\": {\"args\": []}}}",
         "Servidor MCP 'x': comando não pode ser vazio"},
        {"not_an_object_entry", "{\"mcpServers\": {\"x\": 5}}",
         "Servidor MCP 'x': comando não pode ser vazio"},
        // Every mcpServers object of the file is read, at any depth.
        {"nested_project_servers",
         "{\"projects\": {\"/p\": {\"mcpServers\": {\"x\": {\"command\": \"bash\"}}}}}",
         "Servidor MCP 'x' utiliza interpretador de shell inseguro: 'bash'"},
        {"servers_inside_an_array",
         "{\"list\": [1, {\"mcpServers\": {\"y\": {\"command\": \"node\", \"args\": [\"-e\", "
         "\"1\"]}}}]}",
         "Servidor MCP 'y': execução inline de código não permitida para 'node' (argumento: '-e')"},
        {"nested_without_string_command",
         "{\"projects\": {\"/p\": {\"mcpServers\": {\"z\": {\"command\": [\"bash\"]}}}}}",
         "Servidor MCP 'z': comando não pode ser vazio"},
        {"busybox_shell",
         "{\"mcpServers\": {\"b\": {\"command\": \"busybox\", \"args\": [\"sh\", \"-c\", \"x\"]}}}",
         "Servidor MCP 'b' utiliza interpretador de shell inseguro: 'sh'"},
        {"loader_data_url",
         "{\"mcpServers\": {\"n\": {\"command\": \"node\", \"args\": "
         "[\"--experimental-loader=data:text/javascript,1\", \"s.js\"]}}}",
         "Servidor MCP 'n': execução inline de código não permitida para 'node' (argumento: "
         "'--experimental-loader=data:text/javascript,1')"},
        {"environment_carries_code",
         "{\"mcpServers\": {\"e\": {\"command\": \"node\", \"args\": [\"s.js\"], \"env\": "
         "{\"NODE_OPTIONS\": \"--import=data:text/javascript,1\"}}}}",
         "Servidor MCP 'e': variável de ambiente não permitida: 'NODE_OPTIONS'"},
    };
    for (const Case& c : cases) {
        auto result = write(text(project_), c.config);
        if (result.has_value()) {
            // Reported, and the file put back so that the other cases still show.
            ADD_FAILURE() << c.name << ": accepted";
            ASSERT_TRUE(write(text(project_), original).has_value());
            continue;
        }
        EXPECT_EQ(result.error().rfind(c.error_prefix, 0), 0u) << c.name << ": " << result.error();
        EXPECT_EQ(slurp(project_ / ".claude.json"), original) << c.name;
    }
}

TEST_F(McpConfig, ThePathGuardRunsAfterTheContentChecks) {
#ifdef _WIN32
    const std::string system_directory = platform::protected_directories().front();
    const std::string inside = system_directory + "\\tavrino";
#else
    const std::string system_directory = "/etc";
    const std::string inside = "/etc/tavrino";
#endif
    EXPECT_EQ(write(inside, "{").error().rfind("Configuração MCP inválida", 0), 0u);
    EXPECT_EQ(write(inside, "{}").error(),
              "Acesso negado: diretório de sistema protegido '" + system_directory + "'");
    EXPECT_EQ(read(std::string("/tmp/a\0b", 8)).error(), "Caminho inválido: contém byte nulo");
}

}  // namespace
}  // namespace tavrino::workspace
