#include "commands/agents/safety_rules.h"

#include "lib/unicode.h"
#include "lib/utf8.h"


#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace tavrino::agents {
namespace {

using namespace std::string_view_literals;

// What a shell would read as a command separator, a pipe or a substitution. Tested in this
// order, so that "||" is reported as itself rather than as the "|" it contains.
constexpr std::array<std::string_view, 6> kShellMetacharacters = {";", "&&", "||", "|", "`", "$("};

// An MCP server command line is stored in configuration and may be handed to a shell by
// whatever starts it, so expansion, redirection and line breaks are refused there as well.
constexpr std::array<std::string_view, 6> kExtraMetacharacters = {"${", ">",  "<",
                                                                  "\n", "\r", "\0"sv};

// Programs that run the program named in their arguments.
constexpr std::array<std::string_view, 10> kWrappers = {
    "su", "env", "sudo", "doas", "nice", "time", "nohup", "xargs", "stdbuf", "chroot",
};

// Wrapper options whose value is the next argument, so that the value is not mistaken for
// the wrapped program ("sudo -u root python": root is not the program).
constexpr std::array<std::string_view, 7> kValueOptions = {"-n", "-u", "-g", "-p",
                                                           "-o", "-s", "-a"};

constexpr std::array<std::string_view, 6> kScannedInterpreterNames = {"sh",  "bun",  "awk",
                                                                      "cmd", "deno", "gawk"};

// Versioned and variant names (python3.12, luajit, tclsh, bash.exe) all start with one of
// these.
constexpr std::array<std::string_view, 18> kScannedInterpreterPrefixes = {
    "python", "pypy", "node", "ruby", "perl", "php",  "lua",  "tcl",  "wish",
    "bash",   "dash", "zsh",  "ksh",  "csh",  "fish", "tcsh", "pwsh", "powershell",
};

// Package runners: their short options are not interpreter options, so only the exact
// inline forms are refused.
constexpr std::array<std::string_view, 2> kUnscannedInterpreterNames = {"npx", "bunx"};

constexpr std::array<std::string_view, 5> kInlineOptions = {"-e", "-c", "/c", "-r", "-E"};
constexpr std::array<std::string_view, 2> kInlineLongOptions = {"--eval", "--execute"};

constexpr std::array<std::string_view, 14> kMcpShells = {
    "sh",   "zsh",  "ksh",  "csh",     "cmd",     "bash",    "dash",
    "tcsh", "fish", "pwsh", "cmd.exe", "wscript", "cscript", "powershell",
};

constexpr std::array<std::string_view, 4> kMcpPrivilegeEscalation = {"su", "sudo", "doas",
                                                                     "pkexec"};

constexpr std::array<std::string_view, 6> kMcpInlineInterpreterNames = {"bun",  "php",  "lua",
                                                                        "deno", "ruby", "perl"};
constexpr std::array<std::string_view, 2> kMcpInlineInterpreterPrefixes = {"node", "python"};

// Compared lower-cased.
constexpr std::array<std::string_view, 14> kMcpInlineArguments = {
    "-e",   "-c",     "-p",      "/c",       "/k",        "-r",        "-ec",
    "eval", "--eval", "--print", "-command", "--execute", "--command", "-encodedcommand",
};
constexpr std::array<std::string_view, 3> kMcpInlineArgumentPrefixes = {"--eval", "--execute",
                                                                        "--command"};

bool is_one_of(std::string_view text, std::span<const std::string_view> list) {
    for (std::string_view item : list) {
        if (text == item) return true;
    }
    return false;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> list) {
    return is_one_of(text, std::span<const std::string_view>(list.begin(), list.size()));
}

bool starts_with_one_of(std::string_view text, std::span<const std::string_view> list) {
    for (std::string_view item : list) {
        if (text.starts_with(item)) return true;
    }
    return false;
}

// The first metacharacter of `list` that occurs in `text`, or an empty view.
std::string_view first_found(std::string_view text, std::span<const std::string_view> list) {
    for (std::string_view item : list) {
        if (text.find(item) != std::string_view::npos) return item;
    }
    return {};
}

std::string_view first_metacharacter(std::string_view text, bool with_extra) {
    std::string_view found = first_found(text, kShellMetacharacters);
    if (found.empty() && with_extra) found = first_found(text, kExtraMetacharacters);
    return found;
}

std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) out.append(part);
    return out;
}

SafetyVerdict refuse(std::string message) { return SafetyVerdict{false, std::move(message), {}}; }

SafetyVerdict accept(CommandLine line) { return SafetyVerdict{true, {}, std::move(line)}; }

bool is_separator(char ch) { return ch == '/' || ch == '\\'; }

