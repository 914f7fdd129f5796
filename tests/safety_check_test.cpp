// Command safety checks, as tables of inputs and the exact verdict for each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/agents/safety_check.h"

namespace tavrino::agents {
namespace {

using Args = std::vector<std::string>;

// Rebuilds the complete refusal text, because the tests compare whole strings: an accent, a quote
// or a space that differs from the checker's wording fails the case. The metacharacter is quoted
// exactly as given, so metacharacter("||") and metacharacter("|") are different verdicts, and the
// table can tell "a || b" from "a | b".
std::string metacharacter(std::string_view meta) {
    // The explicit std::string(meta) is needed because a string_view does not convert implicitly
    // to std::string, so it cannot simply be joined to the literals.
    return "Metacaractere inseguro de shell detectado no comando: '" + std::string(meta) + "'";
}

// The name expected here is the comparison form, not the word typed: "NODE -e 1" is refused as
// 'node' and "C:\Python312\python.exe -c x" as 'python.exe'. For a wrapped command it is the inner
// program that gets named, as 'bash' for "timeout 5 bash -c id". The MCP table reuses this text
// behind its own prefix.
std::string inline_code(std::string_view name) {
    return "Execução inline de código não permitida para o interpretador '" + std::string(name) +
           "'";
}

// Expected when an assignment given to env is what stops the command. The value can matter as well
// as the name: NODE_OPTIONS is refused with a data: import but accepted with
// --max-old-space-size=4096.
std::string variable(std::string_view name) {
    return "Variável de ambiente não permitida no comando: '" + std::string(name) + "'";
}

// For a line with nothing left after trimming, where trimming also covers Unicode spaces: a lone
// U+3000 gives this text, just like "" does.
const std::string kEmpty = "Comando vazio";
// Differs from kEmpty in that the line has text but yields no token. A pair of empty quotes
// survives trimming, then vanishes when the line is split, so no program remains.
const std::string kNoProgram = "Nenhum executável especificado no comando";

// ---- Command lines ----------------------------------------------------------------------

struct ShellCase {
    // Shown in the printed parameter through PrintTo. It does not become part of the test's name:
    // no name generator is passed to the instantiation, so googletest numbers the cases, and
    // inserting a row shifts the numbers after it.
    const char* name;
    // The raw line before any splitting. C++ escapes are resolved first, so "npm\ttest" holds a
    // real tab and \" is a plain double quote for the checker to interpret.
    std::string line;
    // Also selects the branch of the test: a non-empty text means the line must be refused with
    // exactly these words.
    std::string refusal;  // empty: accepted as `program` with `args`
    // The first token as written, with its quotes removed but its path and letter case kept. For a
    // wrapped command it is the wrapper: "timeout 60 npm test" expects "timeout", although npm is
    // looked at too.
    std::string program;
    // The remaining tokens in order, including a wrapper's own options and values. Empty quoted
    // tokens are absent: echo 'a b' "c d" '' expects two arguments, not three.
    Args args;
};

// Builds a row whose refusal stays empty, which is what makes the test take its accepting branch.
// Rows go through this helper so that a table entry cannot set both a refusal and a parsed result.
ShellCase accepts(const char* name, std::string line, std::string program, Args args) {
    // The values are matched to the fields by position. Three neighbouring fields are std::string,
    // so reordering them in the struct without changing both helpers would still compile and
    // silently swap expectations.
    return {name, std::move(line), {}, std::move(program), std::move(args)};
}

// The refusal passed in must not be empty: an empty one would turn the row into an accepting case
// that expects an empty program and no arguments.
ShellCase refuses(const char* name, std::string line, std::string refusal) {
    // The trailing empty program and args are placeholders that the refusing branch does not
    // compare.
    return {name, std::move(line), std::move(refusal), {}, {}};
}

// googletest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as ShellCase. Without it a failure would print the parameter as raw bytes instead of
// the case name.
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; it ties the parameter type to a suite name that TEST_P and the
// instantiation below must both use.
class ShellCommand : public testing::TestWithParam<ShellCase> {};

// Runs once per row. Each branch first asserts which kind of result came back and then compares
// its contents.
TEST_P(ShellCommand, GivesTheExpectedVerdict) {
    // A reference is enough, since googletest keeps the parameter alive for the whole test.
    const ShellCase& c = GetParam();
    const auto result = check_shell_command(c.line);
    if (c.refusal.empty()) {
        // ASSERT rather than EXPECT, because the next lines read the parsed command and must not
        // run on a refusal. The streamed result.error() is evaluated just when the assertion
        // fails, which is when an error exists to be read.
        ASSERT_TRUE(result.has_value()) << result.error();
        // EXPECT lets the argument comparison run as well, so one failure reports both a wrong
        // program and a wrong split.
        EXPECT_EQ(result->program, c.program);
        EXPECT_EQ(result->args, c.args);
    } else {
        // The mirror image of the other branch: the message reads result->program when the line
        // was accepted by mistake, and the return that follows keeps error() from being read on a
        // success.
        ASSERT_FALSE(result.has_value()) << "accepted as " << result->program;
        // Comparing the full text also checks which rule refused the line. For "a | b; c" the
        // answer must name ';' even though '|' comes first in the line, so a plain "was refused"
        // check would miss a change in the order of the list.
        EXPECT_EQ(result.error(), c.refusal);
    }
}

// The rows fix an order of steps. The line is trimmed, metacharacters are searched in the raw
// text, so 'a;b' is refused despite its quotes, and then tokens are formed and the program is
// judged. Wrappers are followed to the program they start: in "sudo -u root nice -n 5 env A=1
// python -c x", root and 5 must be taken as option values, or python would not be reached. A
// change to how a wrapper's options are read therefore needs both a refused and an accepted row.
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
        // A Windows suffix names the same program; the message keeps the name as compared.
        refuses("cmd_exe", "cmd.exe /c dir", inline_code("cmd.exe")),
        refuses("sh_exe", "sh.exe -c x", inline_code("sh.exe")),
        refuses("cmd_keep_open", "cmd /k dir", inline_code("cmd")),
        refuses("cmd_switches_together", "cmd /q/c dir", inline_code("cmd")),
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
        // time -p is a flag (POSIX output format): node is what time runs.
        refuses("time_p_is_a_flag", "time -p node -e 1", inline_code("node")),
        // With nothing left to run, the wrapper itself is classified.
        accepts("sudo_option_alone", "sudo -n", "sudo", {"-n"}),
        accepts("wrapper_options_with_values", "sudo -u root -g wheel", "sudo",
                {"-u", "root", "-g", "wheel"}),
        accepts("nice_value", "nice -n 5", "nice", {"-n", "5"}),

