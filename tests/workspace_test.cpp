// The path guard and the file commands, on real directories, files and links.
#include <gtest/gtest.h>

#include <stdio.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "commands/workspace/path_guard.h"
#include "platform/final_path.h"
#include "platform/path_rules.h"
#include "platform/path_text.h"
#include "lib/json_text.h"
#ifdef _WIN32
#include "platform/win_support.h"
#endif
#include "support/command_call.h"
#include "support/links.h"
#include "support/platform_only.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace tavrino::workspace {
namespace {
namespace fs = std::filesystem;

// Ends with an open quote, so an expected text is built as this prefix, the protected directory
// and a closing quote, for instance `kSystemDir + "/etc'"`.
const std::string kSystemDir = "Acesso negado: diretório de sistema protegido '";
const std::string kSensitive = "Acesso negado: arquivos sensíveis de credenciais, chaves ou shell protegidos";
const std::string kReserved = "Acesso negado: nome de arquivo reservado do sistema";
const std::string kNul = "Caminho inválido: contém byte nulo";
const std::string kSystemRoot = "Acesso negado: raiz do sistema não permitida como workspace";

// Makes the missing parent folders first, so a test can name a deep path in one call. The stream
// is a temporary that closes at the end of its statement, so the bytes are in the file before the
// next command reads it. An existing file is cut to the new text, and a link is written through to
// its target.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A path's name as the commands take and give it.
std::string text(const fs::path& p) { return platform::path_bytes(p); }

// A directory of the system, which the guard protects, and a file in it.
#ifdef _WIN32
const std::string kSystemDirectory = platform::protected_directories().front();
// Built from the constant above it. Both are initialised at start-up in the order they stand in
// this file, so they must keep that order, and the list of protected directories must not be empty
// for `front()` to be valid.
const std::string kSystemFile = kSystemDirectory + "\\win.ini";
#else
const std::string kSystemDirectory = "/etc";
const std::string kSystemFile = "/etc/hostname";
#endif

// The file's bytes. On Windows it is opened the way an editor does (sharing deletion), so
// that a save may replace it while it is read, as on POSIX.
std::string slurp(const fs::path& p) {
#ifdef _WIN32
    const HANDLE file = ::CreateFileW(p.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened gives the same empty string as an empty file, and the POSIX
    // branch does the same. A caller that must tell them apart has to check that the file exists.
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buffer[64 * 1024];
    // The loop ends when a read succeeds with zero bytes, which is the end of the file, or when a
    // read fails; in that case the bytes collected so far are returned.
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    ::CloseHandle(file);
    return out;
#else
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#endif
}

// A workspace with a file, a subdirectory, a link that leaves it, and a home directory.
class Guard : public testing::Test {
protected:
    // The base is made canonical before anything is built on it, because the guard answers with
    // resolved paths. If the temporary directory were itself reached through a link, the expected
    // paths would otherwise differ from the results. `outside` and `home` lie beside `ws`, not in
    // it, so reaching them from the workspace counts as leaving it.
    void SetUp() override {
        base_ = fs::canonical(tmp_.path());
        ws_ = base_ / "ws";
        home_ = base_ / "home";
        write(ws_ / "a.txt", "hello");
        write(ws_ / "sub" / "b.txt", "b");
        write(base_ / "outside" / "secret.txt", "s");
        fs::create_directories(home_ / "proj");
        link_directory(base_ / "outside", ws_ / "link");
        env_.set("HOME", text(home_));
    }

    // Runs before the members are destroyed, so the links are gone while the temporary directory
    // they stand in still exists.
    void TearDown() override { links_.remove_all(); }

    // The target comes first and the new link second, as in the standard library's functions.
    // Going through `links_` is what makes `TearDown` remove the link; one made directly with
    // `fs::create_symlink` is not known to it.
    void link_directory(const fs::path& target, const fs::path& link) {
        links_.directory(target, link);
    }
    void link_file(const fs::path& target, const fs::path& link) { links_.file(target, link); }

    // Declared first, so it is destroyed last, after the links and the environment that refer to
    // paths inside it.
    test::TempDir tmp_;
    fs::path base_, ws_, home_;
    test::ScopedEnv env_;
    test::FixtureLinks links_;
};

// One row of a table shared by the tests of the two resolving functions. `refused` decides how
// `expected` is read: as the whole path when false, or as the first part of the error text when
// true.
struct PathCase {
    const char* name;
    std::string path;
    std::string expected;  // the resolved path, or the start of the refusal
    bool refused;
};

TEST_F(Guard, ValidateWorkspacePath) {
    // An absolute folder that does not exist, in this system's form.
#ifdef _WIN32
    const std::string w = "C:/w";
#else
    const std::string w = "/w";
#endif
    // The NUL case passes the length 8 by hand (six characters, the NUL, then `b`), since a plain
    // literal would end at the NUL and test `/tmp/a`. ` ~/new ` shows that blanks around a
    // workspace path are dropped before `~` is expanded, and that the folder need not exist. The
    // rows named `_is_fine` are near misses, which keep the name rules from growing too wide:
    // `.envrc` passes where `.env.local` does not.
    std::vector<PathCase> cases = {
        {"nul_byte", std::string("/tmp/a\0b", 8), kNul, true},
        {"home_alone", "~", text(home_), false},
        {"home_child", "~/proj", text(home_ / "proj"), false},
        {"home_child_missing", " ~/new ", text(home_ / "new"), false},
        {"ssh", w + "/.ssh/known", kSensitive, true},
        {"aws", w + "/.aws", kSensitive, true},
        {"git_config", w + "/.git/config", kSensitive, true},
        {"git_hooks", w + "/.git/hooks/pre-commit", kSensitive, true},
        // Submodules and linked worktrees have configuration and hooks of their own.
        {"submodule_config", w + "/.git/modules/lib/config", kSensitive, true},
        {"nested_submodule_config", w + "/.git/modules/a/modules/b/config", kSensitive, true},
        {"submodule_hook", w + "/.git/modules/lib/hooks/post-checkout", kSensitive, true},
        {"submodule_hooks_dir", w + "/.git/modules/lib/hooks", kSensitive, true},
        {"worktree_config", w + "/.git/worktrees/t/config.worktree", kSensitive, true},
        {"repo_config_worktree", w + "/.git/config.worktree", kSensitive, true},
        {"git_head_is_fine", w + "/.git/HEAD", w + "/.git/HEAD", false},
        {"src_config_is_fine", w + "/src/config", w + "/src/config", false},
        {"git_credentials", w + "/.git-credentials", kSensitive, true},
        {"pgpass", w + "/.pgpass", kSensitive, true},
        {"gcloud", w + "/.config/gcloud/application_default_credentials.json", kSensitive, true},
        {"azure", w + "/.azure/accessTokens.json", kSensitive, true},
        {"pypirc", w + "/.pypirc", kSensitive, true},
        {"cargo_credentials", w + "/.cargo/credentials.toml", kSensitive, true},
        {"my_cnf", w + "/.my.cnf", kSensitive, true},
        {"credentials_json", w + "/config/credentials.json", kSensitive, true},
        {"client_secret_json", w + "/client_secret.json", kSensitive, true},
        {"credentials_json_lookalike_is_fine", w + "/my-credentials.json", w + "/my-credentials.json", false},
        {"env_dot", w + "/.env.local", kSensitive, true},
        {"env", w + "/.env", kSensitive, true},
        {"pem", w + "/server.pem", kSensitive, true},
        {"key", w + "/tls.key", kSensitive, true},
        {"id_rsa", w + "/id_rsa", kSensitive, true},
        {"bashrc", w + "/.bashrc", kSensitive, true},
        {"relative_sensitive", ".npmrc", kSensitive, true},
        {"envrc_is_fine", w + "/.envrc", w + "/.envrc", false},
        {"key_txt_is_fine", w + "/notes.key.txt", w + "/notes.key.txt", false},
        {"nul_name", w + "/NUL", kReserved, true},
        {"con_txt", w + "/con.txt", kReserved, true},
        {"lpt9_log", w + "/lpt9.log/x", kReserved, true},
        {"aux_mixed_case", w + "/Aux", kReserved, true},
        {"dot_con_is_fine", w + "/.con", w + "/.con", false},
        {"console_is_fine", w + "/console", w + "/console", false},
    };
#ifdef _WIN32
    // The system's folders as the system names them, in any case.
    for (const std::string& directory : platform::protected_directories()) {
        cases.push_back({"system_directory", directory + "\\x", kSystemDir + directory + "'", true});
    }
    // Typed in lower case and with a forward slash, yet the refusal must quote the directory as
    // the system spells it. The lambda takes an unsigned char because `tolower` is undefined for
    // negative values, which a plain char can hold.
    std::string lower = kSystemDirectory;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    cases.push_back({"system_directory_lower_case", lower + "/system32", kSystemDir + kSystemDirectory + "'", true});
#else
    // `/etcetera/x` is refused with the text for `/etc`: on POSIX the protected directories are
    // matched as plain text prefixes, not as whole names. The Windows rules below differ, and let
    // `C:\WindowsApps` through.
    const std::vector<PathCase> system_cases = {
        {"etc", "/etc", kSystemDir + "/etc'", true},
        {"etc_child", "/etc/hosts", kSystemDir + "/etc'", true},
        {"etcetera", "/etcetera/x", kSystemDir + "/etc'", true},
        {"proc", "/proc/self", kSystemDir + "/proc'", true},
        {"sys", "/sys", kSystemDir + "/sys'", true},
        {"dev", "/dev/null", kSystemDir + "/dev'", true},
        {"var_root", "/var/root/x", kSystemDir + "/var/root'", true},
        {"system", "/System/Library", kSystemDir + "/System'", true},
        {"library", "/Library/x", kSystemDir + "/Library'", true},
        {"private_etc", "/private/etc/x", kSystemDir + "/private/etc'", true},
    };
    cases.insert(cases.end(), system_cases.begin(), system_cases.end());
#endif
    for (const PathCase& c : cases) {
        auto result = validate_workspace_path(c.path);
        if (c.refused) {
            ASSERT_FALSE(result.has_value()) << c.name;
            // `rfind(x, 0)` can match at position 0 alone, so a result of 0 means that the message
            // starts with `x`. The rest of the message is left free.
            EXPECT_EQ(result.error().rfind(c.expected, 0), 0u) << c.name << ": " << result.error();
        } else {
            // The text after `<<` is evaluated just when the assertion fails, so `error()` is not
            // called on a result that holds a path. The assertion also leaves the test at once,
            // before the next line could read a missing value.
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
            EXPECT_EQ(text(*result), c.expected) << c.name;
        }
    }
}

TEST_F(Guard, ValidateResolvesLinksBeforeChecking) {
    // A harmless-looking name that is really a link to a protected directory.
    link_directory(platform::path_from_bytes(kSystemDirectory), ws_ / "config-dir");
    // The link's own path breaks no rule, so the refusal can come just from checking the path
    // after it is resolved. The message names the target and not the link.
    auto result = validate_workspace_path(text(ws_ / "config-dir"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kSystemDir + kSystemDirectory + "'");
}

TEST_F(Guard, ResolveInWorkspace) {
    const std::string outside = kOutsideWorkspace;
    const std::string ws = text(ws_);
    // The NUL case counts 14 bytes: five for `a.txt`, the NUL, and eight for the climb after it.
    // `ws-evil` begins with the text of `ws`, so a comparison of strings without a name boundary
    // would accept it. `new/../../outside/x` goes from the missing `new` back to `ws` and then to
    // its parent, so `..` has to be worked out for folders that do not exist too. `.env` and
    // `con.txt` lie inside the root and are still refused for their names.
    std::vector<PathCase> cases = {
        {"relative_file", "a.txt", text(ws_ / "a.txt"), false},
        {"relative_with_dotdot_inside", "sub/../a.txt", text(ws_ / "a.txt"), false},
        {"root_itself", ".", ws, false},
        {"absolute_inside", text(ws_ / "sub" / "b.txt"), text(ws_ / "sub" / "b.txt"), false},
        {"missing_under_missing", "new/dir/c.txt", text(ws_ / "new" / "dir" / "c.txt"), false},
        {"dotdot_escape", "../outside/secret.txt", outside, true},
        {"absolute_outside", text(base_ / "outside" / "secret.txt"), outside, true},
        {"sibling_with_same_prefix", text(base_ / "ws-evil" / "x"), outside, true},
        {"link_leaving_root", "link/secret.txt", outside, true},
        {"missing_then_dotdot", "new/../../outside/x", outside, true},
        {"sensitive_inside", ".env", kSensitive, true},
        {"reserved_inside", "sub/con.txt", kReserved, true},
        {"nul_byte", std::string("a.txt\0/../../x", 14), kNul, true},
        {"home_relative", "~/proj", outside, true},
        // A name that ends in white space keeps it: trimmed, "..\n" would climb out.
        {"name_ending_in_newline", "..\n\n/", text(ws_ / "..\n\n"), false},
        {"not_utf8", "caf\xE9.txt", "Caminho inválido: nome de arquivo não está em UTF-8", true},
    };
#ifndef _WIN32
    // A backslash is part of a name here: the link below a missing "\\" directory is not
    // the workspace's "link", and a name ending in one keeps it. (On Windows it separates.)
    cases.push_back({"backslash_directory_before_link", "\\/link/secret.txt",
                     text(ws_ / "\\" / "link" / "secret.txt"), false});
    // The name here is `x\`, followed by a separator. If the backslash were dropped or read as a
    // separator, the result would be a path under `x` and not under `x\`.
    cases.push_back({"name_ending_in_backslash", "x\\/link", text(ws_ / "x\\" / "link"), false});
#endif
    for (const PathCase& c : cases) {
        auto result = resolve_in_workspace(c.path, ws);
        if (c.refused) {
            ASSERT_FALSE(result.has_value()) << c.name << " resolved to " << *result;
            EXPECT_EQ(result.error().rfind(c.expected, 0), 0u) << c.name << ": " << result.error();
        } else {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
            EXPECT_EQ(*result, c.expected) << c.name;
        }
    }
}

TEST_F(Guard, RootsThatAreNotWorkspaces) {
    // The path asked for does not matter here: the root of the file system is refused as a
    // workspace before anything below it is considered.
    EXPECT_EQ(resolve_in_workspace("etc", text(base_.root_path())).error(), kSystemRoot);
    EXPECT_EQ(resolve_in_workspace("x", text(base_ / "missing")).error().rfind("Diretório raiz inválido '", 0), 0u);
    // The root is expanded too, so `~/proj` works as a workspace. `a.txt` does not exist there,
    // and resolving it succeeds all the same.
    EXPECT_EQ(resolve_in_workspace("a.txt", "~/proj").value(), text(home_ / "proj" / "a.txt"));
    // A root that is absent, blank or `.` names no workspace. Each must be refused and not
    // replaced by the process's current directory, which would open whatever folder the program
    // was started in.
    for (const std::optional<std::string>& root : {std::optional<std::string>(), std::optional<std::string>("  "),
                                                    std::optional<std::string>(".")}) {
        EXPECT_EQ(resolve_file_argument("a.txt", root).error(), kOutsideWorkspace);
    }
}

// ---- File commands ------------------------------------------------------------------------

class Files : public Guard {
protected:
    // Runs a command by name with JSON arguments, as the caller of the program would. The calls of
    // one test share `ctx_`, so state kept in the context lasts from one call to the next, but not
    // into another test.
    Result<json> call(const std::string& name, json args) { return test::call_command(ctx_, name, args); }
    AppContext ctx_;
};

TEST_F(Files, ReadDirHonoursDepthSkipsNoiseAndDoesNotFollowLinks) {
    // Each skipped directory is given a child, so it would show up in the listing with content of
    // its own if the filter missed it.
    for (const char* skipped : {".git", "dist", ".dist", "target", "node_modules", ".tavrino-backup",
                                ".tavrino-worktrees"}) {
        fs::create_directories(ws_ / skipped / "inner");
    }
    // Eleven directories below `ws` and two more names than the default depth reaches, so the walk
    // further down ends at the limit and not at the end of the tree.
    write(ws_ / "sub" / "deep" / "d1" / "d2" / "d3" / "d4" / "d5" / "d6" / "d7" / "d8" / "d9" / "d10" / "f", "");

    // Gathers the names into a set, so the comparison does not depend on the order in which
    // entries are listed.
    auto names = [](const json& entries) {
        std::set<std::string> out;
        for (const json& e : entries) out.insert(e["name"].get<std::string>());
        return out;
    };
    auto one_level = call("read_dir", {{"path", "."}, {"root", text(ws_)}, {"depth", 1}});
    ASSERT_TRUE(one_level.has_value()) << one_level.error();
    EXPECT_EQ(names(*one_level), (std::set<std::string>{"a.txt", "sub", "link"}));
    for (const json& e : *one_level) {
        EXPECT_TRUE(e["children"].is_null());
        // `link` points to a directory but must be reported as not being one. That keeps a reader
        // of the tree from descending through it and out of the workspace.
        EXPECT_EQ(e["is_dir"], e["name"] == "sub") << e.dump();
        EXPECT_EQ(e["path"], text(ws_ / e["name"].get<std::string>()));
    }
    // A depth of 0 is treated as 1, so the caller still gets the top level and not an empty list.
    EXPECT_EQ(*call("read_dir", {{"path", "."}, {"root", text(ws_)}, {"depth", 0}}), *one_level);

    // Default depth is ten levels: ws(0)/sub(1)/deep(2)/d1(3)/.../d7(9) listed, d7's children null.
    auto full = call("read_dir", {{"path", text(ws_)}, {"root", text(ws_)}});
    ASSERT_TRUE(full.has_value());
    json level = *full;
    int depth = 0;
    while (true) {
        // Goes down through the first directory of each level. `sub` is the one candidate at the
        // top, since the link is not reported as a directory and the noise is skipped. The walk
        // enters `sub`, `deep` and `d1` to `d7`, which makes nine steps, and stops at `d8`, whose
        // children are null. With the listing of `ws` itself that is ten levels.
        auto dir = std::find_if(level.begin(), level.end(), [](const json& e) { return e["is_dir"] == true; });
        if (dir == level.end() || (*dir)["children"].is_null()) break;
        level = (*dir)["children"];
        ++depth;
    }
    EXPECT_EQ(depth, 9);
    EXPECT_EQ(call("read_dir", {{"path", "."}, {"root", text(base_.root_path())}}).error(), kSystemRoot);
}

TEST_F(Files, ReadFileTextOnly) {
    write(ws_ / "empty.txt", "");
    // The length is given because the header holds NUL bytes; without it the literal would end at
    // the first one, after eight of the 16 bytes.
    write(ws_ / "image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // In UTF-8 the byte E1 opens a sequence of three bytes. Here nothing follows it, so the file
    // is invalid although it has no NUL and looks like text in a one-byte encoding.
    write(ws_ / "latin1.txt", "ol\xe1");
    EXPECT_EQ(*call("read_file", {{"path", "a.txt"}, {"root", text(ws_)}}), "hello");
    // An empty file is valid text and gives an empty string, not an error.
    EXPECT_EQ(*call("read_file", {{"path", "empty.txt"}, {"root", text(ws_)}}), "");
    for (const char* binary : {"image.png", "latin1.txt"}) {
        EXPECT_EQ(call("read_file", {{"path", binary}, {"root", text(ws_)}}).error(),
                  "Não é possível ler o arquivo: contém dados binários ou codificação UTF-8 inválida");
    }
    EXPECT_EQ(call("read_file", {{"path", "nope.txt"}, {"root", text(ws_)}}).error(),
              "No such file or directory");
    EXPECT_EQ(call("read_file", {{"path", "../outside/secret.txt"}, {"root", text(ws_)}}).error(),
              kOutsideWorkspace);
    // Without a root, or with `.`, even a harmless relative name is refused with the same text as
    // a path that leaves the workspace.
    EXPECT_EQ(call("read_file", {{"path", "a.txt"}}).error(), kOutsideWorkspace);
    EXPECT_EQ(call("read_file", {{"path", "a.txt"}, {"root", "."}}).error(), kOutsideWorkspace);
}

TEST_F(Files, CredentialFilesUnderAHomeRootAreRefused) {
    // With the home directory itself as the root, the credential stores people keep there.
    for (const char* name : {".git-credentials", ".pgpass", ".config/gcloud/credentials.db",
                             ".config/rclone/rclone.conf", ".azure/msal_token_cache.json"}) {
        // The file is really there, so the refusal cannot be mistaken for a file that was not
        // found. It must come from the name, because the path lies inside the root.
        write(home_ / name, "secret");
        auto read = call("read_file", {{"path", name}, {"root", "~"}});
        ASSERT_FALSE(read.has_value()) << name;
        EXPECT_EQ(read.error(), kSensitive) << name;
    }
    // The parent folders exist, so without the guard these writes would succeed. That makes the
    // check that no file appeared meaningful.
    fs::create_directories(ws_ / ".git" / "modules" / "lib" / "hooks");
    fs::create_directories(ws_ / ".git" / "worktrees" / "t");
    for (const char* name : {".git/modules/lib/config", ".git/modules/lib/hooks/post-checkout",
                             ".git/worktrees/t/config.worktree"}) {
        auto written = call("write_file", {{"path", name}, {"contents", "x"}, {"root", text(ws_)}});
        ASSERT_FALSE(written.has_value()) << name;
        EXPECT_EQ(written.error(), kSensitive) << name;
        EXPECT_FALSE(fs::exists(ws_ / name)) << name;
    }
}

TEST_F(Files, TheProjectsMcpFileIsNotReadThroughALinkToTheHomeOne) {
    // The home directory's .claude.json holds the user's own servers and tokens.
    write(home_ / ".claude.json", R"({"oauthAccount": "secret"})");
    link_file(home_ / ".claude.json", ws_ / ".claude.json");
    auto read = call("read_mcp_config", {{"folder", text(ws_)}});
    ASSERT_FALSE(read.has_value()) << read->dump();
    EXPECT_EQ(read.error(), kOutsideWorkspace);
    // The link has to go before the next line: `write` opens through links and would overwrite the
    // file in the home directory instead of making one in the project.
    test::remove_link(ws_ / ".claude.json");
    write(ws_ / ".claude.json", R"({"mcpServers": {}})");
    // The command returns the file's text as a string, not as parsed JSON, so the comparison is
    // exact down to the blanks.
    EXPECT_EQ(*call("read_mcp_config", {{"folder", text(ws_)}}), R"({"mcpServers": {}})");
}

TEST_F(Files, ReadFileTakesRegularFilesOnlyAndRefusesHugeOnes) {
#ifndef _WIN32
    // A named pipe with no writer would block the reading thread forever.
    ASSERT_EQ(mkfifo((ws_ / "pipe").c_str(), 0600), 0);
    auto fifo = call("read_file", {{"path", "pipe"}, {"root", text(ws_)}});
    ASSERT_FALSE(fifo.has_value());
    EXPECT_EQ(fifo.error(), "Invalid argument");
#endif
    EXPECT_EQ(call("read_file", {{"path", "sub"}, {"root", text(ws_)}}).error(), "Is a directory");

    // Sparse: large on paper, no disk needed.
    { std::ofstream(ws_ / "huge.log"); }
    // The size is 64 times 1024 times 1024 bytes, which the message gives as 64.0 MiB.
    fs::resize_file(ws_ / "huge.log", 64ull * 1024 * 1024);
    auto huge = call("read_file", {{"path", "huge.log"}, {"root", text(ws_)}});
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), "Arquivo grande demais para abrir: 64.0 MiB (limite de 16 MiB)");
    // Exactly 16 MiB is still accepted, so the limit is inclusive. The file consists of zero
    // bytes, which are valid UTF-8, so this also shows that a NUL alone does not make a file
    // binary for `read_file`.
    fs::resize_file(ws_ / "huge.log", 16ull * 1024 * 1024);
    auto at_limit = call("read_file", {{"path", "huge.log"}, {"root", text(ws_)}});
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
    // Takes a reference to the string inside the JSON value, which avoids copying 16 MiB just to
    // ask for its size.
    EXPECT_EQ(at_limit->get_ref<const std::string&>().size(), 16ull * 1024 * 1024);
}

#ifndef _WIN32
TEST_F(Files, SwappingADirectoryForALinkNeverLeadsOutside) {
    // Another process keeps exchanging a real directory with a link to a folder outside the
    // workspace while files are read and written through it: whichever state the guard sees,
    // the read and the write must never reach the outside.
    const fs::path victim = base_ / "victim";
    // Both folders hold an `f.txt`, so `d/f.txt` leads to a file in either state. The contents
    // differ, which tells a leaked read from a proper one.
    write(victim / "f.txt", "outside-secret");
    fs::create_directories(ws_ / "d");
    write(ws_ / "d" / "f.txt", "inside");
    fs::create_directory_symlink(victim, ws_ / "swap");
    std::atomic<bool> stop{false};
    // The exchange swaps the two names in one step, so `d` does not go missing in between: it is
    // either the real directory or the link. Checking the path first and opening it by name
    // afterwards would leave a gap in which this thread can change what the name means.
    std::thread swapper([&] {
        while (!stop) {
            (void)renameat2(AT_FDCWD, (ws_ / "d").c_str(), AT_FDCWD, (ws_ / "swap").c_str(),
                            RENAME_EXCHANGE);
        }
    });
    // Just a successful read of the outside text counts. Refusals and errors are expected whenever
    // `d` is the link, so neither the reads nor the writes are asserted on their own.
    int leaked_reads = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        auto read = call("read_file", {{"path", "d/f.txt"}, {"root", text(ws_)}});
        if (read && *read == "outside-secret") ++leaked_reads;
        (void)call("write_file", {{"path", "d/f.txt"}, {"contents", "written-" + std::to_string(i)},
                                  {"root", text(ws_)}});
    }
    stop = true;
    // The thread has to be joined before the checks and before `stop` goes out of scope, because
    // it reads that variable by reference. Destroying a thread that is still joinable would end
    // the program.
    swapper.join();
    EXPECT_EQ(leaked_reads, 0);
    EXPECT_EQ(slurp(victim / "f.txt"), "outside-secret");
    // Looks for additional files as well as changed content: a temporary file made in the outside
    // folder would be a write there even if it was never renamed over `f.txt`.
    for (const auto& entry : fs::directory_iterator(victim)) {
        EXPECT_EQ(entry.path().filename(), "f.txt") << "written outside: " << entry.path();
    }
}
#else
TAVRINO_POSIX_ONLY_TEST_F(Files, SwappingADirectoryForALinkNeverLeadsOutside,
                          "needs Linux's renameat2 exchange")
#endif

TEST_F(Files, DirectoryEntriesKeepTheirDocumentedKeyOrder) {
    auto entries = call("read_dir", {{"path", "."}, {"root", text(ws_)}, {"depth", 1}});
    ASSERT_TRUE(entries.has_value());
    ASSERT_FALSE(entries->empty());
    // This local hides the function `text` for the rest of the test, so paths have to be converted
    // before this line. The order is checked on the serialised form, since comparing JSON objects
    // would not reveal it.
    const std::string text = to_json_text((*entries)[0]);
    EXPECT_EQ(text.rfind("{\"name\":", 0), 0u) << text;
    EXPECT_LT(text.find("\"path\""), text.find("\"is_dir\"")) << text;
    EXPECT_LT(text.find("\"is_dir\""), text.find("\"children\"")) << text;
}

TEST_F(Files, WriteFileIsAtomicAndLeavesNoTemporaryFiles) {
    ASSERT_TRUE(call("write_file", {{"path", "new.txt"}, {"contents", "fresh"}, {"root", text(ws_)}}));
    EXPECT_EQ(slurp(ws_ / "new.txt"), "fresh");

    // Saving does not create missing folders, unlike the `write` helper of these tests. A mistyped
    // folder gives an error and no new tree.
    auto missing = call("write_file", {{"path", "nodir/x.txt"}, {"contents", "x"}, {"root", text(ws_)}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");

    // Saved over, again and again.
    write(ws_ / "over.txt", "old");
    // The last text is empty and so shorter than the one before it, which shows that no bytes of
    // the earlier content stay behind.
    for (const char* contents : {"new", "newer", ""}) {
        ASSERT_TRUE(call("write_file", {{"path", "over.txt"}, {"contents", contents}, {"root", text(ws_)}}));
        EXPECT_EQ(slurp(ws_ / "over.txt"), contents);
    }

    // The iterator does not follow links to directories unless asked to, so the walk stays in the
    // workspace and does not enter `link`.
    for (const auto& entry : fs::recursive_directory_iterator(ws_, fs::directory_options::skip_permission_denied)) {
        // Searching backwards from position 0 finds the text just at the start of the name. `npos`
        // therefore means that the name does not begin with `.tmp.`.
        EXPECT_EQ(text(entry.path().filename()).rfind(".tmp.", 0), std::string::npos) << entry.path();
    }
}

TEST_F(Files, AReaderNeverSeesAHalfWrittenFile) {
    if (test::running_under_wine()) {
        // Measured: Wine 8 has no POSIX-semantics rename, and its classic rename refuses
        // to replace a file another handle holds open, even one sharing deletion.
        GTEST_SKIP() << "Wine cannot replace a file that another handle holds open";
    }
    // Each text is one letter repeated over 1 MiB. That is long enough for a reader to catch a
    // write in progress, and any mixture or shortened copy is equal to neither text.
    const std::string old_text(1 << 20, 'A');
    const std::string new_text(1 << 20, 'B');
    write(ws_ / "big.txt", old_text);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done) {
            // A file that is missing or cannot be opened reads as empty and so counts as mixed
            // too. The name must lead to a whole file at every moment, not just avoid torn
            // content.
            const std::string seen = slurp(ws_ / "big.txt");
            if (seen != old_text && seen != new_text) ++mixed;
        }
    });
    for (int i = 0; i < 20; ++i) {
        // The file starts with the letter A, and round 0 saves B, round 1 saves A, and so on. Each
        // save therefore changes the content, and none could pass by doing nothing.
        auto saved = call("write_file", {{"path", "big.txt"}, {"contents", i % 2 ? old_text : new_text},
                                         {"root", text(ws_)}});
        EXPECT_TRUE(saved) << saved.error();
        // Leaves the loop and not the test: an `ASSERT` here would return while `reader` is still
        // running, and destroying a joinable thread ends the program.
        if (!saved) break;
    }
    // Must come before the join, since the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
    for (const auto& entry : fs::directory_iterator(ws_)) {
        EXPECT_EQ(text(entry.path().filename()).rfind(".tmp.", 0), std::string::npos) << entry.path();
    }
}

