// Fuzzes the command safety checks: what an agent asks to run and what an MCP server entry
// starts both pass through them before anything is executed.
//
// What must hold for any input:
//   - no crash, leak or undefined behaviour (the sanitizers see to that);
//   - an accepted command line holds none of the shell metacharacters, its tokens are
//     never empty, and the program that runs once wrappers are looked through is never an
//     interpreter given an inline-code argument;
//   - an accepted MCP entry's command and configured arguments hold no metacharacter of
//     either list, its program is no shell and no privilege escalation, and an
//     inline-capable interpreter gets no inline-code argument;
//   - a refusal always says why;
//   - the first program of an accepted line is never given code in the spellings the first
//     rules miss: node, bun or deno with -p, --print or a data: URL; python -m timeit; git
//     -c alias.*; env -S or --split-string; awk without -f and with a program text;
//   - an accepted MCP entry starts no shell, also by its Windows name (bash.exe) or behind
//     busybox, timeout or env.
// The interpreter tables are spelled out again here rather than taken from the checker,
// so that a slip in one copy shows up as a disagreement.

#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "commands/agents/safety_rules.h"
#include "lib/unicode.h"

namespace {

using namespace std::string_view_literals;
using tavrino::agents::CommandLine;
using tavrino::agents::SafetyVerdict;
using List = std::initializer_list<std::string_view>;

constexpr List kShellMetacharacters = {";", "&&", "||", "|", "`", "$("};
constexpr List kExtraMetacharacters = {"${", ">", "<", "\n", "\r", "\0"sv};

bool is_one_of(std::string_view text, List list) {
    for (std::string_view item : list) {
        if (text == item) return true;
    }
    return false;
}

bool starts_with_one_of(std::string_view text, List list) {
    for (std::string_view item : list) {
        if (text.starts_with(item)) return true;
    }
    return false;
}

bool contains_one_of(std::string_view text, List list) {
    for (std::string_view item : list) {
        if (text.find(item) != std::string_view::npos) return true;
    }
    return false;
}

// Lower-casing for comparisons with ASCII words only: ill-formed bytes become U+FFFD,
// which equals nothing those words start with.
std::string lower(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool short_option_with(std::string_view arg, const char* letters) {
    return arg.starts_with('-') && !arg.starts_with("--") &&
           arg.find_first_of(letters) != std::string_view::npos;
}

// Shell check: 0 no interpreter, 1 interpreter whose options are scanned, 2 one whose
// options are not.
int interpreter_kind(std::string_view name) {
    if (is_one_of(name, {"sh", "bun", "awk", "cmd", "deno", "gawk"}) ||
        starts_with_one_of(
            name, {"python", "pypy", "node", "ruby", "perl", "php", "lua", "tcl", "wish", "bash",
                   "dash", "zsh", "ksh", "csh", "fish", "tcsh", "pwsh", "powershell"})) {
        return 1;
    }
    return is_one_of(name, {"npx", "bunx"}) ? 2 : 0;
}

bool inline_code(std::string_view arg, int kind) {
    if (is_one_of(arg, {"-e", "-c", "/c", "-r", "-E"}) ||
        starts_with_one_of(arg, {"--eval", "--execute"})) {
        return true;
    }
    return kind == 1 && (short_option_with(arg, "ceEr") || lower(arg) == "/c");
}

bool mcp_inline_code(std::string_view arg) {
    const std::string lowered = lower(arg);
    return is_one_of(lowered,
                     {"-e", "-c", "-p", "/c", "/k", "-r", "-ec", "eval", "--eval", "--print",
                      "-command", "--execute", "--command", "-encodedcommand"}) ||
           starts_with_one_of(lowered, {"--eval", "--execute", "--command"}) ||
           short_option_with(arg, "ceErp");
}

// The name without a Windows program suffix (.exe, .com, .cmd, .bat).
std::string_view bare(std::string_view name) {
    for (std::string_view suffix : {".exe"sv, ".com"sv, ".cmd"sv, ".bat"sv}) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            return name.substr(0, name.size() - suffix.size());
        }
    }
    return name;
}

constexpr List kMcpShells = {"sh",         "zsh",  "ksh",  "csh",  "cmd",     "bash",
                             "dash",       "tcsh", "fish", "pwsh", "wscript", "cscript",
                             "powershell", "ash",  "mksh", "yash", "hush"};

// Code given to the first program of a line, in spellings only the second look knows.
bool first_program_gets_code(const CommandLine& line) {
    const std::string name = tavrino::agents::comparison_name(line.program);
    const std::string_view program = bare(name);
    const std::vector<std::string>& args = line.args;
    if (program.starts_with("node") || program == "bun" || program == "deno") {
        for (const std::string& arg : args) {
            if (arg == "-p" || arg.starts_with("--print") ||
                lower(arg).find("data:") != std::string::npos) {
                return true;
            }
        }
    }
    if ((program.starts_with("python") || program.starts_with("pypy")) && !args.empty() &&
        (args[0] == "-mtimeit" || (args[0] == "-m" && args.size() > 1 && args[1] == "timeit"))) {
        return true;
    }
    if (program == "git" && args.size() > 1 && args[0] == "-c" &&
        lower(args[1]).starts_with("alias.")) {
        return true;
    }
    if (program == "env" && !args.empty() &&
        (args[0].starts_with("-S") || args[0] == "--split-string" ||
         args[0].starts_with("--split-string="))) {
        return true;
    }
    if (program == "awk" && !args.empty() && !args[0].starts_with('-')) return true;
    return false;
}