        // Inline code in every spelling the interpreters take.
        refuses("node_p", "node -p 1", inline_code("node")),
        refuses("node_print", "node --print 1", inline_code("node")),
        refuses("node_print_equals", "node --print=process.pid", inline_code("node")),
        refuses("node_import_data_joined",
                "node --import=data:text/javascript,process.exit(1) t.js", inline_code("node")),
        refuses("node_import_data_separate", "node --import data:text/javascript,1 t.js",
                inline_code("node")),
        refuses("node_loader_data_upper", "node --experimental-loader=DATA:text/javascript,1 t.js",
                inline_code("node")),
        refuses("bun_print", "bun -p 1", inline_code("bun")),
        refuses("deno_eval", "deno eval console.log(1)", inline_code("deno")),
        refuses("deno_run_data", "deno run data:text/javascript,1", inline_code("deno")),
        refuses("python_timeit", "python3 -m timeit 'import os'", inline_code("python3")),
        refuses("python_timeit_after_options", "python3 -X dev -Wd -m timeit pass",
                inline_code("python3")),
        refuses("python_profiler_runs_timeit", "python3 -m cProfile -m timeit pass",
                inline_code("python3")),
        refuses("perl_module_text", "perl '-Mif 1,qx(id)' t.pl", inline_code("perl")),
        refuses("php_per_line_code", "php -R system(id)", inline_code("php")),
        refuses("php_run_long", "php --run=system(id)", inline_code("php")),
        refuses("pwsh_upper_case", "pwsh -COMMAND id", inline_code("pwsh")),
        refuses("pwsh_abbreviated", "pwsh -Co id", inline_code("pwsh")),
        refuses("pwsh_double_dash", "pwsh --command id", inline_code("pwsh")),
        refuses("fish_command_long", "fish --command=id", inline_code("fish")),
        refuses("fish_init_command", "fish -C id x.fish", inline_code("fish")),
        refuses("ash_c", "ash -c id", inline_code("ash")),
        refuses("awk_begin_system", "awk 'BEGIN{system(\"id\")}'", inline_code("awk")),
        refuses("awk_program_after_options", "awk -F : -v x=1 '{print $1}' /etc/passwd",
                inline_code("awk")),
        refuses("mawk_program", "mawk 'BEGIN{print 1}'", inline_code("mawk")),
        refuses("gawk_source", "gawk --source=BEGIN{} -f x.awk", inline_code("gawk")),
        refuses("gawk_w_source", "gawk -W source=BEGIN{} -f x.awk", inline_code("gawk")),

