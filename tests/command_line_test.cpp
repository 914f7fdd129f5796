// The Windows command line, environment block and npm wrapper reading, checked on every
// system: the quoting against a reader that follows the C runtime's splitting rules.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cl = tavrino::platform::command_line;

namespace {

// The C runtime's (and CommandLineToArgvW's) splitting: the program name up to the next
// quote or blank without escapes; then 2n backslashes before a quote give n and the quote
// opens or closes, 2n+1 give n and a literal quote, other backslashes are literal; inside
// quotes "" is a literal quote.
std::vector<std::string> split_like_windows(const std::string& line) {
    // The index i runs once over the line and is shared by every loop below, so each branch must
    // move it on or leave the loop. Otherwise the reader would hang.
    std::vector<std::string> out;
    std::size_t i = 0;
    std::string program;
    // Backslashes are plain characters in the program name. "C:\a b\" therefore ends at its second
    // quote and keeps one final backslash, so join must not double a backslash there as it does
    // before the closing quote of an argument.
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') program += line[i++];
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
    }
    // Pushed even when empty, so the result has at least one element, and an empty line gives {""}
    // rather than {}.
    out.push_back(program);
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Tested after the blanks are skipped, so trailing blanks add no empty argument.
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size()) {
            const char c = line[i];
            if (c == '\\') {
                std::size_t n = 0;
                // The whole run is counted before anything is appended, because its meaning
                // depends on the character that follows it.
                while (i < line.size() && line[i] == '\\') {
                    ++n;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    // With an odd count the quote is used up here as a literal. With an even count
                    // it stays in place, and the next turn treats it as an opening or closing
                    // quote. Three backslashes and a quote give one backslash and a literal quote;
                    // two give one backslash and a quote that toggles.
                    if (n % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
                continue;
            }
            if (c == '"') {
                // The pair counts as a literal only while quoted is true, and the argument stays
                // quoted after it. Outside quotes the same two characters open and close, which is
                // how an empty argument is written.
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            // Blanks inside quotes fall through and are kept. A newline is not a separator here,
            // so it belongs to the argument with or without quotes.
            if (!quoted && (c == ' ' || c == '\t')) break;
            arg += c;
            ++i;
        }
        // No check for empty text: a bare pair of quotes must count as an argument.
        out.push_back(arg);
    }
    return out;
}

// The output of join is read back instead of being compared with fixed text, so any quoting that
// splits into the same arguments passes.
TEST(CommandLine, ArgumentsComeBackAsGiven) {
    const std::vector<std::string> cases = {
        "",
        "plain",
        "two words",
        "tab\there",
        "new\nline",
        "\"",
        "\"\"",
        "a\"b",
        "\\",
        "\\\\",
        "trail\\",
        "trail\\\\",
        "C:\\Program Files\\",
        "a\\\"b",
        "a\\\\\"b",
        "\\\"",
        "end\\\"",
        "& | % ^ < > !",
        "%PATH%",
        "\"quoted arg\"",
        " lead",
        "trail ",
        "  ",
        "a\\b\\c",
        "a\\\\b c",
        "a\" & calc",
        "ação çé",
        "\\\\server\\share\\",
    };
    for (const std::string& arg : cases) {
        // The argument stands between a program path with a blank and a plain x, so a quoting
        // mistake that swallows or splits a neighbour changes the vector too.
        const std::vector<std::string> argv = {"C:\\Program Files\\nodejs\\node.exe", arg, "x"};
        const auto line = cl::join(argv);
        ASSERT_TRUE(line.has_value()) << arg;
        EXPECT_EQ(split_like_windows(*line), argv) << "argument [" << arg << "] as " << *line;
    }
}

// Covers what a single argument can't show: a program alone, two empty arguments in a row, several
// escaped arguments side by side, and a quoted program name that ends in a backslash.
TEST(CommandLine, WholeVectorsComeBackAsGiven) {
    const std::vector<std::vector<std::string>> cases = {
        {"git"},
        {"git", "", ""},
        {"C:\\tools\\git.exe", "log", "--format=%H %s", "--", "dir with space\\"},
        {"prog", "\\\\\\\"", "\"\\", "a b\\\\"},
        {"C:\\a b\\", "x"},
    };
    for (const auto& argv : cases) {
        const auto line = cl::join(argv);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(split_like_windows(*line), argv) << *line;
    }
}

TEST(CommandLine, RefusesWhatNoCommandLineCanCarry) {
    // An empty vector has no program name, a quote inside the program name has no escape, and a
    // NUL would end the line early. The length 8 counts 3 + 1 + 4 characters; without it the
    // string would stop at "nul" and be a valid argument.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"pro\"gram", "x"},
        {"prog", std::string("nul\0byte", 8)},
    };
    for (const auto& argv : cases) EXPECT_FALSE(cl::join(argv).has_value());
}

