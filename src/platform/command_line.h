#pragma once
// The text side of starting a program on Windows, kept free of system calls so that it is
// checked on every system: one command line from an argument vector, the child's
// environment from ours and the caller's edits, and the command that an npm wrapper
// (a `.cmd` file written by npm's cmd-shim) would run.
//
// Windows hands a program one command line, not a vector; the program splits it again
// with the C runtime's rules (the same as CommandLineToArgvW). The quoting here is the
// exact inverse of those rules, so the child sees the vector we were given. Batch files
// are another matter: cmd.exe reads their arguments with rules of its own in which `&`,
// `|`, `%` and quotes can start other commands, and no quoting is safe for every
// argument. So a wrapper is never run through cmd.exe: it is read, and the program it
// names (node and a script, usually) is started directly.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::platform::command_line {

// One argument as the C runtime must read it back: unchanged when it needs no quotes,
// else in double quotes with the backslashes before a quote (and before the closing
// quote) doubled and the quote escaped.
[[nodiscard]] inline std::string quote_argument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(arg);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

// The program's own name is read by other rules: no escapes, up to the next quote when
// it starts with one, else up to the first blank. A name with a quote cannot be written
// at all (and no Windows file name holds one): nothing then.
[[nodiscard]] inline std::optional<std::string> quote_program(std::string_view program) {
    if (program.find('"') != std::string_view::npos) return std::nullopt;
    if (!program.empty() && program.find_first_of(" \t") == std::string_view::npos) {
        return std::string(program);
    }
    return "\"" + std::string(program) + "\"";
}

// The whole command line for `argv` (argv[0] the program); nothing when argv[0] cannot
// be written or an argument holds a NUL, which no command line can carry.
[[nodiscard]] inline std::optional<std::string> join(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    auto line = quote_program(argv[0]);
    if (!line) return std::nullopt;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i].find('\0') != std::string::npos) return std::nullopt;
        *line += ' ';
        *line += quote_argument(argv[i]);
    }
    if (line->find('\0') != std::string::npos) return std::nullopt;
    return line;
}

// ---- Environment ---------------------------------------------------------------------

// The name of a "NAME=value" entry. Windows keeps a few entries whose name starts with
// '=' (the current folder of each drive, "=C:=C:\work"): their name runs to the second '='.
[[nodiscard]] inline std::string_view entry_name(std::string_view entry) {
    const std::size_t at = entry.find('=', entry.empty() ? 0 : 1);
    return entry.substr(0, at);
}

[[nodiscard]] inline char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Whether two variable names are the same: exactly on POSIX, without regard to case on
// Windows (only ASCII letters fold: the names that matter are ASCII).
[[nodiscard]] inline bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
    if (!ignore_case) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

// The child's environment as "NAME=value" entries: `current` (ours) with `set` applied,
// then `remove` (a name both set and removed ends up absent). With `ignore_case` names
// match without regard to case, a set name replaces the entry it matches, and the result
// is sorted by upper-cased name, as Windows wants an environment block.
[[nodiscard]] inline std::vector<std::string> edit_environment(
    const std::vector<std::string>& current, const std::map<std::string, std::string>& set,
    const std::vector<std::string>& remove, bool ignore_case) {
    auto listed = [&](std::string_view name, auto&& names) {
        for (const auto& other : names) {
            if (same_name(name, other, ignore_case)) return true;
        }
        return false;
    };
    std::vector<std::string> set_names;
    for (const auto& [name, value] : set) set_names.push_back(name);
    std::vector<std::string> out;
    for (const std::string& entry : current) {
        const std::string_view name = entry_name(entry);
        if (name.empty() || listed(name, remove) || listed(name, set_names)) continue;
        out.push_back(entry);
    }
    for (const auto& [name, value] : set) {
        if (name.empty() || name.find('=', 1) != std::string::npos || listed(name, remove))
            continue;
        // Two names set that differ only in case: the first one (in map order) wins.
        bool taken = false;
        for (const std::string& entry : out) {
            if (same_name(entry_name(entry), name, ignore_case)) taken = true;
        }
        if (!taken) out.push_back(name + "=" + value);
    }
    if (ignore_case) {
        std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            const std::string_view x = entry_name(a);
            const std::string_view y = entry_name(b);
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                [](char p, char q) {
                                                    return static_cast<unsigned char>(fold(p)) <
                                                           static_cast<unsigned char>(fold(q));
                                                });
        });
    }
    return out;
}

