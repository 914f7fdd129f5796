// Command safety checks, as tables of inputs and the exact verdict for each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/agents/safety_check.h"

namespace tavrino::agents {
namespace {

using Args = std::vector<std::string>;

std::string metacharacter(std::string_view meta) {
    return "Metacaractere inseguro de shell detectado no comando: '" + std::string(meta) + "'";
}

std::string inline_code(std::string_view name) {
    return "Execução inline de código não permitida para o interpretador '" + std::string(name) +
           "'";
}

const std::string kEmpty = "Comando vazio";
const std::string kNoProgram = "Nenhum executável especificado no comando";

// ---- Command lines ----------------------------------------------------------------------

struct ShellCase {
    const char* name;
    std::string line;
    std::string refusal;  // empty: accepted as `program` with `args`
    std::string program;
    Args args;
};

ShellCase accepts(const char* name, std::string line, std::string program, Args args) {
    return {name, std::move(line), {}, std::move(program), std::move(args)};
}

ShellCase refuses(const char* name, std::string line, std::string refusal) {
    return {name, std::move(line), std::move(refusal), {}, {}};
}

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

class ShellCommand : public testing::TestWithParam<ShellCase> {};

TEST_P(ShellCommand, GivesTheExpectedVerdict) {
    const ShellCase& c = GetParam();
    const auto result = check_shell_command(c.line);
    if (c.refusal.empty()) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->program, c.program);
        EXPECT_EQ(result->args, c.args);
    } else {
        ASSERT_FALSE(result.has_value()) << "accepted as " << result->program;
        EXPECT_EQ(result.error(), c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellCommand,
    testing::Values(
        accepts("npm_test", "npm test", "npm", {"test"}),
        accepts("npm_run_with_separator", "npm run test -- --ci", "npm",
                {"run", "test", "--", "--ci"}),
        accepts("pytest", "pytest -q", "pytest", {"-q"}),
        accepts("python_module", "python -m pytest -x", "python", {"-m", "pytest", "-x"}),
        accepts("tab_separates", "npm\ttest", "npm", {"test"}),
        accepts("unicode_space_trimmed", "\u3000npm test\u00a0\n", "npm", {"test"}),
        // Line breaks inside the line are ordinary characters of a token.
        accepts("inner_line_feed", "npm te\nst", "npm", {"te\nst"}),

        // Empty input and metacharacters, the first of the list that occurs named.
        refuses("empty", "", kEmpty),
        refuses("blank", " \t\r\n ", kEmpty),
        refuses("ideographic_space_only", "\u3000", kEmpty),
        refuses("only_empty_quotes", "\"\"", kNoProgram),
        refuses("and_and", "npm test && echo ok", metacharacter("&&")),
        refuses("command_substitution", "echo $(id)", metacharacter("$(")),
        refuses("or_or_not_pipe", "a || b", metacharacter("||")),
        refuses("pipe", "a | b", metacharacter("|")),
        refuses("backquote", "echo `id`", metacharacter("`")),
        refuses("list_order_over_position", "a | b; c", metacharacter(";")),
        refuses("metacharacter_inside_quotes", "echo 'a;b'", metacharacter(";")),

        // Quoting.
        accepts("quotes_group_and_vanish", "echo 'a b' \"c d\" ''", "echo", {"a b", "c d"}),
        accepts("unterminated_quote", "echo \"abc def", "echo", {"abc def"}),
        accepts("single_inside_double", "echo \"it's\"", "echo", {"it's"}),
        accepts("double_inside_single", "echo 'say \"hi\"'", "echo", {"say \"hi\""}),
        accepts("windows_path_with_spaces", "\"C:\\Program Files\\nodejs\\node.exe\" app.js",
                "C:\\Program Files\\nodejs\\node.exe", {"app.js"}),

        // Interpreters and their inline-code options.
        refuses("python_c", "python -c print(1)", inline_code("python")),
        refuses("node_eval_equals", "node --eval=1", inline_code("node")),
        refuses("node_execute", "node --execute x", inline_code("node")),
        refuses("bash_bundled_lc", "bash -lc make", inline_code("bash")),
        accepts("bash_script", "bash run_tests.sh", "bash", {"run_tests.sh"}),
        accepts("npx_package_option", "npx -p pkg cmd", "npx", {"-p", "pkg", "cmd"}),
        refuses("npx_c", "npx -c cmd", inline_code("npx")),
        refuses("bunx_e", "bunx -e x", inline_code("bunx")),
        refuses("windows_python_c", "C:\\Python312\\python.exe -c x", inline_code("python.exe")),
        refuses("bash_exe", "bash.exe -c x", inline_code("bash.exe")),
        refuses("cmd_c", "cmd /c dir", inline_code("cmd")),
        refuses("cmd_upper_c", "cmd /C dir", inline_code("cmd")),
        // Only the bare names of these are interpreters.
        accepts("cmd_exe", "cmd.exe /c dir", "cmd.exe", {"/c", "dir"}),
        accepts("sh_exe", "sh.exe -c x", "sh.exe", {"-c", "x"}),
        refuses("pwsh_file", "pwsh -File x.ps1", inline_code("pwsh")),
        refuses("powershell_no_profile", "powershell -NoProfile x", inline_code("powershell")),
        accepts("python_stdin", "python -", "python", {"-"}),
        accepts("ruby_warnings", "ruby -W x", "ruby", {"-W", "x"}),
        refuses("perl_bundled_er", "perl -Er x", inline_code("perl")),
        refuses("luajit", "luajit -e x", inline_code("luajit")),
        refuses("tclsh", "tclsh -c x", inline_code("tclsh")),
        refuses("versioned_python", "python3.12 -c x", inline_code("python3.12")),
        refuses("upper_case_node", "NODE -e 1", inline_code("node")),

        // Wrappers are looked through.
        refuses("env_then_sudo", "env CI=1 sudo -u builder python3 -c x", inline_code("python3")),
        refuses("nested_wrappers", "sudo -u root nice -n 5 env A=1 python -c x",
                inline_code("python")),
        refuses("xargs_value_and_separator", "xargs -n 1 -- python -c x", inline_code("python")),
        refuses("wrapper_option_without_value", "env -i python -c x", inline_code("python")),
        // "-p" is listed as taking a value, so "node" is taken as that value, "-e" is
        // skipped as an option and "1" is what time runs: not an interpreter.
        accepts("time_p_takes_node_as_value", "time -p node -e 1", "time",
                {"-p", "node", "-e", "1"}),
        // With nothing left to run, the wrapper itself is classified.
        accepts("sudo_option_alone", "sudo -n", "sudo", {"-n"}),
        accepts("wrapper_options_with_values", "sudo -u root -g wheel", "sudo",
                {"-u", "root", "-g", "wheel"}),
        accepts("nice_value", "nice -n 5", "nice", {"-n", "5"})));

// ---- MCP server commands ----------------------------------------------------------------

struct McpCase {
    const char* name;
    std::string command;
    Args args;
    std::string refusal;  // empty: accepted
};

void PrintTo(const McpCase& c, std::ostream* os) { *os << c.name; }

const std::string kServer = "files";

std::string mcp(std::string_view rest) { return "Servidor MCP 'files'" + std::string(rest); }

std::string mcp_metacharacter_in_argument(std::string_view meta, std::string_view arg) {
    return mcp(": metacaractere inseguro de shell '" + std::string(meta) + "' no argumento '" +
               std::string(arg) + "'");
}

std::string mcp_inline(std::string_view name, std::string_view arg) {
    return mcp(": execução inline de código não permitida para '" + std::string(name) +
               "' (argumento: '" + std::string(arg) + "')");
}

std::string mcp_shell(std::string_view program) {
    return mcp(" utiliza interpretador de shell inseguro: '" + std::string(program) + "'");
}

std::string mcp_privilege(std::string_view program) {
    return mcp(": escalonamento de privilégios não permitido: '" + std::string(program) + "'");
}

const std::string kNul(1, '\0');

class McpServerCommand : public testing::TestWithParam<McpCase> {};

TEST_P(McpServerCommand, GivesTheExpectedVerdict) {
    const McpCase& c = GetParam();
    const Status status = check_mcp_server_command(kServer, c.command, c.args);
    if (c.refusal.empty()) {
        EXPECT_TRUE(status.has_value()) << status.error();
    } else {
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, McpServerCommand,
    testing::Values(
        McpCase{"npx_server", "npx", {"-y", "some-server"}, ""},
        McpCase{"deno_run", "deno", {"run", "-A", "x.ts"}, ""},
        McpCase{"node_long_option", "node", {"--inspect", "server.js"}, ""},
        // Trimmed before the line breaks are looked for.
        McpCase{"trailing_line_feed", "node\n", {"server.js"}, ""},
        // With a space the command text is split and checked as a command line.
        McpCase{"command_text_split", "python server.py", {}, ""},
        McpCase{"command_text_inline", "python -c x", {},
                mcp(": " + inline_code("python"))},
        McpCase{"command_text_then_configured", "node server.js", {"--eval=1"},
                mcp_inline("node", "--eval=1")},

        McpCase{"empty", "", {}, mcp(": comando não pode ser vazio")},
        McpCase{"blank", " \u3000\t", {}, mcp(": comando não pode ser vazio")},
        McpCase{"expansion_in_command", "${HOME}/bin/server", {},
                mcp(": metacaractere inseguro de shell '${' no comando")},
        McpCase{"shell_list_before_extra", "a>b|c", {},
                mcp(": metacaractere inseguro de shell '|' no comando")},

        McpCase{"bash", "bash", {"server.sh"}, mcp_shell("bash")},
        McpCase{"shell_named_as_written", "Bash", {}, mcp_shell("Bash")},
        McpCase{"cmd_exe_upper", "CMD.EXE", {"/c", "x"}, mcp_shell("CMD.EXE")},
        McpCase{"sudo_as_written", "SUDO", {}, mcp_privilege("SUDO")},
        McpCase{"pkexec_path", "/usr/bin/pkexec", {"x"}, mcp_privilege("/usr/bin/pkexec")},

        McpCase{"redirect_in_argument", "node", {"server.js > log"},
                mcp_metacharacter_in_argument(">", "server.js > log")},
        McpCase{"nul_in_argument", "node", {"a" + kNul + "b"},
                mcp_metacharacter_in_argument(kNul, "a" + kNul + "b")},
        McpCase{"line_feed_in_argument", "uvx", {"a\nb"},
                mcp_metacharacter_in_argument("\n", "a\nb")},

        McpCase{"python_c", "python", {"-c", "x"}, mcp_inline("python", "-c")},
        McpCase{"node_p", "node", {"-p", "1"}, mcp_inline("node", "-p")},
        McpCase{"node_print", "node", {"--print", "1"}, mcp_inline("node", "--print")},
        // 'P' is not among the bundled letters, but "-P" lower-cased equals "-p".
        McpCase{"node_upper_p", "node", {"-P", "1"}, mcp_inline("node", "-P")},
        McpCase{"ruby_eval_word", "ruby", {"EVAL"}, mcp_inline("ruby", "EVAL")},
        McpCase{"node_command_prefix", "node", {"--command=x"}, mcp_inline("node", "--command=x")},
        McpCase{"perl_bundled", "perl", {"-lne", "x"}, mcp_inline("perl", "-lne")},
        McpCase{"first_refused_argument_wins", "python", {"-m", "srv", "-c", "a;b"},
                mcp_inline("python", "-c")},
        McpCase{"versioned_python_path", "/opt/Python3.12", {"-E"},
                mcp_inline("python3.12", "-E")}));

// ---- Comparison names -------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string token;
    std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ComparisonName : public testing::TestWithParam<NameCase> {};

TEST_P(ComparisonName, IsTheExpectedText) {
    EXPECT_EQ(comparison_name(GetParam().token), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComparisonName,
    testing::Values(NameCase{"windows_path", "C:\\Python\\python.exe", "python.exe"},
                    NameCase{"upper_case", "NODE", "node"},
                    NameCase{"mixed_separators", "C:/tools\\bin/Deno", "deno"},
                    NameCase{"trailing_separator", "/usr/bin/", "bin"},
                    NameCase{"folder_then_trailing_separator", "dir/python/", "python"},
                    NameCase{"current_folder_prefix", "./Tool", "tool"},
                    NameCase{"current_folder_components", "dir/./Python/.", "python"},
                    NameCase{"drive_relative", "C:python", "python"},
                    NameCase{"parent", "..", ".."},
                    NameCase{"ends_in_parent", "dir/..", "dir/.."},
                    NameCase{"current_folder", ".", "."},
                    NameCase{"drive", "C:", "c:"},
                    NameCase{"drive_root", "C:\\", "c:\\"},
                    NameCase{"empty", "", ""},
                    NameCase{"unicode", "ÉCHO", "écho"},
                    // Full case mapping: one capital becomes two code points.
                    NameCase{"full_case_mapping", "\u0130X", "i\u0307x"},
                    // A component that is not UTF-8 is not a name; the stray byte is kept.
                    NameCase{"invalid_component", "Bin/\xffNODE", "bin/\xffnode"}));

}  // namespace
}  // namespace tavrino::agents