        // Programs that run a command are read with their own options, at any depth.
        refuses("timeout_bash_c", "timeout 5 bash -c id", inline_code("bash")),
        refuses("timeout_options_then_duration", "timeout -s KILL -k 1 5 node -p 1",
                inline_code("node")),
        refuses("setsid_wait", "setsid -w bash -c id", inline_code("bash")),
        refuses("nohup_node_p", "nohup node -p 1", inline_code("node")),
        refuses("nice_legacy_adjustment", "nice -5 node -p 1", inline_code("node")),
        refuses("sudo_shell_flag", "sudo -s python -c x", inline_code("python")),
        refuses("stdbuf_timeit", "stdbuf -oL python3 -m timeit pass", inline_code("python3")),
        refuses("ionice_bash", "ionice -c 3 bash -c id", inline_code("bash")),
        refuses("chrt_priority", "chrt -f 10 node -p 1", inline_code("node")),
        refuses("taskset_mask", "taskset 0x1 perl -e 1", inline_code("perl")),
        refuses("command_builtin", "command -p bash -c id", inline_code("bash")),
        refuses("exec_with_name", "exec -a x bash -c id", inline_code("bash")),
        refuses("busybox_sh", "busybox sh -c id", inline_code("sh")),
        refuses("busybox_awk", "busybox awk BEGIN{}", inline_code("awk")),
        refuses("deeply_wrapped", "env A=1 timeout 5 setsid -w nice ionice python3 -m timeit pass",
                inline_code("python3")),
        refuses("uv_run", "uv run python -c x", inline_code("python")),
        refuses("poetry_run", "poetry run node -p 1", inline_code("node")),
        refuses("bundle_exec", "bundle exec ruby -e 1", inline_code("ruby")),
        refuses("su_command", "su -c id root", inline_code("su")),
        refuses("su_command_after_user", "su root -lc id", inline_code("su")),
        refuses("flock_command", "flock /tmp/lock -c id", inline_code("flock")),
        refuses("watch_runs_a_shell", "watch npm test", inline_code("watch")),
        // env -S splits its value into a new command line.
        refuses("env_split_string", "env -S \"node -e 1\"", inline_code("env")),
        refuses("env_split_string_long", "env --split-string='node -e 1'", inline_code("env")),
        refuses("env_split_string_abbreviated", "env --sp='node -e 1'", inline_code("env")),
        refuses("env_split_string_bundled", "env -iS'sh -c id'", inline_code("env")),
        refuses("env_git_config", "env GIT_CONFIG_PARAMETERS='alias.t=!id' git t",
                variable("GIT_CONFIG_PARAMETERS")),
        refuses("env_node_options_data",
                "env NODE_OPTIONS=--import=data:text/javascript,1 npm test",
                variable("NODE_OPTIONS")),
        // xargs adds arguments the line does not show.
        refuses("xargs_arg_file_sh", "xargs -a file sh", inline_code("sh")),
        refuses("xargs_hidden_git", "xargs -a args.txt git", inline_code("git")),
        refuses("xargs_wrapper_without_program", "xargs -a args.txt env", inline_code("env")),