// Splits like a shell would for the simple cases: blanks separate, quotes group and are
// removed. Nothing is expanded; metacharacters were refused before this runs.
std::vector<std::string> tokenise(std::string_view line) {
    std::vector<std::string> tokens;
    std::string current;
    bool in_single = false;
    bool in_double = false;
    for (char ch : line) {
        if ((ch == ' ' || ch == '\t') && !in_single && !in_double) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else if (ch == '"' && !in_single) {
            in_double = !in_double;
        } else if (ch == '\'' && !in_double) {
            in_single = !in_single;
        } else {
            current.push_back(ch);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

enum class Interpreter { none, scanned, unscanned };

Interpreter classify(std::string_view name) {
    if (is_one_of(name, kScannedInterpreterNames) ||
        starts_with_one_of(name, kScannedInterpreterPrefixes)) {
        return Interpreter::scanned;
    }
    if (is_one_of(name, kUnscannedInterpreterNames)) return Interpreter::unscanned;
    return Interpreter::none;
}

bool runs_inline_code(std::string_view arg, Interpreter kind) {
    if (is_one_of(arg, kInlineOptions) || starts_with_one_of(arg, kInlineLongOptions)) {
        return true;
    }
    if (kind != Interpreter::scanned) return false;
    // Short options are bundled ("-lc", "-Er") and PowerShell spells them out ("-File",
    // "-NoProfile"), so any of the letters that mean "code follows" is enough.
    if (arg.starts_with('-') && !arg.starts_with("--") &&
        arg.find_first_of("ceEr") != std::string_view::npos) {
        return true;
    }
    return to_lower(arg) == "/c";
}

bool runs_inline_code_mcp(std::string_view arg) {
    const std::string lowered = to_lower(arg);
    if (is_one_of(lowered, kMcpInlineArguments) ||
        starts_with_one_of(lowered, kMcpInlineArgumentPrefixes)) {
        return true;
    }
    return arg.starts_with('-') && !arg.starts_with("--") &&
           arg.find_first_of("ceErp") != std::string_view::npos;
}

// ---- What the line really runs ----------------------------------------------------------
//
// The rules above look at one program, found by a simple unwrapping. The rules below follow
// the whole line the way the programs in it would read it: every program that runs another
// one (timeout, setsid, busybox, npx, uv run, ...) is parsed with its own options, and the
// program it starts is examined in turn; tools that run code given in their arguments (git
// aliases, awk program text, python -m timeit, npm exec --call) are refused as interpreters
// are. When it is unclear whether an option takes a value, both readings are followed, so a
// table that misses an option can refuse too much but never lets a program slip by.

std::string inline_refusal(std::string_view name) {
    return concat({"Execução inline de código não permitida para o interpretador '", name, "'"});
}

std::string variable_refusal(std::string_view variable) {
    return concat({"Variável de ambiente não permitida no comando: '", variable, "'"});
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

bool contains_ci(std::string_view text, std::string_view needle) {
    return ascii_lower(text).find(needle) != std::string::npos;
}

// A Windows program is started by any of these names (python.exe, npx.cmd): they are the
// same program as far as what it runs is concerned.
std::string_view without_executable_suffix(std::string_view name) {
    for (std::string_view suffix : {".exe"sv, ".com"sv, ".cmd"sv, ".bat"sv}) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            return name.substr(0, name.size() - suffix.size());
        }
    }
    return name;
}

bool is_short_option(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
}

// "--name=value" and "--name" give "name".
std::string_view long_name(std::string_view arg) {
    arg.remove_prefix(2);
    return arg.substr(0, arg.find('='));
}

// A long option and how short an abbreviation of it the program accepts (getopt_long and
// most option parsers take any unambiguous prefix).
struct LongName {
    std::string_view name;
    std::size_t shortest;
};

bool abbreviates(std::string_view given, LongName option) {
    return given.size() >= option.shortest && option.name.starts_with(given);
}

bool abbreviates_one_of(std::string_view given, std::span<const LongName> options) {
    for (LongName option : options) {
        if (abbreviates(given, option)) return true;
    }
    return false;
}

// Environment settings that make the program run code written in the value itself.
constexpr auto kCodeVariables = std::to_array<std::string_view>(
    {"git_config_parameters", "git_config_count", "git_config", "git_config_global",
     "git_config_system", "git_exec_path", "git_ssh", "git_ssh_command", "git_editor",
     "git_sequence_editor", "git_external_diff", "git_askpass", "git_proxy_command", "ssh_askpass",
     "editor", "visual", "browser", "lessopen", "lessclose", "prompt_command", "perl5opt",
     "perl5db", "ld_preload", "ld_audit", "dyld_insert_libraries", "npm_config_call"});
constexpr auto kCodeVariablePrefixes =
    std::to_array<std::string_view>({"git_config_key_", "git_config_value_", "bash_func_"});
// A pager is a command line; "cat" and nothing are the usual ways to switch it off.
constexpr auto kPagerVariables =
    std::to_array<std::string_view>({"git_pager", "pager", "manpager"});
// Module options of node: harmless (--max-old-space-size) unless they load a data: URL.
constexpr auto kNodeOptionVariables =
    std::to_array<std::string_view>({"node_options", "npm_config_node_options"});

}  // namespace

bool environment_runs_code(std::string_view name, std::string_view value) {
    std::string key = ascii_lower(name);
    for (char& ch : key) {
        if (ch == '-') ch = '_';
    }
    if (is_one_of(key, kCodeVariables) || starts_with_one_of(key, kCodeVariablePrefixes)) {
        return true;
    }
    if (is_one_of(key, kPagerVariables)) return !value.empty() && value != "cat";
    if (is_one_of(key, kNodeOptionVariables)) return contains_ci(value, "data:");
    return false;
}

namespace {

// ---- Programs that run the program named in their arguments ----

enum class RunnerMode {
    command,             // runs the command that follows its options and operands
    hidden_arguments,    // the same, adding arguments read from a file or standard input
    shell_string,        // hands the command to a shell as one string: refused when given
    subcommand_program,  // the subcommand word is itself the program (yarn node ...)
    options_only,        // runs no command of ours; only some options are refused
};

// How refused options are looked for: only among the options before the command (as
// getopt with '+' reads them), or in every argument (programs that permute, and package
// runners that take their own options anywhere).
enum class RefusedWhere { leading, exact_anywhere, bundles_anywhere };

struct Runner {
    std::string_view name;
    std::span<const std::string_view> subcommands{};  // when set, the first operand must be one
    std::string_view short_flags{};
    std::string_view short_values{};
    std::span<const std::string_view> long_flags{};
    std::span<const std::string_view> long_values{};
    std::string_view refused_short{};  // options that hand a string to a shell
    std::span<const LongName> refused_long{};
    RefusedWhere refused_where = RefusedWhere::leading;
    int min_operands = 0;  // operands before the command: a duration, a folder, a user
    int max_operands = 0;
    RunnerMode mode = RunnerMode::command;
    bool assignments = false;  // NAME=VALUE settings before the command (env, sudo)
};

constexpr auto kEnvFlags = std::to_array<std::string_view>(
    {"ignore-environment", "null", "debug", "list-signal-handling", "help", "block-signal",
     "default-signal", "ignore-signal", "version"});
constexpr auto kEnvValues = std::to_array<std::string_view>({"unset", "chdir", "argv0"});
constexpr auto kEnvRefused = std::to_array<LongName>({{"split-string", 1}});

constexpr auto kSudoFlags = std::to_array<std::string_view>(
    {"askpass", "background", "bell", "preserve-env", "edit", "set-home", "login",
     "remove-timestamp", "reset-timestamp", "list", "non-interactive", "no-update",
     "preserve-groups", "stdin", "shell", "validate", "version", "help"});
constexpr auto kSudoValues =
    std::to_array<std::string_view>({"user", "group", "prompt", "close-from", "chdir", "chroot",
                                     "role", "type", "other-user", "command-timeout", "host"});

constexpr auto kSuFlags = std::to_array<std::string_view>(
    {"fast", "login", "preserve-environment", "pty", "help", "version"});
constexpr auto kSuValues =
    std::to_array<std::string_view>({"group", "supp-group", "shell", "whitelist-environment"});
constexpr auto kSuRefused = std::to_array<LongName>({{"command", 1}, {"session-command", 2}});

constexpr auto kNiceValues = std::to_array<std::string_view>({"adjustment"});
constexpr auto kTimeFlags = std::to_array<std::string_view>(
    {"append", "portability", "quiet", "verbose", "help", "version"});
constexpr auto kTimeValues = std::to_array<std::string_view>({"format", "output"});
constexpr auto kXargsFlags = std::to_array<std::string_view>(
    {"null", "open-tty", "interactive", "no-run-if-empty", "verbose", "exit", "show-limits", "eof",
     "replace", "max-lines", "help", "version"});
constexpr auto kXargsValues = std::to_array<std::string_view>(
    {"arg-file", "delimiter", "max-args", "max-procs", "max-chars", "process-slot-var"});
constexpr auto kStdbufValues = std::to_array<std::string_view>({"input", "output", "error"});
constexpr auto kChrootFlags = std::to_array<std::string_view>({"skip-chdir"});
constexpr auto kChrootValues = std::to_array<std::string_view>({"userspec", "groups"});
constexpr auto kTimeoutFlags =
    std::to_array<std::string_view>({"foreground", "preserve-status", "verbose"});
constexpr auto kTimeoutValues = std::to_array<std::string_view>({"signal", "kill-after"});
constexpr auto kSetsidFlags = std::to_array<std::string_view>({"ctty", "fork", "wait"});
constexpr auto kIoniceFlags = std::to_array<std::string_view>({"pid", "pgid", "uid", "ignore"});
constexpr auto kIoniceValues = std::to_array<std::string_view>({"class", "classdata"});
constexpr auto kChrtFlags =
    std::to_array<std::string_view>({"all-tasks", "batch", "deadline", "fifo", "idle", "max",
                                     "other", "pid", "reset-on-fork", "rr", "verbose"});
constexpr auto kChrtValues =
    std::to_array<std::string_view>({"sched-runtime", "sched-period", "sched-deadline"});
constexpr auto kTasksetFlags = std::to_array<std::string_view>({"all-tasks", "cpu-list", "pid"});
constexpr auto kPkexecValues = std::to_array<std::string_view>({"user"});
constexpr auto kFlockRefused = std::to_array<LongName>({{"command", 3}});
constexpr auto kScriptRefused = std::to_array<LongName>({{"command", 1}});
constexpr auto kNixShellRefused = std::to_array<LongName>({{"run", 1}, {"command", 2}});

constexpr auto kRun = std::to_array<std::string_view>({"run"});
constexpr auto kExec = std::to_array<std::string_view>({"exec"});
constexpr auto kExecOrX = std::to_array<std::string_view>({"exec", "x"});
constexpr auto kNpmExec = std::to_array<std::string_view>({"exec", "x", "exe"});
constexpr auto kPnpmExec = std::to_array<std::string_view>({"exec", "dlx"});
constexpr auto kDlx = std::to_array<std::string_view>({"dlx"});
constexpr auto kNode = std::to_array<std::string_view>({"node"});
constexpr auto kX = std::to_array<std::string_view>({"x"});
constexpr auto kNpxRefused = std::to_array<LongName>({{"call", 3}});
constexpr auto kPnpmRefused = std::to_array<LongName>({{"shell-mode", 2}});

constexpr auto kRunners = std::to_array<Runner>({
    {.name = "env",
     .short_flags = "iv0",
     .short_values = "uCa",
     .long_flags = kEnvFlags,
     .long_values = kEnvValues,
     .refused_short = "S",
     .refused_long = kEnvRefused,
     .assignments = true},
    {.name = "sudo",
     .short_flags = "AbBEeHiKklNnPSsVv",
     .short_values = "CDgpRrTtUu",
     .long_flags = kSudoFlags,
     .long_values = kSudoValues,
     .assignments = true},
    {.name = "doas", .short_flags = "Lns", .short_values = "aCu"},
    {.name = "su",
     .short_flags = "flmpPhV",
     .short_values = "gGsw",
     .long_flags = kSuFlags,
     .long_values = kSuValues,
     .refused_short = "c",
     .refused_long = kSuRefused,
     .refused_where = RefusedWhere::bundles_anywhere,
     .max_operands = 1},
    {.name = "runuser",
     .short_flags = "flmpPhV",
     .short_values = "gGsuw",
     .long_flags = kSuFlags,
     .long_values = kSuValues,
     .refused_short = "c",
     .refused_long = kSuRefused,
     .refused_where = RefusedWhere::bundles_anywhere,
     .max_operands = 1},
    {.name = "nice", .short_values = "n", .long_values = kNiceValues},
    {.name = "time",
     .short_flags = "apqvV",
     .short_values = "fo",
     .long_flags = kTimeFlags,
     .long_values = kTimeValues},
    {.name = "nohup"},
    {.name = "xargs",
     .short_flags = "0oprtxeil",
     .short_values = "adEILnPs",
     .long_flags = kXargsFlags,
     .long_values = kXargsValues,
     .mode = RunnerMode::hidden_arguments},
    {.name = "stdbuf", .short_values = "ioe", .long_values = kStdbufValues},
    {.name = "chroot",
     .long_flags = kChrootFlags,
     .long_values = kChrootValues,
     .min_operands = 1,
     .max_operands = 1},
    {.name = "timeout",
     .short_flags = "fpv",
     .short_values = "ks",
     .long_flags = kTimeoutFlags,
     .long_values = kTimeoutValues,
     .min_operands = 1,
     .max_operands = 1},
    {.name = "setsid", .short_flags = "cfw", .long_flags = kSetsidFlags},
    {.name = "ionice",
     .short_flags = "pPtu",
     .short_values = "cn",
     .long_flags = kIoniceFlags,
     .long_values = kIoniceValues},
    {.name = "chrt",
     .short_flags = "abdfimoprRvV",
     .short_values = "TPD",
     .long_flags = kChrtFlags,
     .long_values = kChrtValues,
     .max_operands = 1},
    {.name = "taskset",
     .short_flags = "acp",
     .long_flags = kTasksetFlags,
     .min_operands = 1,
     .max_operands = 1},
    {.name = "command", .short_flags = "pvV"},
    {.name = "exec", .short_flags = "cl", .short_values = "a"},
    {.name = "busybox"},
    {.name = "toybox"},
    {.name = "pkexec", .long_values = kPkexecValues},
    {.name = "flock",
     .short_flags = "sxeunoFvhV",
     .short_values = "Ew",
     .refused_short = "c",
     .refused_long = kFlockRefused,
     .refused_where = RefusedWhere::bundles_anywhere,
     .min_operands = 1,
     .max_operands = 1},
    {.name = "gosu", .min_operands = 1, .max_operands = 1},
    {.name = "su-exec", .min_operands = 1, .max_operands = 1},
    {.name = "faketime", .min_operands = 1, .max_operands = 1},
    {.name = "unshare"},
    {.name = "nsenter"},
    {.name = "setpriv"},
    {.name = "prlimit"},
    {.name = "strace"},
    {.name = "ltrace"},
    {.name = "valgrind"},
    {.name = "numactl"},
    {.name = "fakeroot"},
    {.name = "unbuffer"},
    {.name = "chpst"},
    {.name = "tini"},
    {.name = "dumb-init"},
    {.name = "catchsegv"},
    {.name = "dbus-run-session"},
    {.name = "xvfb-run"},
    {.name = "systemd-run"},
    {.name = "firejail"},
    {.name = "cgexec"},
    {.name = "watch", .mode = RunnerMode::shell_string},
    {.name = "sg", .min_operands = 1, .max_operands = 1, .mode = RunnerMode::shell_string},
    {.name = "script",
     .refused_short = "c",
     .refused_long = kScriptRefused,
     .refused_where = RefusedWhere::bundles_anywhere,
     .mode = RunnerMode::options_only},
    {.name = "nix-shell",
     .refused_long = kNixShellRefused,
     .refused_where = RefusedWhere::bundles_anywhere,
     .mode = RunnerMode::options_only},
    // Package runners: the first operand is the command (a package's program or any other).
    {.name = "npx",
     .short_flags = "yq",
     .short_values = "pw",
     .refused_short = "c",
     .refused_long = kNpxRefused,
     .refused_where = RefusedWhere::exact_anywhere},
    {.name = "bunx", .short_values = "p"},
    {.name = "npm",
     .subcommands = kNpmExec,
     .short_flags = "yq",
     .short_values = "pw",
     .refused_short = "c",
     .refused_long = kNpxRefused,
     .refused_where = RefusedWhere::exact_anywhere},
    {.name = "pnpm",
     .subcommands = kPnpmExec,
     .refused_short = "c",
     .refused_long = kPnpmRefused,
     .refused_where = RefusedWhere::exact_anywhere},
    {.name = "yarn", .subcommands = kDlx, .short_values = "p"},
    {.name = "yarn", .subcommands = kExec, .mode = RunnerMode::shell_string},
    {.name = "yarn", .subcommands = kNode, .mode = RunnerMode::subcommand_program},
    {.name = "bun", .subcommands = kX},
    {.name = "bun", .subcommands = kExec, .mode = RunnerMode::shell_string},
    // Environment managers: "<tool> run|exec <command>".
    {.name = "uv", .subcommands = kRun},
    {.name = "uvx"},
    {.name = "pipx", .subcommands = kRun},
    {.name = "poetry", .subcommands = kRun},
});

// More environment managers of the same shape, kept apart to keep the table readable.
constexpr auto kEnvironmentRunners = std::to_array<Runner>({
    {.name = "pipenv", .subcommands = kRun},
    {.name = "pdm", .subcommands = kRun},
    {.name = "hatch", .subcommands = kRun},
    {.name = "rye", .subcommands = kRun},
    {.name = "conda", .subcommands = kRun},
    {.name = "mamba", .subcommands = kRun},
    {.name = "micromamba", .subcommands = kRun},
    {.name = "bundle", .subcommands = kExec},
    {.name = "rbenv", .subcommands = kExec},
    {.name = "pyenv", .subcommands = kExec},
    {.name = "nodenv", .subcommands = kExec},
    {.name = "fnm", .subcommands = kExec},
    {.name = "volta", .subcommands = kRun},
    {.name = "asdf", .subcommands = kExec},
    {.name = "mise", .subcommands = kExecOrX},
    {.name = "direnv", .subcommands = kExec, .min_operands = 1, .max_operands = 1},
    {.name = "rustup", .subcommands = kRun, .min_operands = 1, .max_operands = 1},
});

struct RunnerParse {
    std::vector<std::size_t> commands;  // where the started program is, in the runner's args
    bool refused = false;               // an option that hands a string to a shell
    std::string variable;               // a NAME=VALUE setting that carries code
};

enum class LongKind { flag, value, unknown };

LongKind long_kind(const Runner& runner, std::string_view given) {
    if (is_one_of(given, runner.long_values)) return LongKind::value;
    if (is_one_of(given, runner.long_flags)) return LongKind::flag;
    LongKind found = LongKind::unknown;
    int matches = 0;
    for (std::string_view name : runner.long_values) {
        if (!given.empty() && name.starts_with(given)) ++matches, found = LongKind::value;
    }
    for (std::string_view name : runner.long_flags) {
        if (!given.empty() && name.starts_with(given)) ++matches, found = LongKind::flag;
    }
    return matches == 1 ? found : LongKind::unknown;
}

bool refused_anywhere(const Runner& runner, std::string_view arg) {
    if (arg.starts_with("--")) return abbreviates_one_of(long_name(arg), runner.refused_long);
    if (!is_short_option(arg)) return false;
    if (runner.refused_where == RefusedWhere::exact_anywhere) {
        return arg.size() == 2 && runner.refused_short.find(arg[1]) != std::string_view::npos;
    }
    for (std::size_t j = 1; j < arg.size(); ++j) {
        if (runner.refused_short.find(arg[j]) != std::string_view::npos) return true;
        if (runner.short_values.find(arg[j]) != std::string_view::npos) break;  // rest is a value
    }
    return false;
}

RunnerParse parse_runner(const Runner& runner, std::span<const std::string> args) {
    RunnerParse parse;
    // Refused options found anywhere count once the runner is known to run something: at
    // once, or when its subcommand turns up (npm test -- -c is not npm exec -c).
    bool scanned_anywhere = runner.refused_where == RefusedWhere::leading;
    auto scan_anywhere = [&] {
        if (scanned_anywhere) return;
        scanned_anywhere = true;
        for (const std::string& arg : args) {
            if (refused_anywhere(runner, arg)) parse.refused = true;
        }
    };
    if (runner.subcommands.empty()) scan_anywhere();
    if (parse.refused) return parse;
    // The states of a small getopt: the argument looked at, whether options have ended,
    // whether the subcommand is still to come, and how many operands were skipped.
    struct State {
        std::size_t at;
        bool ended;
        bool need_subcommand;
        int operands;
    };
    constexpr int kKinds = 2 * 2 * 3;
    auto key = [](const State& s) {
        return (s.at * kKinds) + (s.ended ? 1U : 0U) + (s.need_subcommand ? 2U : 0U) +
               4U * static_cast<std::size_t>(s.operands);
    };
    std::vector<bool> seen((args.size() + 2) * kKinds, false);
    std::vector<State> pending;
    auto follow = [&](State next) {
        if (next.at < args.size() && !seen[key(next)]) pending.push_back(next);
    };
    follow({0, false, !runner.subcommands.empty(), 0});
    std::vector<bool> is_command(args.size(), false);
    while (!pending.empty()) {
        const State s = pending.back();
        pending.pop_back();
        if (seen[key(s)]) continue;
        seen[key(s)] = true;
        const std::string& arg = args[s.at];
        State next = s;
        next.at = s.at + 1;
        if (!s.ended && arg == "--") {
            next.ended = true;
            follow(next);
            continue;
        }
        if (!s.ended && arg.starts_with('-')) {
            if (arg == "-") {
                follow(next);
            } else if (arg.starts_with("--")) {
                const std::string_view given = long_name(arg);
                if (abbreviates_one_of(given, runner.refused_long)) {
                    parse.refused = true;
                    continue;
                }
                const bool joined = arg.find('=') != std::string::npos;
                const LongKind kind = long_kind(runner, given);
                if (kind != LongKind::value || joined) follow(next);
                if ((kind == LongKind::value && !joined) ||
                    (kind == LongKind::unknown && !joined)) {
                    State skip = next;
                    skip.at = s.at + 2;
                    follow(skip);
                }
            } else {
                bool all_flags = true;
                for (std::size_t j = 1; j < arg.size(); ++j) {
                    const char letter = arg[j];
                    if (runner.refused_short.find(letter) != std::string_view::npos) {
                        parse.refused = true;
                        all_flags = false;
                        break;
                    }
                    const bool value = runner.short_values.find(letter) != std::string_view::npos;
                    const bool flag = runner.short_flags.find(letter) != std::string_view::npos;
                    if (!flag) {
                        // A value: the rest of this argument, or the next one.
                        State skip = next;
                        skip.at = j + 1 < arg.size() ? s.at + 1 : s.at + 2;
                        follow(skip);
                        if (value) {
                            all_flags = false;
                            break;
                        }
                    }
                }
                if (all_flags) follow(next);
            }
            continue;
        }
        if (s.need_subcommand) {
            if (is_one_of(arg, runner.subcommands)) {
                scan_anywhere();
                if (runner.mode == RunnerMode::subcommand_program) {
                    is_command[s.at] = true;
                } else {
                    next.need_subcommand = false;
                    follow(next);
                }
            }
            continue;
        }
        if (runner.assignments && s.operands == 0) {
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                if (parse.variable.empty() &&
                    environment_runs_code(std::string_view(arg).substr(0, eq),
                                          std::string_view(arg).substr(eq + 1))) {
                    parse.variable = arg.substr(0, eq);
                }
                follow(next);
                continue;
            }
        }
        if (s.operands < runner.max_operands) {
            State operand = next;
            operand.ended = true;
            operand.operands = s.operands + 1;
            follow(operand);
        }
        if (s.operands >= runner.min_operands) is_command[s.at] = true;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (is_command[i]) parse.commands.push_back(i);
    }
    return parse;
}

// ---- Interpreters and tools that run code given in their arguments ----

// Shells beyond those the first check knows by name or prefix.
constexpr auto kMoreShells =
    std::to_array<std::string_view>({"ash", "hush", "msh", "mksh", "lksh", "oksh", "loksh", "posh",
                                     "yash", "rbash", "sash", "xonsh", "elvish", "nu"});
constexpr auto kShellPrefixes =
    std::to_array<std::string_view>({"bash", "dash", "zsh", "ksh", "csh", "fish", "tcsh"});

bool is_awk(std::string_view name) {
    return name.ends_with("awk") || name.starts_with("gawk") || name.starts_with("mawk");
}

bool is_shell(std::string_view name) {
    return name == "sh" || is_one_of(name, kMoreShells) || starts_with_one_of(name, kShellPrefixes);
}

bool is_javascript(std::string_view name) {
    return name.starts_with("node") || name == "bun" || name == "deno";
}

Interpreter classify_more(std::string_view name) {
    const Interpreter kind = classify(name);
    if (kind != Interpreter::none) return kind;
    if (is_awk(name) || is_one_of(name, kMoreShells)) return Interpreter::scanned;
    return Interpreter::none;
}

// Programs that do what hidden arguments tell them to: a program behind xargs must not be
// one of these, since the arguments it gets are not in the line.
bool obeys_arguments(std::string_view name) {
    return classify_more(name) != Interpreter::none ||
           is_one_of(name, {"git", "npm", "pnpm", "yarn", "make", "gmake", "find", "sed", "gsed"});
}

constexpr auto kShellCommandOptions =
    std::to_array<LongName>({{"command", 1}, {"init-command", 3}});

bool shell_runs_inline(std::string_view name, std::string_view arg) {
    if (arg.starts_with("--"))
        return abbreviates_one_of(long_name(arg), kShellCommandOptions) ||
               long_name(arg).starts_with("command");
    // fish -C runs its argument before anything else.
    return name.starts_with("fish") && is_short_option(arg) &&
           arg.find('C') != std::string_view::npos;
}

bool powershell_runs_inline(std::string_view arg) {
    // PowerShell reads its parameters case-insensitively, with one or two dashes, abbreviated
    // (-co, -COMMAND, --command) and, on Windows, with a slash (/Command).
    std::string_view switch_text;
    if (arg.starts_with('-')) {
        switch_text = arg;
    } else if (arg.starts_with('/') && arg.find_first_of("/\\", 1) == std::string_view::npos) {
        switch_text = arg;
    } else {
        return false;
    }
    return ascii_lower(switch_text).find_first_of("cer") != std::string::npos;
}

bool cmd_runs_inline(std::string_view arg) {
    // /C and /K run the rest of the line, /R is an old spelling of /C; switches may be
    // written together (/q/c).
    return arg.starts_with('/') && ascii_lower(arg).find_first_of("ckr") != std::string::npos;
}

constexpr auto kPhpCodeOptions = std::to_array<std::string_view>(
    {"--run", "--process-begin", "--process-code", "--process-end"});

bool javascript_runs_inline(std::string_view arg) {
    if (is_short_option(arg) && arg.find('p') != std::string_view::npos) return true;  // -p, -pe
    if (arg.starts_with("--print")) return true;
    // A data: URL is module source in the line itself (--import, --loader, -r, deno run).
    return contains_ci(arg, "data:");
}

bool php_runs_inline(std::string_view arg) {
    if (is_short_option(arg) && arg.find_first_of("BR") != std::string_view::npos) return true;
    return starts_with_one_of(arg, kPhpCodeOptions) || contains_ci(arg, "data:");
}

// Rules that look at one argument at a time, beyond those of the first check; the MCP check
// uses them too.
bool family_runs_inline(std::string_view name, std::string_view arg) {
    if (is_javascript(name)) return javascript_runs_inline(arg);
    if (name.starts_with("php")) return php_runs_inline(arg);
    if (name.starts_with("pwsh") || name.starts_with("powershell")) {
        return powershell_runs_inline(arg);
    }
    if (name == "cmd") return cmd_runs_inline(arg);
    if (is_shell(name)) return shell_runs_inline(name, arg);
    return false;
}

// python -m timeit runs the statements given as its arguments; the profilers and the
// debugger run a module named by their own -m (python -m cProfile -m timeit ...).
bool python_runs_inline(std::span<const std::string> args) {
    constexpr auto kCodeModules = std::to_array<std::string_view>({"timeit"});
    constexpr auto kModuleRunners =
        std::to_array<std::string_view>({"cProfile", "profile", "pdb", "trace"});
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.starts_with("--") && arg != "--") {
            if (arg == "--check-hash-based-pycs") ++i;  // its value
            continue;
        }
        if (!is_short_option(arg)) return false;  // the script (or -, --) and its arguments
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const char letter = arg[j];
            if (letter == 'm') {
                const bool joined = j + 1 < arg.size();
                const std::string_view module =
                    joined ? arg.substr(j + 1)
                           : (i + 1 < args.size() ? std::string_view(args[i + 1])
                                                  : std::string_view());
                if (is_one_of(module, kCodeModules)) return true;
                if (!is_one_of(module, kModuleRunners)) return false;
                // Whatever module the runner is given by its own -m.
                const std::size_t rest = i + (joined ? 1 : 2);
                for (std::size_t k = rest; k < args.size(); ++k) {
                    if (args[k] == "-mtimeit" ||
                        (args[k] == "-m" && k + 1 < args.size() && args[k + 1] == "timeit")) {
                        return true;
                    }
                }
                return false;
            }
            if (letter == 'W' || letter == 'X' || letter == 'c') {
                if (j + 1 == arg.size()) ++i;  // the value is the next argument
                break;
            }
        }
    }
    return false;
}