#ifndef _WIN32
TEST_F(Files, SavingOverAFileKeepsItsPermissions) {
    write(ws_ / "run.sh", "#!/bin/sh\necho old\n");
    // A mode that differs from what a new file would get, such as 0644 under a mask of 022. A save
    // that puts a new file in place without copying the mode would be noticed.
    ASSERT_EQ(::chmod((ws_ / "run.sh").c_str(), 0750), 0);
    ASSERT_TRUE(call("write_file", {{"path", "run.sh"}, {"contents", "#!/bin/sh\necho new\n"}, {"root", text(ws_)}}));
    struct stat info {};
    ASSERT_EQ(::stat((ws_ / "run.sh").c_str(), &info), 0);
    // The mask 07777 drops the bits for the type of file and keeps the permissions with the set-id
    // and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(slurp(ws_ / "run.sh"), "#!/bin/sh\necho new\n");

    // A new file gets the usual permissions; a link inside the workspace is saved through to
    // the file it names, which keeps its own.
    ASSERT_TRUE(call("write_file", {{"path", "new.txt"}, {"contents", "x"}, {"root", text(ws_)}}));
    ASSERT_EQ(::stat((ws_ / "new.txt").c_str(), &info), 0);
    // The mask can be read with this call just by setting it, so it is put back by the next line.
    // It belongs to the whole process, so no other thread should create files in between. With a
    // mask of 022 the expected mode is 0666 without 022, which is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    fs::create_symlink(ws_ / "run.sh", ws_ / "link.sh");
    ASSERT_TRUE(call("write_file", {{"path", "link.sh"}, {"contents", "y"}, {"root", text(ws_)}}));
    // `lstat` looks at the link itself. A save that renamed its new file over `link.sh` would
    // leave a regular file here and keep the old text in `run.sh`.
    ASSERT_EQ(::lstat((ws_ / "link.sh").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat((ws_ / "run.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(slurp(ws_ / "run.sh"), "y");
}
#else
TAVRINO_POSIX_ONLY_TEST_F(Files, SavingOverAFileKeepsItsPermissions, "needs POSIX permission bits")
#endif

TEST_F(Files, StatFileTellsSizeAndChangeOfRegularFilesInside) {
    write(ws_ / "notes.md", "abc");
    auto first = call("stat_file", {{"path", "notes.md"}, {"root", text(ws_)}});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["size"], 3);
    ASSERT_TRUE((*first)["modified_ms"].is_number());
    // Another write shows as another size or time of change.
    write(ws_ / "notes.md", "abcd");
#ifndef _WIN32
    // A time to the nanosecond, which POSIX can set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    // The first entry leaves the time of access as it is and the second sets the time of change.
    // This has to follow the write above, which would set that time anew.
    ASSERT_EQ(::utimensat(AT_FDCWD, (ws_ / "notes.md").c_str(), times, 0), 0);
#endif
    auto second = call("stat_file", {{"path", "notes.md"}, {"root", text(ws_)}});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["size"], 4);
#ifndef _WIN32
    // 1,700,000,000 seconds are 1,700,000,000,000 ms, and 123,456,789 ns add 123.456789 ms. A
    // double of this size has steps of about 0.00024 ms, so the fraction survives closely enough
    // for a comparison that allows a few of the smallest steps.
    EXPECT_DOUBLE_EQ((*second)["modified_ms"].get<double>(), 1'700'000'000'123.456789);
#endif

    // `SetUp` has already made this directory; the call then returns false and raises no error.
    fs::create_directory(ws_ / "sub");
    EXPECT_EQ(call("stat_file", {{"path", "sub"}, {"root", text(ws_)}}).error(), "Is a directory");
    EXPECT_EQ(call("stat_file", {{"path", "nope.md"}, {"root", text(ws_)}}).error(), "No such file or directory");
    EXPECT_FALSE(call("stat_file", {{"path", kSystemFile}, {"root", text(ws_)}}));
    // The same file is refused both by its absolute path and through a link in the workspace. The
    // size and time of an outside file must not be told any more than its content.
    link_file(platform::path_from_bytes(kSystemFile), ws_ / "out.txt");
    EXPECT_FALSE(call("stat_file", {{"path", "out.txt"}, {"root", text(ws_)}}));
}

// ---- Windows path rules, as text (checked on every system) ------------------------------

struct RuleCase {
    std::string path;
    std::string refusal;  // the start of the refusal; empty when the path is accepted
};

// The guard's text checks on a typed path, under the given rules.
Status text_verdict(const std::string& path, const GuardRules& rules) {
    // The form is checked on the text as typed, and a failure returns from here at once. It has to
    // come before the slashes are changed, because this stage tells drive, network and device
    // forms apart.
    TAVRINO_TRY(check_path_form(path, PathOrigin::typed, rules));
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // The span covers the one local string and is used just for the length of this call. No file
    // is touched, which is why the Windows rules can be tested on any system.
    return check_path_texts(std::span<const std::string>(&slashed, 1), rules);
}

void expect_verdicts(const std::vector<RuleCase>& cases, const GuardRules& rules) {
    for (const RuleCase& c : cases) {
        const Status verdict = text_verdict(c.path, rules);
        if (c.refusal.empty()) {
            EXPECT_TRUE(verdict.has_value()) << c.path << ": " << verdict.error();
        } else {
            // An `ASSERT` returns from this helper, not from the test that called it. The first
            // path accepted by mistake therefore ends the table, while a wrong message lets the
            // remaining rows run.
            ASSERT_FALSE(verdict.has_value()) << c.path << " was accepted";
            EXPECT_EQ(verdict.error().rfind(c.refusal, 0), 0u) << c.path << ": " << verdict.error();
        }
    }
}

TEST(WindowsPathRules, FormsNamesAndCaseAsWindowsReadsThem) {
    // The protected directories are written out here and not asked of the system, so the results
    // are the same on each machine.
    const GuardRules windows{.style = platform::PathStyle::windows,
                             .protected_directories = {"C:\\Windows", "C:\\Program Files",
                                                       "C:\\Program Files (x86)", "C:\\ProgramData"}};
    const std::string device = "Acesso negado: caminho de dispositivo não permitido";
    const std::string network = "Acesso negado: caminho de rede não permitido";
    const std::string incomplete = "Caminho inválido: informe o caminho completo";
    const std::string stream = "Caminho inválido: fluxo de dados alternativo";
    const std::string trailing = "Caminho inválido: nome terminado em ponto ou espaço";
    // Some rows also fix the order of the checks. `.env::$DATA` is refused as a stream before its
    // sensitive name counts, and `C:\Windows.\System32` for its trailing dot, which Windows would
    // drop and so reach `C:\Windows`. `C:foo` and `\Windows` depend on a current directory or
    // drive and so are incomplete. `nul .txt` is reserved because the blank before the extension
    // is ignored, and `COM` with a superscript one counts as a port.
    expect_verdicts(
        {
            {"C:\\Users\\me\\proj", ""},
            {"c:/users/me/proj", ""},
            {"D:\\src\\app\\..\\lib", ""},
            {"proj\\sub", ""},
            {"C:\\WindowsApps\\x", ""},  // whole names: not under C:\Windows
            {"C:\\Users\\me\\console", ""},
            {"C:\\Users\\me\\.envrc", ""},
            {"C:\\Windows", kSystemDir + "C:\\Windows'"},
            {"c:/windows/system32/drivers", kSystemDir + "C:\\Windows'"},
            {"C:\\WINDOWS\\", kSystemDir + "C:\\Windows'"},
            {"C:\\Program Files\\Git", kSystemDir + "C:\\Program Files'"},
            {"C:\\Program Files (x86)\\x", kSystemDir + "C:\\Program Files (x86)'"},
            {"c:\\programdata\\Microsoft\\Windows\\Start Menu", kSystemDir + "C:\\ProgramData'"},
            {"C:foo", incomplete},
            {"C:", incomplete},
            {"\\Windows", incomplete},
            {"/Users/me", incomplete},
            {"\\\\server\\share\\proj", network},
            {"//server/share", network},
            {"\\\\localhost\\C$\\Windows", network},
            {"\\\\?\\C:\\Windows", device},
            {"\\\\.\\PhysicalDrive0", device},
            {"//?/c:/x", device},
            {"\\??\\C:\\x", device},
            {"C:\\ws\\notes.txt:hidden", stream},
            {"C:\\ws\\.env::$DATA", stream},
            {"C:\\ws\\secret.txt.", trailing},
            {"C:\\ws\\.git.\\config", trailing},
            {"C:\\ws\\notes ", trailing},
            {"C:\\Windows.\\System32", trailing},
            {"C:\\ws\\.SSH\\known_hosts", kSensitive},
            {"C:\\ws\\.Env", kSensitive},
            {"C:\\ws\\Server.PEM", kSensitive},
            {"C:\\ws\\.GIT\\Hooks\\pre-commit", kSensitive},
            {"C:\\ws\\.git\\modules\\lib\\CONFIG", kSensitive},
            {"C:\\ws\\.\xC5\xBFsh\\id", kSensitive},  // ſ upper-cases to S
            {"C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\x.bat",
             kSensitive},
            {"C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Credentials", kSensitive},
            {"C:\\Users\\me\\AppData\\Roaming\\GitHub CLI\\hosts.yml", kSensitive},
            {"C:\\Users\\me\\Documents\\PowerShell\\Microsoft.PowerShell_profile.ps1", kSensitive},
            {"C:\\ws\\NUL", kReserved},
            {"C:\\ws\\nul .txt", kReserved},
            {"C:\\ws\\COM\xC2\xB9", kReserved},
            {"C:\\ws\\conin$", kReserved},
            {"C:\\ws\\Lpt3.log", kReserved},
            {"C:\\ws\\caf\xE9.txt", "Caminho inválido: nome de arquivo não está em UTF-8"},
        },
        windows);
}

TEST(WindowsPathRules, PosixRulesStayAsTheyWere) {
    const GuardRules posix{.style = platform::PathStyle::posix,
                           .protected_directories = {"/etc", "/proc"}};
    // The same kinds of path as above, mostly with the opposite answer: case counts, and colons,
    // trailing dots and leading double slashes are ordinary. `/w/NUL` is still refused, but
    // `/w/nul .txt` is not. The name that is not UTF-8 passes these text checks, while
    // `resolve_in_workspace` refuses such a name on its own.
    expect_verdicts(
        {
            {"/etcetera/x", kSystemDir + "/etc'"},
            {"/ETC/x", ""},
            {"/w/.SSH/x", ""},
            {"/w/.Env", ""},
            {"/w/secret.txt.", ""},
            {"/w/a:b", ""},
            {"C:foo", ""},
            {"//server/share", ""},
            {"/w/nul .txt", ""},
            {"/w/caf\xE9.txt", ""},
            {"/w/NUL", kReserved},
        },
        posix);
}

TEST(WindowsPathRules, SameNameIsNarrowOnWindowsAndExactOnPosix) {
    using platform::PathStyle;
    struct NameCase {
        std::string_view a, b;
        PathStyle style;
        bool same;
    };
    // The long s is not the same name as `s` here, though the table for sensitive names treats it
    // as one. Both choices lean towards refusing: a wide match hides more credential files, and a
    // narrow one keeps more paths out of the workspace.
    const NameCase cases[] = {
        {"C:", "c:", PathStyle::windows, true},
        {"\\", "/", PathStyle::windows, true},
        {"Projects", "PROJECTS", PathStyle::windows, true},
        {"ws", "ws-evil", PathStyle::windows, false},
        // Only ASCII letters fold: a wrong "same" would let a path out of a workspace.
        {"\xC3\x89mile", "\xC3\xA9mile", PathStyle::windows, false},
        {"s", "\xC5\xBF", PathStyle::windows, false},
        {"A", "a", PathStyle::posix, false},
        {"\\", "/", PathStyle::posix, false},
        {"ws", "ws", PathStyle::posix, true},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(platform::same_name(c.a, c.b, c.style), c.same) << c.a << " vs " << c.b;
    }
}

TEST_F(Guard, LinksAreResolvedByThePlatformLayer) {
    auto real = platform::resolve_links(ws_ / "link" / "secret.txt");
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(*real, base_ / "outside" / "secret.txt");
    // The strict form needs the whole path to exist and fails otherwise.
    EXPECT_FALSE(platform::resolve_links(ws_ / "missing"));
    // The weak form resolves the part that exists and appends the rest unchanged: `link` becomes
    // `outside`, then `new/x.txt` is added. This lets the guard judge the place of a file that is
    // yet to be created.
    auto weak = platform::resolve_links_weakly(ws_ / "link" / "new" / "x.txt");
    ASSERT_TRUE(weak) << weak.error();
    EXPECT_EQ(*weak, base_ / "outside" / "new" / "x.txt");
    EXPECT_TRUE(platform::is_link(ws_ / "link"));
    EXPECT_FALSE(platform::is_link(ws_ / "sub"));
    EXPECT_FALSE(platform::is_link(ws_ / "a.txt"));
    // A missing path is simply not a link; the answer is false and not an error.
    EXPECT_FALSE(platform::is_link(ws_ / "missing"));
}

}  // namespace
}  // namespace tavrino::workspace