TEST(Environment, EditsIgnoreCaseAndSortOnWindows) {
    // The entry "=C:=C:\work" has the name "=C:", so the separator is the first equals sign after
    // the first character. It sorts ahead of the letters.
    const std::vector<std::string> ours = {"Path=C:\\Windows", "=C:=C:\\work", "TEMP=C:\\t",
                                           "keep=1",           "SECRET=x",     "zeta=z"};
    struct Case {
        std::map<std::string, std::string> set;
        std::vector<std::string> remove;
        std::vector<std::string> expected;
    };
    // In order: no edits still sorts; setting PATH replaces Path and brings its own spelling; a
    // name both set and removed, New and NEW, ends up removed; of A and a, the first in map order
    // wins, giving A=1; names that are empty or contain an equals sign are dropped.
    const std::vector<Case> cases = {
        {{},
         {},
         {"=C:=C:\\work", "keep=1", "Path=C:\\Windows", "SECRET=x", "TEMP=C:\\t", "zeta=z"}},
        {{{"PATH", "D:\\bin"}},
         {"secret"},
         {"=C:=C:\\work", "keep=1", "PATH=D:\\bin", "TEMP=C:\\t", "zeta=z"}},
        {{{"New", "n"}, {"temp", "u"}},
         {"NEW", "Zeta"},
         {"=C:=C:\\work", "keep=1", "Path=C:\\Windows", "SECRET=x", "temp=u"}},
        {{{"A", "1"}, {"a", "2"}},
         {},
         {"=C:=C:\\work", "A=1", "keep=1", "Path=C:\\Windows", "SECRET=x", "TEMP=C:\\t", "zeta=z"}},
        {{{"bad=name", "1"}, {"", "2"}},
         {},
         {"=C:=C:\\work", "keep=1", "Path=C:\\Windows", "SECRET=x", "TEMP=C:\\t", "zeta=z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cl::edit_environment(ours, c.set, c.remove, true), c.expected);
}

TEST(Environment, EditsKeepCaseAndOrderOnPosix) {
    const std::vector<std::string> ours = {"PATH=/bin", "path=lower", "HOME=/h"};
    // Only the exact name path is removed. Path matches neither PATH nor path, so it is a new
    // variable, added after the entries that keep their order.
    EXPECT_EQ(cl::edit_environment(ours, {{"Path", "x"}}, {"path"}, false),
              (std::vector<std::string>{"PATH=/bin", "HOME=/h", "Path=x"}));
}

TEST(Environment, LooksUpAndSplitsLists) {
    const std::vector<std::string> entries = {"=C:=C:\\", "Path=C:\\a;\"C:\\b;c\";;C:\\d",
                                              "PATHEXT=.COM;.EXE"};
    // The value comes back raw, with its quotes and empty items; interpreting them is left to
    // split_list.
    EXPECT_EQ(cl::find_variable(entries, "PATH", true), "C:\\a;\"C:\\b;c\";;C:\\d");
    EXPECT_EQ(cl::find_variable(entries, "PATH", false), std::nullopt);
    EXPECT_EQ(cl::find_variable(entries, "=C:", true), "C:\\");
    // The semicolon inside quotes does not split, the quotes themselves are dropped, and the empty
    // item between the two semicolons is skipped.
    EXPECT_EQ(cl::split_list(*cl::find_variable(entries, "path", true), ';'),
              (std::vector<std::string>{"C:\\a", "C:\\b;c", "C:\\d"}));
}

// npm's wrappers as cmd-shim writes them (newer and older layouts), a native program's,
// one with interpreter arguments, and batch files that are no wrappers.
TEST(CmdShim, ReadsWrappersAndRefusesOtherBatchFiles) {
    // Takes the place of both %~dp0 and %dp0% in the results. It has no trailing backslash, since
    // the wrappers write their own after the variable.
    const std::string folder = "C:\\Users\\u\\AppData\\Roaming\\npm";
    // The program is reached through %_prog%, which the two branches set differently. The expected
    // result keeps both values: node, and the node.exe next to the wrapper.
    const std::string modern =
        "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\n"
        "CALL :find_dp0\r\n\r\nIF EXIST \"%dp0%\\node.exe\" (\r\n  SET "
        "\"_prog=%dp0%\\node.exe\"\r\n) ELSE (\r\n"
        "  SET \"_prog=node\"\r\n  SET PATHEXT=%PATHEXT:;.JS;=;%\r\n)\r\n\r\n"
        "endLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  "
        "\"%dp0%\\node_modules\\@anthropic-ai\\claude-code\\cli.js\" %*\r\n";
    // Plain newlines, no variable, and the launch written twice, once per branch. Both must fold
    // into one command.
    const std::string legacy =
        "@IF EXIST \"%~dp0\\node.exe\" (\n  \"%~dp0\\node.exe\"  "
        "\"%~dp0\\node_modules\\npm\\bin\\npm-cli.js\" %*\n"
        ") ELSE (\n  @SETLOCAL\n  @SET PATHEXT=%PATHEXT:;.JS;=;%\n  node  "
        "\"%~dp0\\node_modules\\npm\\bin\\npm-cli.js\" %*\n)\n";
    const std::string native =
        "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\n"
        "CALL :find_dp0\r\n\"%dp0%\\node_modules\\tool\\bin\\tool.exe\"   %*\r\n";
    // The flag stays ahead of the script, the blank in the quoted path does not split it, and the
    // .. is kept instead of being resolved.
    const std::string with_flags =
        "@ECHO off\r\nSETLOCAL\r\nCALL :find_dp0\r\nIF EXIST \"%dp0%\\node.exe\" (\r\n  SET "
        "\"_prog=%dp0%\\node.exe\"\r\n"
        ") ELSE (\r\n  SET \"_prog=node\"\r\n)\r\nendLocal & goto #_undefined_# 2>NUL || title "
        "%COMSPEC% & "
        "\"%_prog%\" --no-warnings \"%dp0%\\..\\lib\\x y.js\" %*\r\n";
    // The script path comes from a SET variable. The later value from the FOR loop depends on
    // running another program, so the expected path is the one of the first SET.
    const std::string npm_cmd =
        ":: Created by npm, please don't edit manually.\r\n@ECHO OFF\r\n\r\nSETLOCAL\r\n\r\n"
        "SET \"NODE_EXE=%~dp0\\node.exe\"\r\nIF NOT EXIST \"%NODE_EXE%\" (\r\n  SET "
        "\"NODE_EXE=node\"\r\n)\r\n\r\n"
        "SET \"NPM_PREFIX_JS=%~dp0\\node_modules\\npm\\bin\\npm-prefix.js\"\r\n"
        "SET \"NPM_CLI_JS=%~dp0\\node_modules\\npm\\bin\\npm-cli.js\"\r\n"
        "FOR /F \"delims=\" %%F IN ('CALL \"%NODE_EXE%\" \"%NPM_PREFIX_JS%\"') DO (\r\n"
        "  SET \"NPM_PREFIX_NPM_CLI_JS=%%F\\node_modules\\npm\\bin\\npm-cli.js\"\r\n)\r\n"
        "IF EXIST \"%NPM_PREFIX_NPM_CLI_JS%\" (\r\n  SET "
        "\"NPM_CLI_JS=%NPM_PREFIX_NPM_CLI_JS%\"\r\n)\r\n\r\n"
        "\"%NODE_EXE%\" \"%NPM_CLI_JS%\" %*\r\n";
    struct Case {
        std::string text;
        std::optional<cl::ShimCommand> expected;
    };
    // A refusal is nullopt, never a partial command. Extra commands before the launch, pipes,
    // redirections, unclosed quotes and variables the text does not set, such as %APPDATA% and
    // %Y%, all refuse the file, even where its last line alone would be accepted.
    const std::vector<Case> cases = {
        {modern, cl::ShimCommand{"node",
                                 folder + "\\node.exe",
                                 {folder + "\\node_modules\\@anthropic-ai\\claude-code\\cli.js"}}},
        {legacy,
         cl::ShimCommand{
             "node", folder + "\\node.exe", {folder + "\\node_modules\\npm\\bin\\npm-cli.js"}}},
        {native, cl::ShimCommand{folder + "\\node_modules\\tool\\bin\\tool.exe", "", {}}},
        {with_flags,
         cl::ShimCommand{
             "node", folder + "\\node.exe", {"--no-warnings", folder + "\\..\\lib\\x y.js"}}},
        {"@echo off\r\ndel /q C:\\x\r\nnode \"%~dp0\\a.js\" %*\r\n", std::nullopt},
        {"@echo off\r\nnode \"%~dp0\\a.js\" %* | more\r\n", std::nullopt},
        {"@echo off\r\nnode \"%~dp0\\a.js\" %* > out.txt\r\n", std::nullopt},
        {"@echo off\r\nnode \"%APPDATA%\\a.js\" %*\r\n", std::nullopt},
        {"@echo off\r\nnode \"%~dp0\\a.js %*\r\n", std::nullopt},
        {"@echo off\r\necho hello\r\n", std::nullopt},
        {"@echo off\r\necho %*\r\n", std::nullopt},
        {"@echo off\r\nnode \"%~dp0\\a.js\" %*\r\n", std::nullopt},
        {"@echo off\r\n\"%~dp0\\bin\\tool.exe\" %*\r\n",
         cl::ShimCommand{folder + "\\bin\\tool.exe", "", {}}},
        {"@echo off\r\ncalc & node \"%~dp0\\a.js\" %*\r\n", std::nullopt},
        {npm_cmd,
         cl::ShimCommand{
             "node", folder + "\\node.exe", {folder + "\\node_modules\\npm\\bin\\npm-cli.js"}}},
        {"@echo off\r\nSET \"X=%~dp0\\a.js\"\r\nnode \"%X%\" \"%Y%\" %*\r\n", std::nullopt},
        {"@echo off\r\nremote.exe x\r\n\"%~dp0\\bin\\tool.exe\" %*\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cl::parse_cmd_shim(c.text, folder), c.expected) << c.text;
}

}  // namespace