// perl -M and -m are turned into "use <text>;", so anything but a module name is code.
bool perl_runs_inline(std::span<const std::string> args) {
    auto module_is_code = [](std::string_view module) {
        if (module.starts_with('-')) module.remove_prefix(1);  // -M-Module: "no Module"
        module = module.substr(0, module.find('='));           // imports are quoted by perl
        if (module.empty()) return true;
        for (char ch : module) {
            const bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                              (ch >= '0' && ch <= '9') || ch == '_' || ch == ':';
            if (!word) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--" || !is_short_option(arg)) return false;
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const char letter = arg[j];
            if (letter == 'M' || letter == 'm' ||
                (letter == 'd' && j + 1 < arg.size() && arg[j + 1] == ':')) {
                const std::size_t from = letter == 'd' ? j + 2 : j + 1;
                if (from < arg.size()) return module_is_code(arg.substr(from));
                return i + 1 < args.size() ? module_is_code(args[i + 1]) : false;
            }
            // These take the rest of the argument as their value.
            if (std::string_view("IFxiD").find(letter) != std::string_view::npos) break;
        }
    }
    return false;
}

constexpr auto kAwkSource = std::to_array<LongName>({{"source", 2}});
constexpr auto kAwkProgramFile = std::to_array<LongName>({{"file", 3}, {"exec", 2}});
// Long options whose value may be the next argument.
constexpr auto kAwkLongValues = std::to_array<std::string_view>(
    {"file", "exec", "source", "field-separator", "assign", "include", "load"});