[[noreturn]] void violated(const char* what, std::string_view in) {
    std::fprintf(stderr, "safety_fuzz: %s\n  input (%zu bytes): %.*s\n", what, in.size(),
                 static_cast<int>(in.size()), in.data());
    std::abort();  // libFuzzer saves the input as a crash artifact
}

void check_command_line(std::string_view in) {
    const SafetyVerdict verdict = tavrino::agents::shell_command_verdict(in);
    if (!verdict.ok) {
        if (verdict.message.empty()) violated("refused without a reason", in);
        return;
    }
    if (contains_one_of(tavrino::trim_white_space(in), kShellMetacharacters)) {
        violated("accepted a line with a shell metacharacter", in);
    }
    if (verdict.line.program.empty()) violated("accepted an empty program", in);
    for (const std::string& arg : verdict.line.args) {
        if (arg.empty()) violated("accepted an empty argument", in);
    }
    if (first_program_gets_code(verdict.line)) violated("accepted code for the first program", in);
    const CommandLine target = tavrino::agents::unwrap_wrappers(verdict.line);
    const int kind = interpreter_kind(tavrino::agents::comparison_name(target.program));
    if (kind == 0) return;
    for (const std::string& arg : target.args) {
        if (inline_code(arg, kind)) violated("accepted inline code for an interpreter", in);
    }
}

void check_mcp_entry(std::string_view in, const std::string& server, const std::string& command,
                     const std::vector<std::string>& args) {
    const SafetyVerdict verdict =
        tavrino::agents::mcp_server_command_verdict(server, command, args);
    if (!verdict.ok) {
        if (verdict.message.empty()) violated("MCP entry refused without a reason", in);
        return;
    }
    const std::string_view trimmed = tavrino::trim_white_space(command);
    if (trimmed.empty()) violated("accepted an empty MCP command", in);
    if (contains_one_of(trimmed, kShellMetacharacters) ||
        contains_one_of(trimmed, kExtraMetacharacters)) {
        violated("accepted an MCP command with a metacharacter", in);
    }
    for (const std::string& arg : args) {
        if (contains_one_of(arg, kShellMetacharacters) ||
            contains_one_of(arg, kExtraMetacharacters)) {
            violated("accepted an MCP argument with a metacharacter", in);
        }
    }
    const std::string name = tavrino::agents::comparison_name(verdict.line.program);
    if (is_one_of(name, {"sh", "zsh", "ksh", "csh", "cmd", "bash", "dash", "tcsh", "fish", "pwsh",
                         "cmd.exe", "wscript", "cscript", "powershell", "su", "sudo", "doas",
                         "pkexec"})) {
        violated("accepted an MCP entry that starts a shell or escalates privileges", in);
    }
    if (is_one_of(bare(name), kMcpShells)) violated("accepted an MCP entry named as a shell", in);
    // busybox sh, timeout 5 bash, env zsh: the program started right behind is a shell.
    const std::vector<std::string>& all = verdict.line.args;
    if (is_one_of(bare(name), {"busybox", "env", "nohup", "setsid"}) && !all.empty() &&
        is_one_of(bare(tavrino::agents::comparison_name(all[0])), kMcpShells)) {
        violated("accepted an MCP entry that starts a shell behind another program", in);
    }
    if (bare(name) == "timeout" && all.size() > 1 && !all[0].starts_with('-') &&
        is_one_of(bare(tavrino::agents::comparison_name(all[1])), kMcpShells)) {
        violated("accepted an MCP entry that starts a shell behind timeout", in);
    }
    if (is_one_of(name, {"bun", "php", "lua", "deno", "ruby", "perl"}) ||
        starts_with_one_of(name, {"node", "python"})) {
        for (const std::string& arg : verdict.line.args) {
            if (mcp_inline_code(arg)) violated("accepted inline code in an MCP entry", in);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    check_command_line(in);

    // The same bytes, read as an MCP entry: server name, command, then arguments.
    FuzzedDataProvider provider(data, size);
    const std::string server = provider.ConsumeRandomLengthString(32);
    const std::string command = provider.ConsumeRandomLengthString(256);
    std::vector<std::string> args;
    while (provider.remaining_bytes() > 0 && args.size() < 16) {
        args.push_back(provider.ConsumeRandomLengthString(128));
    }
    check_mcp_entry(in, server, command, args);
    return 0;
}