// The value of `name` among "NAME=value" entries.
[[nodiscard]] inline std::optional<std::string> find_variable(
    const std::vector<std::string>& entries, std::string_view name, bool ignore_case) {
    for (const std::string& entry : entries) {
        const std::string_view entry_key = entry_name(entry);
        if (entry_key.size() < entry.size() && same_name(entry_key, name, ignore_case)) {
            return entry.substr(entry_key.size() + 1);
        }
    }
    return std::nullopt;
}

// The parts of a list such as PATH or PATHEXT, separated by `separator`, empty parts
// dropped and surrounding double quotes (allowed in Windows' PATH) taken off.
[[nodiscard]] inline std::vector<std::string> split_list(std::string_view list, char separator) {
    std::vector<std::string> out;
    std::string part;
    bool quoted = false;
    auto flush = [&] {
        if (!part.empty()) out.push_back(part);
        part.clear();
    };
    for (const char c : list) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            flush();
        } else {
            part += c;
        }
    }
    flush();
    return out;
}

// ---- npm wrappers --------------------------------------------------------------------

// What a wrapper runs, with the caller's arguments after `arguments`.
struct ShimCommand {
    // A path, or a bare name (such as "node") looked up on PATH.
    std::string program;
    // The path the wrapper tries first for the program (node.exe beside it), empty if none.
    std::string preferred;
    std::vector<std::string> arguments;
    bool operator==(const ShimCommand&) const = default;
};

namespace shim_detail {

[[nodiscard]] inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

[[nodiscard]] inline std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '@')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Replaces the wrapper's own folder (%dp0% after `SET dp0=%~dp0`, or %~dp0 itself, both
// ending in a separator) by `folder`; nothing when another expansion is left, since its
// value is cmd.exe's to decide.
[[nodiscard]] inline std::optional<std::string> expand(std::string_view text,
                                                       std::string_view folder) {
    std::string out;
    while (!text.empty()) {
        const std::string low = lower(text.substr(0, 6));
        std::size_t skip = 0;
        if (low.starts_with("%dp0%")) skip = 5;
        if (low.starts_with("%~dp0")) skip = 5;
        if (skip == 0) {
            if (text.front() == '%' || text.front() == '!') return std::nullopt;
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        text.remove_prefix(skip);
        out += folder;
        while (!text.empty() && (text.front() == '\\' || text.front() == '/'))
            text.remove_prefix(1);
        if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    }
    return out;
}

// The words of a command: blanks separate, double quotes group (cmd.exe knows no escape
// inside them). Nothing when a quote is left open.
[[nodiscard]] inline std::optional<std::vector<std::string>> words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (quoted) return std::nullopt;
    if (any) out.push_back(word);
    return out;
}

// The last command of a line joined with `&` (outside quotes).
[[nodiscard]] inline std::string_view last_command(std::string_view line) {
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '&' && !quoted) start = i + 1;
    }
    return line.substr(start);
}

[[nodiscard]] inline std::string squeeze(std::string_view text) {
    std::string out;
    for (const char c : lower(text)) {
        if (c != ' ' && c != '\t') out += c;
    }
    return out;
}

// Whether a line that does not run the command is one of those npm's wrappers are made
// of: anything else (another command the file would run first) and it is no wrapper.
[[nodiscard]] inline bool wrapper_line(std::string_view line) {
    const std::string text = squeeze(line);
    static constexpr std::string_view kFixed[] = {"",
                                                  "echooff",
                                                  "gotostart",
                                                  ":find_dp0",
                                                  "setdp0=%~dp0",
                                                  "exit/b",
                                                  ":start",
                                                  "setlocal",
                                                  "call:find_dp0",
                                                  ")else(",
                                                  ")",
                                                  "setpathext=%pathext:;.js;=;%",
                                                  "endlocal"};
    for (const std::string_view fixed : kFixed) {
        if (text == fixed) return true;
    }
    if ((text.starts_with("ifexist\"") || text.starts_with("ifnotexist\"")) &&
        text.ends_with("\"("))
        return true;
    // npm's own npm.cmd and npx.cmd ask node where a newer npm may be installed; that
    // copy is not looked for here, so the loop that asks is never run.
    if (text.starts_with("for/f") && text.ends_with("do(")) return true;
    const std::string words = lower(trim(line));
    if (words.starts_with("::") || words == "rem" || words.starts_with("rem ")) return true;
    return text.starts_with("set\"") && text.ends_with("\"") && text.find('=') != std::string::npos;
}