        // Package runners and the program they start.
        refuses("npx_call", "npx --yes --call id", inline_code("npx")),
        refuses("npx_call_equals", "npx --call=id", inline_code("npx")),
        refuses("npx_call_abbreviated", "npx --cal id", inline_code("npx")),
        refuses("npx_bundled_c", "npx -yc id", inline_code("npx")),
        refuses("npx_node_p", "npx node -p 1", inline_code("node")),
        refuses("npm_exec_c", "npm exec -c id", inline_code("npm")),
        refuses("npm_exec_call_late", "npm exec --package=x --call=id", inline_code("npm")),
        refuses("npm_x_node", "npm x -- node -p 1", inline_code("node")),
        refuses("npm_node_options", "npm test --node-options=--import=data:text/javascript,1",
                inline_code("npm")),
        refuses("npm_config_set", "npm config set node-options=--import=./x.mjs",
                inline_code("npm")),
        refuses("npm_explore_command", "npm explore pkg -- id", inline_code("npm")),
        refuses("pnpm_exec_shell_mode", "pnpm exec -c id", inline_code("pnpm")),
        refuses("yarn_node", "yarn node -p 1", inline_code("node")),

        // git options that start programs.
        refuses("git_alias_shell", "git -c alias.x=!id x", inline_code("git")),
        refuses("git_alias_any", "git -c alias.x=log x", inline_code("git")),
        refuses("git_alias_upper_case", "git -c ALIAS.x=!id x", inline_code("git")),
        refuses("git_pager", "git -c core.pager=id log", inline_code("git")),
        refuses("git_fsmonitor_program", "git -c core.fsmonitor=./hook status", inline_code("git")),
        refuses("git_diff_driver", "git -c diff.x.textconv=id diff", inline_code("git")),
        refuses("git_config_env", "git --config-env=alias.x=CMD x", inline_code("git")),
        refuses("git_exec_path", "git --exec-path=. x", inline_code("git")),
        refuses("git_rebase_exec", "git rebase -x id main", inline_code("git")),
        refuses("git_rebase_exec_long", "git rebase --exec=id main", inline_code("git")),
        refuses("git_bisect_run", "git bisect run sh t.sh", inline_code("git")),
        refuses("git_submodule_foreach", "git submodule foreach id", inline_code("git")),
        refuses("git_fetch_upload_pack", "git fetch --upload-pack=id origin", inline_code("git")),
        refuses("git_config_write", "git config --global core.sshCommand id", inline_code("git")),

        // The same wrappers and tools around harmless commands stay accepted.
        accepts("timeout_npm_test", "timeout 60 npm test", "timeout", {"60", "npm", "test"}),
        accepts("env_harmless_node_options",
                "env CI=1 NODE_OPTIONS=--max-old-space-size=4096 npm test", "env",
                {"CI=1", "NODE_OPTIONS=--max-old-space-size=4096", "npm", "test"}),
        accepts("node_import_file", "node --import=./setup.mjs test.js", "node",
                {"--import=./setup.mjs", "test.js"}),
        accepts("awk_program_file", "awk -f check.awk data.txt", "awk",
                {"-f", "check.awk", "data.txt"}),
        accepts("perl_module_name", "perl -MList::Util t.pl", "perl", {"-MList::Util", "t.pl"}),
        accepts("git_harmless_settings", "git -c color.ui=never -c core.fsmonitor=false diff",
                "git", {"-c", "color.ui=never", "-c", "core.fsmonitor=false", "diff"}),
        accepts("npx_package_program", "npx jest --runInBand", "npx", {"jest", "--runInBand"}),
        accepts("npm_exec_program", "npm exec -- vitest run", "npm",
                {"exec", "--", "vitest", "run"}),
        accepts("npm_run_separator_c", "npm run lint -- -c x", "npm",
                {"run", "lint", "--", "-c", "x"}),
        accepts("uv_run_pytest", "uv run pytest -q", "uv", {"run", "pytest", "-q"}),
        accepts("xargs_plain_program", "xargs -a files.txt wc -l", "xargs",
                {"-a", "files.txt", "wc", "-l"}),
        accepts("sudo_user_npm", "sudo -u builder npm test", "sudo",
                {"-u", "builder", "npm", "test"})));

// ---- MCP server commands ----------------------------------------------------------------