// Without -f, the first operand of awk is its program: code in the line (system(), pipes).
bool awk_runs_inline(std::span<const std::string> args) {
    bool program_file = false;
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (!arg.starts_with('-') || arg == "-") break;
        if (arg.starts_with("--")) {
            const std::string_view given = long_name(arg);
            if (abbreviates_one_of(given, kAwkSource)) return true;
            if (abbreviates_one_of(given, kAwkProgramFile)) program_file = true;
            const bool joined = arg.find('=') != std::string_view::npos;
            i += (!joined && is_one_of(given, kAwkLongValues)) ? 2 : 1;
            continue;
        }
        std::size_t step = 1;
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const char letter = arg[j];
            // Optional values, only ever attached: the rest of the argument is the value.
            if (std::string_view("dDopL").find(letter) != std::string_view::npos) break;
            if (std::string_view("fEvFilW").find(letter) == std::string_view::npos) continue;
            std::string_view value;
            if (j + 1 < arg.size()) {
                value = arg.substr(j + 1);
            } else if (i + 1 < args.size()) {
                value = args[i + 1];
                step = 2;
            }
            if (letter == 'f' || letter == 'E') program_file = true;
            if (letter == 'W') {
                // -W is the portable spelling of a long option (gawk -W source=...,
                // mawk -W exec file).
                const std::string_view option = value.substr(0, value.find('='));
                if (abbreviates_one_of(option, kAwkSource)) return true;
                if (abbreviates_one_of(option, kAwkProgramFile)) {
                    program_file = true;
                    if (value == "exec" || value == "file") step += 1;  // the file follows
                }
            }
            break;
        }
        i += step;
    }
    return !program_file && i < args.size();
}