// The last component of a Windows path, without its extension, lower-cased.
[[nodiscard]] inline std::string stem(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return lower(path);
}

}  // namespace shim_detail

// Reads an npm wrapper (`text`, in `folder`, a Windows path): the program and leading
// arguments of the one command it runs with the caller's arguments (`%*`). Nothing when
// the file is not such a wrapper: no single plain command ending in `%*`, an expansion
// other than the wrapper's folder, or a pipe or redirection in that command.
[[nodiscard]] inline std::optional<ShimCommand> parse_cmd_shim(std::string_view text,
                                                               std::string_view folder) {
    using namespace shim_detail;
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(trim(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // The command the wrapper ends in: the last line that passes the arguments on (the
    // older layout has two, node.exe beside the wrapper and node on PATH, the second last).
    std::optional<std::vector<std::string>> command;
    for (const std::string_view line : lines) {
        if (line.find("%*") == std::string_view::npos) {
            if (!wrapper_line(line)) return std::nullopt;
            continue;
        }
        const std::string_view last = trim(last_command(line));
        // What the newer layout puts before the command: it only leaves SETLOCAL and sets
        // the window title.
        const std::string before = squeeze(line.substr(0, line.size() - last_command(line).size()));
        if (!before.empty() && before != "endlocal&goto#_undefined_#2>nul||title%comspec%&") {
            return std::nullopt;
        }
        command = words(last);
        if (!command || command->size() < 2 || command->back() != "%*") return std::nullopt;
        if (last.find_first_of("|<>^") != std::string_view::npos) return std::nullopt;
        command->pop_back();
    }
    if (!command) return std::nullopt;
    for (const std::string& word : *command) {
        if (word == "%*") return std::nullopt;
    }

    // Variables set as `SET "NAME=value"`: cmd-shim's _prog, npm.cmd's NODE_EXE and
    // NPM_CLI_JS. The first value is the one beside the wrapper (node.exe, the npm that
    // came with node), a later one the fallback when that is missing (node on PATH).
    std::map<std::string, std::vector<std::string>> variables;
    std::vector<std::string> exists;
    for (const std::string_view line : lines) {
        const std::string low = lower(line);
        const std::size_t equals = line.find('=');
        if (low.starts_with("set \"") && line.ends_with("\"") && equals != std::string_view::npos) {
            variables[lower(line.substr(5, equals - 5))].emplace_back(
                line.substr(equals + 1, line.size() - equals - 2));
        }
        if (low.starts_with("if exist \"")) {
            const std::size_t end = line.find('"', 10);
            if (end != std::string_view::npos) exists.emplace_back(line.substr(10, end - 10));
        }
    }
    auto variable = [&](const std::string& word) -> const std::vector<std::string>* {
        if (word.size() < 3 || word.front() != '%' || word.back() != '%') return nullptr;
        auto it = variables.find(lower(std::string_view(word).substr(1, word.size() - 2)));
        return it == variables.end() ? nullptr : &it->second;
    };
    ShimCommand shim;
    std::string program = (*command)[0];
    if (const auto* values = variable(program)) {
        program = values->back();
        if (values->size() > 1) {
            auto preferred = expand(values->front(), folder);
            if (!preferred) return std::nullopt;
            shim.preferred = *preferred;
        }
    }
    auto expanded = expand(program, folder);
    if (!expanded || expanded->empty()) return std::nullopt;
    shim.program = *expanded;
    if (shim.preferred.empty() && shim.program.find_first_of("\\/") == std::string::npos) {
        // The older layout: IF EXIST "%~dp0\node.exe" before running plain `node`.
        for (const std::string& path : exists) {
            auto candidate = expand(path, folder);
            if (candidate && candidate->find_first_of("\\/") != std::string::npos &&
                stem(*candidate) == stem(shim.program)) {
                shim.preferred = *candidate;
            }
        }
    }
    // A bare name is the wrapper's only when it also looks for that program beside itself
    // (node.exe): `echo %*` in a batch file of someone's is a command of cmd.exe's.
    if (shim.preferred.empty() && shim.program.find_first_of("\\/") == std::string::npos)
        return std::nullopt;
    for (std::size_t i = 1; i < command->size(); ++i) {
        const auto* values = variable((*command)[i]);
        auto argument = expand(values != nullptr ? values->front() : (*command)[i], folder);
        if (!argument) return std::nullopt;
        shim.arguments.push_back(*argument);
    }
    return shim;
}

}  // namespace tavrino::platform::command_line