struct McpCase {
    // Identifies the row in failure output. Names may recur in other tables, as env_split_string
    // does, because each suite prints its own cases.
    const char* name;
    // Either a bare program or a whole command text. "python server.py" is split at the space, and
    // "timeout 5 bash -c x" is even followed to bash, whereas "node\n" is just trimmed to a bare
    // name.
    std::string command;
    // The separately configured arguments, each one already a complete token. They are not split
    // at spaces: "server.js > log" is one argument, and it is quoted whole in its refusal. They
    // are checked even when the command text brings arguments of its own, as with "node server.js"
    // plus "--eval=1".
    Args args;
    // A refusal here begins with the server prefix, so rows build it with the mcp helpers rather
    // than with the bare command-line messages.
    std::string refusal;  // empty: accepted
};

// A separate overload is needed for each case type, since the structs share no base.
void PrintTo(const McpCase& c, std::ostream* os) { *os << c.name; }

// The same name is written out inside mcp(), so changing one without the other breaks every
// refusing row of this table.
const std::string kServer = "files";

// Adds no separator of its own: the caller's text must begin with ": " or with a space, as in ":
// comando não pode ser vazio" and " utiliza interpretador...".
std::string mcp(std::string_view rest) { return "Servidor MCP 'files'" + std::string(rest); }

// Names both the character and the argument holding it, while a metacharacter in the command
// itself gets a shorter text ending in "no comando". Arguments are stricter than command lines
// about line breaks: "a\nb" is refused here, though "npm te\nst" is accepted by the shell check.
std::string mcp_metacharacter_in_argument(std::string_view meta, std::string_view arg) {
    // Both views are copied with their lengths, so an embedded NUL survives: "a" + kNul + "b"
    // contributes three characters to the message, not one.
    return mcp(": metacaractere inseguro de shell '" + std::string(meta) + "' no argumento '" +
               std::string(arg) + "'");
}

// The two parts follow different rules: the program appears in comparison form and the argument as
// written. "/opt/Python3.12" with "-E" is reported as 'python3.12' and '-E'. When an option's
// value is the cause, the value is named: "--import" followed by "data:text/javascript,1" reports
// the second argument.
std::string mcp_inline(std::string_view name, std::string_view arg) {
    return mcp(": execução inline de código não permitida para '" + std::string(name) +
               "' (argumento: '" + std::string(arg) + "')");
}

// Keeps the program as written, unlike mcp_inline: "CMD.EXE" stays in capitals. No inline code is
// needed for this refusal, so "bash server.sh" is rejected as a server although the shell check
// accepts "bash run_tests.sh".
std::string mcp_shell(std::string_view program) {
    return mcp(" utiliza interpretador de shell inseguro: '" + std::string(program) + "'");
}

// Also keeps the spelling, including the path in "/usr/bin/pkexec". It applies to a wrapped
// program too: env starting sudo names sudo. The command-line check differs, as it accepts "sudo
// -u builder npm test".
std::string mcp_privilege(std::string_view program) {
    return mcp(": escalonamento de privilégios não permitido: '" + std::string(program) + "'");
}

// The count-and-character constructor is required. A string made from the literal "\0" would be
// empty, because that constructor stops at the first NUL, and braces would select the list of
// characters and give two of them.
const std::string kNul(1, '\0');

// Separate from ShellCommand because the parameter type differs and the function under test takes
// a command and its arguments apart.
class McpServerCommand : public testing::TestWithParam<McpCase> {};

// Follows the same two-way scheme as the command-line test, but an acceptance has no parsed
// command to compare.
TEST_P(McpServerCommand, GivesTheExpectedVerdict) {
    const McpCase& c = GetParam();
    // The server name is passed along just to appear in the messages; the verdict is carried by
    // the Status alone.
    const Status status = check_mcp_server_command(kServer, c.command, c.args);
    if (c.refusal.empty()) {
        // EXPECT is sufficient, since nothing after it depends on the outcome.
        EXPECT_TRUE(status.has_value()) << status.error();
    } else {
        // Has to stop the test here, because the next line reads an error that exists only on a
        // refusal.
        ASSERT_FALSE(status.has_value());
        // An exact comparison also settles which argument was blamed. With {"-m", "srv", "-c",
        // "a;b"} the expected text names "-c", so arguments are judged in turn and the ';' in the
        // later one is not what gets reported.
        EXPECT_EQ(status.error(), c.refusal);
    }
}