// ---- git ----

// Settings whose value is a program git starts, or a place it takes programs from. An
// alias is refused whatever it says: "!cmd" runs a shell, and any other alias can expand
// into options of this list (rebase -x) that the line no longer shows.
constexpr auto kGitProgramSections = std::to_array<std::string_view>(
    {"alias", "filter", "difftool", "mergetool", "browser", "man", "guitool", "hook", "pager",
     "credential", "include", "includeif", "instaweb"});
constexpr auto kGitProgramVariables =
    std::to_array<std::string_view>({"pager",       "editor",
                                     "sshcommand",  "fsmonitor",
                                     "hookspath",   "askpass",
                                     "gitproxy",    "alternaterefscommand",
                                     "external",    "command",
                                     "textconv",    "driver",
                                     "program",     "packobjectshook",
                                     "allow",       "uploadpack",
                                     "receivepack", "smtpserver",
                                     "tocmd",       "cccmd",
                                     "headercmd",   "browser",
                                     "difffilter",  "templatedir",
                                     "cmd",         "defaultkeycommand",
                                     "sshprogram"});

bool is_git_boolean(std::string_view value) {
    const std::string lowered = ascii_lower(value);
    return is_one_of(lowered, {"", "true", "false", "yes", "no", "on", "off", "1", "0"});
}

