#include "commands/agents/safety_rules.h"

#include "lib/unicode.h"
#include "lib/utf8.h"


#include <array>
#include <cstdint>
#include <initializer_list>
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

    std::vector<std::string> tokens = tokenise(trimmed);
    if (tokens.empty()) return refuse("Nenhum executável especificado no comando");
    CommandLine command{std::move(tokens.front()), {}};
    command.args.assign(std::make_move_iterator(tokens.begin() + 1),
                        std::make_move_iterator(tokens.end()));

    const CommandLine target = unwrap_wrappers(command);
    const std::string name = comparison_name(target.program);
    const Interpreter kind = classify(name);
    if (kind != Interpreter::none) {
        for (const std::string& arg : target.args) {
            if (runs_inline_code(arg, kind)) {
                return refuse(concat(
                    {"Execução inline de código não permitida para o interpretador '", name, "'"}));
            }
        }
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
    const bool inline_capable = is_one_of(name, kMcpInlineInterpreterNames) ||
                                starts_with_one_of(name, kMcpInlineInterpreterPrefixes);

    for (const std::string& arg : line.args) {
        if (const std::string_view meta = first_metacharacter(arg, true); !meta.empty()) {
            return refuse(concat({"Servidor MCP '", server, "': metacaractere inseguro de shell '",
                                  meta, "' no argumento '", arg, "'"}));
        }
        if (inline_capable && runs_inline_code_mcp(arg)) {
            return refuse(concat({"Servidor MCP '", server,
                                  "': execução inline de código não permitida para '", name,
                                  "' (argumento: '", arg, "')"}));
        }
    }
    return accept(std::move(line));
}

}  // namespace tavrino::agents