// Rows pair a refusal with a close neighbour that must pass. "npx -y node -p 1" is refused because
// node is what npx starts, but "npx -y @scope/server bash" passes because bash is merely an
// argument of the package. Likewise "a>b|c" expects '|' although '>' stands first: the list shared
// with command lines is searched before the extra characters. Refusals without a single blamed
// argument, such as those for npx --call or env -S, use the inline_code text behind the server
// prefix.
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
                mcp_inline("python3.12", "-E")},

        // Programs the entry starts through another one are judged as if named first.
        McpCase{"busybox_sh", "busybox", {"sh", "-c", "x"}, mcp_shell("sh")},
        McpCase{"busybox_sh_script", "busybox", {"sh", "server.sh"}, mcp_shell("sh")},
        McpCase{"timeout_bash", "timeout", {"5", "bash", "server.sh"}, mcp_shell("bash")},
        McpCase{"bash_exe", "bash.exe", {"server.sh"}, mcp_shell("bash.exe")},
        McpCase{"env_sudo", "env", {"sudo", "node", "server.js"}, mcp_privilege("sudo")},
        McpCase{"npx_node_print", "npx", {"-y", "node", "-p", "1"}, mcp_inline("node", "-p")},
        McpCase{"uvx_python_c", "uvx", {"python", "-c", "x"}, mcp_inline("python", "-c")},
        McpCase{"node_loader_data",
                "node",
                {"--experimental-loader=data:text/javascript,1", "s.js"},
                mcp_inline("node", "--experimental-loader=data:text/javascript,1")},
        McpCase{"node_import_data_separate",
                "node",
                {"--import", "data:text/javascript,1", "s.js"},
                mcp_inline("node", "data:text/javascript,1")},
        McpCase{"command_text_timeout", "timeout 5 bash -c x", {}, mcp(": " + inline_code("bash"))},
        McpCase{"npx_call", "npx", {"--call", "id"}, mcp(": " + inline_code("npx"))},
        McpCase{"git_alias", "git", {"-c", "alias.x=!id", "x"}, mcp(": " + inline_code("git"))},
        McpCase{
            "env_split_string", "env", {"-S", "node server.js"}, mcp(": " + inline_code("env"))},
        // Ordinary servers stay accepted.
        McpCase{"uvx_server", "uvx", {"mcp-server-git", "--repository", "."}, ""},
        McpCase{"npx_server_with_shell_word", "npx", {"-y", "@scope/server", "bash"}, ""},
        McpCase{"node_import_file", "node", {"--import=./register.mjs", "server.js"}, ""}));

// ---- Comparison names -------------------------------------------------------------------

struct NameCase {
    // Used for printing alone; the text under test is the token.
    const char* name;
    // A program word after splitting, so spaces and quotes play no part here. Backslashes are
    // doubled for C++: "C:\\" is the three characters C, colon and backslash.
    std::string token;
    // Compared byte for byte, so the composed or decomposed form of a letter matters. In the
    // full_case_mapping row the result is i, U+0307 and x, which is longer than the two-character
    // input.
    std::string expected;
};

// Prints the row's label, which keeps the stray 0xff byte of the last row out of the parameter
// printout.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// Tests the name derivation on its own, since the other two tables depend on it to recognise
// programs and to word their messages.
class ComparisonName : public testing::TestWithParam<NameCase> {};

// There is no refusing branch: comparison_name yields a text for every row, even for an empty
// token or one with invalid UTF-8.
TEST_P(ComparisonName, IsTheExpectedText) {
    EXPECT_EQ(comparison_name(GetParam().token), GetParam().expected);
}

// The usual result is the last real component in lower case: for "dir/./Python/." the dots are
// skipped and "python" remains, and "C:python" loses its drive. Where no such component exists,
// the whole token is lower-cased instead of becoming empty, so "C:" gives "c:" and "dir/.." stays
// as it is. Both slash kinds separate components on any platform, as "C:/tools\bin/Deno" shows.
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