// `setting` is "key=value", or a key alone whose value is not known (`known_value` false).
bool git_setting_runs_programs(std::string_view setting, bool known_value) {
    const std::size_t eq = setting.find('=');
    const std::string key = ascii_lower(setting.substr(0, eq));
    // "-c key" with no value means true.
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view("true") : setting.substr(eq + 1);
    const std::size_t first_dot = key.find('.');
    const std::string_view section = std::string_view(key).substr(0, first_dot);
    const std::string_view variable = first_dot == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(key).substr(key.rfind('.') + 1);
    if (is_one_of(section, kGitProgramSections)) return true;
    if (section == "submodule" && variable == "update") return true;
    if (!is_one_of(variable, kGitProgramVariables)) return false;
    if (!known_value) return true;
    if (section == "core" && variable == "fsmonitor") return !is_git_boolean(value);
    if (variable == "pager") return !(value.empty() || value == "cat");
    return true;
}

constexpr auto kGitValueOptions =
    std::to_array<std::string_view>({"-C", "--git-dir", "--work-tree", "--namespace",
                                     "--super-prefix", "--list-cmds", "--attr-source"});
constexpr auto kGitCommandSubcommands =
    std::to_array<std::string_view>({"filter-branch", "instaweb", "web--browse"});
constexpr auto kGitProgramOptions = std::to_array<LongName>({{"exec", 3},
                                                             {"upload-pack", 3},
                                                             {"receive-pack", 4},
                                                             {"extcmd", 4},
                                                             {"open-files-in-pager", 4},
                                                             {"to-cmd", 3},
                                                             {"cc-cmd", 3},
                                                             {"header-cmd", 3},
                                                             {"smtp-server", 4}});

bool git_runs_programs(std::span<const std::string> args) {
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool has_next = i + 1 < args.size();
        if (arg == "-c") {
            if (has_next && git_setting_runs_programs(args[i + 1], true)) return true;
            ++i;
        } else if (arg.starts_with("-c")) {
            if (git_setting_runs_programs(arg.substr(2), true)) return true;
        } else if (arg == "--config-env") {
            // The value comes from the environment, so only the key can be judged.
            if (has_next &&
                git_setting_runs_programs(
                    std::string_view(args[i + 1]).substr(0, args[i + 1].find('=')), false))
                return true;
            ++i;
        } else if (arg.starts_with("--config-env=")) {
            std::string_view rest = arg.substr(13);
            if (git_setting_runs_programs(rest.substr(0, rest.find('=')), false)) return true;
        } else if (arg.starts_with("--exec-path=")) {
            return true;  // git takes its subcommands' programs from there
        } else if (is_one_of(arg, kGitValueOptions)) {
            ++i;
        } else if (!arg.starts_with('-')) {
            break;
        }
    }
    if (i >= args.size()) return false;
    const std::string_view subcommand = args[i];
    const std::span<const std::string> rest = args.subspan(i + 1);
    if (is_one_of(subcommand, kGitCommandSubcommands)) return true;
    if (subcommand == "bisect" && !rest.empty() && rest.front() == "run") return true;
    std::string_view letters;
    if (subcommand == "rebase" || subcommand == "difftool") letters = "x";
    if (subcommand == "grep") letters = "O";
    if (subcommand == "clone") letters = "u";
    for (std::size_t j = 0; j < rest.size(); ++j) {
        const std::string_view arg = rest[j];
        if (subcommand == "submodule" && arg == "foreach") return true;
        if (arg.starts_with("--") && abbreviates_one_of(long_name(arg), kGitProgramOptions)) {
            return true;
        }
        if (is_short_option(arg) && !letters.empty() &&
            arg.find_first_of(letters) != std::string_view::npos) {
            return true;
        }
        if (subcommand == "clone") {
            if ((arg == "-c" || arg == "--config") && j + 1 < rest.size() &&
                git_setting_runs_programs(rest[j + 1], true)) {
                return true;
            }
            if (arg.starts_with("--config=") && git_setting_runs_programs(arg.substr(9), true)) {
                return true;
            }
        }
        if (subcommand == "config" && !arg.starts_with('-') &&
            git_setting_runs_programs(arg.substr(0, arg.find('=')), false)) {
            return true;
        }
    }
    return false;
}

// ---- npm, pnpm, yarn ----

constexpr auto kNodeOptionsOption = std::to_array<LongName>({{"node-options", 6}});
constexpr auto kNpmCodeSettings = std::to_array<std::string_view>(
    {"node-options", "call", "script-shell", "userconfig", "globalconfig", "init-module"});

// npm passes --node-options to every node it starts (--import=data:...), and the
// configuration it writes is read by every later npm.
bool package_manager_runs_inline(std::string_view name, std::span<const std::string> args) {
    for (const std::string& arg : args) {
        if (arg.starts_with("--") && abbreviates_one_of(long_name(arg), kNodeOptionsOption)) {
            return true;
        }
    }
    if (name != "npm") return false;
    // The subcommand: the first operand, or the one after it when that one may be the value
    // of the option before it.
    std::vector<std::size_t> subcommands;
    for (std::size_t i = 0; i < args.size() && subcommands.size() < 2; ++i) {
        if (args[i] == "--") break;
        if (args[i].starts_with('-')) continue;
        subcommands.push_back(i);
        const bool maybe_value =
            i > 0 && args[i - 1].starts_with('-') && args[i - 1].find('=') == std::string::npos;
        if (!maybe_value) break;
    }
    for (std::size_t at : subcommands) {
        const std::string_view subcommand = args[at];
        const std::span<const std::string> rest = args.subspan(at + 1);
        if (subcommand.starts_with("expl") && std::string_view("explore").starts_with(subcommand)) {
            for (std::size_t j = 0; j + 1 < rest.size(); ++j) {
                if (rest[j] == "--") return true;  // the rest is a command for a shell
            }
        }
        if (subcommand == "config" || subcommand == "c" || subcommand == "set") {
            for (const std::string& arg : rest) {
                if (arg.starts_with('-')) continue;
                std::string setting = ascii_lower(std::string_view(arg).substr(0, arg.find('=')));
                for (char& ch : setting) {
                    if (ch == '_') ch = '-';
                }
                if (is_one_of(setting, kNpmCodeSettings)) return true;
            }
        }
    }
    return false;
}

// deno eval <code>
bool deno_runs_inline(std::span<const std::string> args) {
    for (const std::string& arg : args) {
        if (!arg.starts_with('-')) return arg == "eval";
    }
    return false;
}

// ---- The line as a whole ----

// One program of the line: the rules about it alone, and the programs it starts.
struct Examined {
    std::optional<std::string> refusal;
    bool obeys_hidden = false;  // would run code from arguments it is handed unseen
    bool runner = false;
    RunnerMode mode = RunnerMode::command;
    std::vector<std::size_t> commands;  // positions in the line
};

Examined examine(std::span<const std::string> tokens, std::size_t at) {
    Examined out;
    const std::string name = comparison_name(tokens[at]);
    const std::string_view bare = without_executable_suffix(name);
    const std::span<const std::string> args = tokens.subspan(at + 1);
    out.obeys_hidden = obeys_arguments(bare);

    const Interpreter kind = classify_more(bare);
    bool inline_code = false;
    if (kind != Interpreter::none) {
        for (const std::string& arg : args) {
            if (runs_inline_code(arg, kind) || family_runs_inline(bare, arg)) {
                inline_code = true;
                break;
            }
        }
    }
    if (!inline_code) {
        if (bare.starts_with("python") || bare.starts_with("pypy")) {
            inline_code = python_runs_inline(args);
        } else if (bare.starts_with("perl")) {
            inline_code = perl_runs_inline(args);
        } else if (is_awk(bare)) {
            inline_code = awk_runs_inline(args);
        } else if (bare == "deno") {
            inline_code = deno_runs_inline(args);
        } else if (bare == "git") {
            inline_code = git_runs_programs(args);
        } else if (is_one_of(bare, {"npm", "npx", "pnpm", "yarn", "bunx"})) {
            inline_code = package_manager_runs_inline(bare, args);
        }
    }
    if (inline_code) {
        out.refusal = inline_refusal(name);
        return out;
    }

    auto apply = [&](const Runner& runner) {
        if (runner.name != bare) return;
        RunnerParse parse = parse_runner(runner, args);
        if (parse.refused && !out.refusal) out.refusal = inline_refusal(name);
        if (!parse.variable.empty() && !out.refusal) out.refusal = variable_refusal(parse.variable);
        if (runner.mode == RunnerMode::shell_string && !parse.commands.empty() && !out.refusal) {
            out.refusal = inline_refusal(name);
        }
        if (runner.mode == RunnerMode::options_only) {
            out.obeys_hidden = true;  // a hidden -c would be read
            return;
        }
        if (!out.runner || runner.mode == RunnerMode::hidden_arguments) out.mode = runner.mode;
        out.runner = true;
        for (std::size_t command : parse.commands) out.commands.push_back(at + 1 + command);
    };
    for (const Runner& runner : kRunners) apply(runner);
    for (const Runner& runner : kEnvironmentRunners) apply(runner);
    std::sort(out.commands.begin(), out.commands.end());
    out.commands.erase(std::unique(out.commands.begin(), out.commands.end()), out.commands.end());
    return out;
}

struct LineFinding {
    std::optional<std::string> refusal;
    std::vector<std::size_t> programs;  // every position of the line that runs as a program
};

// Follows the line from its first token through every program that starts another one.
// Runners only ever start a program further right, so one pass forward finds every program
// and one pass backward judges each with what it starts already judged (no recursion, so a
// line of a thousand nested wrappers needs no deep stack).
LineFinding follow_line(std::span<const std::string> tokens) {
    LineFinding finding;
    const std::size_t n = tokens.size();
    if (n == 0) return finding;
    std::vector<std::optional<Examined>> examined(n);
    std::vector<bool> reached(n, false);
    reached[0] = true;
    for (std::size_t at = 0; at < n; ++at) {
        if (!reached[at]) continue;
        finding.programs.push_back(at);
        examined[at] = examine(tokens, at);
        for (std::size_t command : examined[at]->commands) reached[command] = true;
    }
    // Whether each program is refused, and whether it stays safe when handed arguments
    // that are not in the line.
    std::vector<std::optional<std::string>> refusal(n);
    std::vector<bool> safe_with_hidden(n, false);
    for (std::size_t at = n; at-- > 0;) {
        if (!examined[at]) continue;
        Examined& e = *examined[at];
        refusal[at] = std::move(e.refusal);
        if (!e.runner) {
            safe_with_hidden[at] = !e.obeys_hidden;
            continue;
        }
        bool safe = !e.commands.empty() && !e.obeys_hidden;
        for (std::size_t command : e.commands) {
            if (!refusal[at] && refusal[command]) refusal[at] = refusal[command];
            if (!refusal[at] && e.mode == RunnerMode::hidden_arguments &&
                !safe_with_hidden[command]) {
                refusal[at] = inline_refusal(comparison_name(tokens[command]));
            }
            safe = safe && safe_with_hidden[command];
        }
        safe_with_hidden[at] = safe;
    }
    finding.refusal = std::move(refusal[0]);
    return finding;
}

// Whole names only: a server such as bash-language-server is no shell.
bool is_mcp_shell(std::string_view name) {
    return is_one_of(name, kMcpShells) || is_one_of(name, kMoreShells);
}

bool is_mcp_privilege_escalation(std::string_view name) {
    return is_one_of(name, kMcpPrivilegeEscalation) ||
           is_one_of(name, {"runuser", "gosu", "su-exec"});
}

bool is_mcp_inline_capable(std::string_view name) {
    return is_one_of(name, kMcpInlineInterpreterNames) ||
           starts_with_one_of(name, kMcpInlineInterpreterPrefixes);
}

}  // namespace

std::string comparison_name(std::string_view token) {
    std::string_view path = token;
    // A leading drive ("C:", also "C:python", relative to that drive's folder) names a
    // volume, not a program.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.remove_prefix(2);
    }
    // "." components say nothing ("dir/./python/" is python), but a trailing ".." names
    // a folder by where it sits, so there is no program name to take from it.
    std::string_view last;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view component = path.substr(pos, end - pos);
        if (!component.empty() && component != ".") last = component;
        pos = end + 1;
    }
    if (last.empty() || last == ".." || !is_valid_utf8(last)) return to_lower(token);
    return to_lower(last);
}

CommandLine unwrap_wrappers(const CommandLine& line) {
    std::string_view program = line.program;
    std::span<const std::string> args(line.args);
    while (!args.empty() && is_one_of(comparison_name(program), kWrappers)) {
        std::size_t i = 0;
        while (i < args.size()) {
            const std::string& arg = args[i];
            if (arg.starts_with('-')) {
                const bool takes_value = is_one_of(arg, kValueOptions) && i + 1 < args.size() &&
                                         !args[i + 1].starts_with('-');
                i += takes_value ? 2 : 1;
            } else if (arg.find('=') != std::string::npos) {
                ++i;  // an environment assignment for env
            } else {
                break;  // the wrapped program (an empty argument included)
            }
        }
        if (i == args.size()) break;  // only options: the wrapper runs nothing we can name
        program = args[i];
        args = args.subspan(i + 1);
    }
    return CommandLine{std::string(program), std::vector<std::string>(args.begin(), args.end())};
}

SafetyVerdict shell_command_verdict(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) return refuse("Comando vazio");

    if (const std::string_view meta = first_metacharacter(trimmed, false); !meta.empty()) {
        return refuse(
            concat({"Metacaractere inseguro de shell detectado no comando: '", meta, "'"}));
    }

    const std::vector<std::string> tokens = tokenise(trimmed);
    if (tokens.empty()) return refuse("Nenhum executável especificado no comando");
    CommandLine command{tokens.front(), {}};
    command.args.assign(tokens.begin() + 1, tokens.end());

    const CommandLine target = unwrap_wrappers(command);
    const std::string name = comparison_name(target.program);
    const Interpreter kind = classify(name);
    if (kind != Interpreter::none) {
        for (const std::string& arg : target.args) {
            if (runs_inline_code(arg, kind)) return refuse(inline_refusal(name));
        }
    }
    // The first look sees one program; the line may start others that run code.
    if (LineFinding finding = follow_line(tokens); finding.refusal) {
        return refuse(std::move(*finding.refusal));
    }
    return accept(std::move(command));
}

SafetyVerdict mcp_server_command_verdict(std::string_view server, std::string_view command,
                                         const std::vector<std::string>& configured_args) {
    const std::string_view trimmed = trim_white_space(command);
    if (trimmed.empty()) {
        return refuse(concat({"Servidor MCP '", server, "': comando não pode ser vazio"}));
    }
    if (const std::string_view meta = first_metacharacter(trimmed, true); !meta.empty()) {
        return refuse(concat({"Servidor MCP '", server, "': metacaractere inseguro de shell '",
                              meta, "' no comando"}));
    }

    CommandLine line;
    if (trimmed.find(' ') != std::string_view::npos) {
        SafetyVerdict inner = shell_command_verdict(trimmed);
        if (!inner.ok) return refuse(concat({"Servidor MCP '", server, "': ", inner.message}));
        line = std::move(inner.line);
        line.args.insert(line.args.end(), configured_args.begin(), configured_args.end());
    } else {
        line.program = trimmed;
        line.args = configured_args;
    }

    // The program is compared as it is named; wrappers are not looked through, since a
    // server entry has no business starting one.
    const std::string name = comparison_name(line.program);
    if (is_one_of(name, kMcpShells)) {
        return refuse(concat({"Servidor MCP '", server,
                              "' utiliza interpretador de shell inseguro: '", line.program, "'"}));
    }
    if (is_one_of(name, kMcpPrivilegeEscalation)) {
        return refuse(
            concat({"Servidor MCP '", server, "': escalonamento de privilégios não permitido: '",
                    line.program, "'"}));
    }
    const bool inline_capable = is_mcp_inline_capable(name);

    auto inline_argument = [&](std::string_view program, std::string_view arg) {
        return refuse(
            concat({"Servidor MCP '", server, "': execução inline de código não permitida para '",
                    program, "' (argumento: '", arg, "')"}));
    };
    for (const std::string& arg : line.args) {
        if (const std::string_view meta = first_metacharacter(arg, true); !meta.empty()) {
            return refuse(concat({"Servidor MCP '", server, "': metacaractere inseguro de shell '",
                                  meta, "' no argumento '", arg, "'"}));
        }
        if (inline_capable && runs_inline_code_mcp(arg)) return inline_argument(name, arg);
    }

    // The same rules for every program the entry ends up starting (busybox sh, timeout 5
    // bash, env node), by the name it has without a Windows suffix, and then everything the
    // command-line check refuses anywhere in the line.
    std::vector<std::string> tokens;
    tokens.reserve(line.args.size() + 1);
    tokens.push_back(line.program);
    tokens.insert(tokens.end(), line.args.begin(), line.args.end());
    LineFinding finding = follow_line(tokens);
    for (std::size_t at : finding.programs) {
        const std::string program = comparison_name(tokens[at]);
        const std::string_view bare = without_executable_suffix(program);
        if (is_mcp_shell(bare)) {
            return refuse(
                concat({"Servidor MCP '", server, "' utiliza interpretador de shell inseguro: '",
                        tokens[at], "'"}));
        }
        if (is_mcp_privilege_escalation(bare)) {
            return refuse(
                concat({"Servidor MCP '", server,
                        "': escalonamento de privilégios não permitido: '", tokens[at], "'"}));
        }
        if (!is_mcp_inline_capable(bare)) continue;
        for (std::size_t i = at + 1; i < tokens.size(); ++i) {
            if (runs_inline_code_mcp(tokens[i]) || family_runs_inline(bare, tokens[i])) {
                return inline_argument(program, tokens[i]);
            }
        }
    }
    if (finding.refusal) return refuse(concat({"Servidor MCP '", server, "': ", *finding.refusal}));
    return accept(std::move(line));
}

SafetyVerdict mcp_server_environment_verdict(std::string_view server, std::string_view name,
                                             std::string_view value) {
    if (environment_runs_code(name, value)) {
        return refuse(concat(
            {"Servidor MCP '", server, "': variável de ambiente não permitida: '", name, "'"}));
    }
    return accept({});
}

}  // namespace tavrino::agents
