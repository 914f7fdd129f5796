// The worktree of one agent task, and the files a workspace needs around it.
#include <algorithm>
#include <mutex>

#include "commands/git/git_cli.h"
#include "commands/git/squad_branches.h"
#include "commands/workspace/file_commands.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/secure_random.h"
#include "platform/directory.h"
#include "platform/path_text.h"

namespace tavrino::git {
namespace fs = std::filesystem;
namespace {

// A larger exclusion file is not one this program could have helped write; it is left alone.
constexpr std::uint64_t kMaxExclusionFileBytes = 4 * 1024 * 1024;

// The first `count` characters (code points) of `text`, or all of it when shorter.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        std::size_t length = 0;
        (void)decode_utf8_at(text, i, length);
        i += length;
    }
    return text.substr(0, i);
}

}  // namespace

std::string task_short_id(std::string_view task_id) {
    return std::string(first_characters(task_id, 8));
}

std::string task_branch_name(std::string_view task_id) {
    return std::string(kTaskBranchPrefix) + task_short_id(task_id);
}

void ensure_workspace_scaffold(const fs::path& dir) {
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    auto workspace_dir = platform::Directory::open(dir);
    if (!workspace_dir) return;
    // Created by handle: a ".tavrino" that is a link is left alone, not followed.
    (void)workspace_dir->child(kWorkspaceDataDir, platform::Missing::create);
    // Any .gitignore the user has, whatever its kind, is theirs and stays as it is.
    if (workspace_dir->kind_of(".gitignore") != platform::EntryKind::missing) return;
    (void)workspace_dir->write_file_atomically(".gitignore", ".tmp." + platform::new_uuid_v4(),
                                               kGitignoreTemplate);
}

void update_local_exclusions(const fs::path& folder) {
    // Only a repository of its own has this file. Creating ".git" here would leave a
    // stray directory in a folder that is no repository, or beside a ".git" file of a
    // linked worktree. Every step goes by handle without following links: a ".git" or
    // "info" that is a link would otherwise take the append outside the workspace.
    auto workspace_dir = platform::Directory::open(folder);
    if (!workspace_dir) return;
    auto git_dir = workspace_dir->child(".git", platform::Missing::fail);
    if (!git_dir) return;
    auto info = git_dir->child("info", platform::Missing::create);
    if (!info) return;
    const platform::EntryKind kind = info->kind_of("exclude");
    if (kind != platform::EntryKind::missing && kind != platform::EntryKind::regular) return;
    std::string text;
    if (kind == platform::EntryKind::regular) {
        auto read = info->read_file("exclude", kMaxExclusionFileBytes);
        if (!read) return;
        text = std::move(*read);
    }
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(trim_white_space(line));
        if (newline == std::string_view::npos) break;
        rest.remove_prefix(newline + 1);
    }
    std::string missing;
    for (std::string_view entry : kLocalExclusions) {
        if (std::find(lines.begin(), lines.end(), entry) == lines.end()) {
            missing.append(entry).push_back('\n');
        }
    }
    if (missing.empty()) return;
    // A last line without its line feed would otherwise run into the first new entry,
    // spoiling both.
    if (!text.empty() && !text.ends_with('\n')) missing.insert(missing.begin(), '\n');
    (void)info->append_to_file("exclude", missing);
}

Result<TaskWorkdir> prepare_task_worktree(RepoLocks& locks, const fs::path& folder,
                                          std::string_view task_id,
                                          std::optional<std::string_view> squad_branch) {
    TaskWorkdir result;
    result.task_id = trim_white_space(task_id).empty() ? platform::new_uuid_v4() : std::string(task_id);
    const std::string branch = task_branch_name(result.task_id);
    const std::string worktree = platform::path_bytes(folder) + "/" + std::string(kWorktreeRoot) + "/" + branch;
    const std::string base = squad_branch && !trim_white_space(*squad_branch).empty()
                                 ? std::string(*squad_branch)
                                 : std::string("HEAD");

    auto lock = locks.get(folder);
    TAVRINO_TRY(lock);

    if (is_unsafe_ref(branch)) return fail("Nome de branch inválido");
    if (is_unsafe_ref(base)) return fail("Referência base Git inválida");
    // git would follow a linked worktree folder and check the task out wherever it leads.
    if (auto dir = platform::Directory::open(folder)) {
        const platform::EntryKind kind = dir->kind_of(kWorktreeRoot);
        if (kind != platform::EntryKind::missing && kind != platform::EntryKind::directory) {
            return fail("Recusado: '" + std::string(kWorktreeRoot) +
                        "' não é um diretório comum do workspace");
        }
    }

    update_local_exclusions(folder);

    result.work_dir = folder;
    auto inside = run_git(folder, {"rev-parse", "--is-inside-work-tree"});
    if (!inside || !inside->succeeded()) return result;
    // No commit yet: there is nothing a worktree could check out.
    auto head = run_git(folder, {"rev-parse", "--verify", "HEAD"});
    if (!head || !head->succeeded()) return result;

    std::lock_guard repository(**lock);
    auto added = run_git(folder, {"worktree", "add", "-b", branch, worktree, "--", base});
    if (!added) return fail("Falha ao executar git worktree add: " + added.error());
    if (!added->succeeded()) {
        return fail("Falha ao criar worktree isolado no git para o agente: " +
                    std::string(trim_white_space(added->stderr_text)));
    }
    ensure_workspace_scaffold(worktree);
    result.work_dir = worktree;
    result.task_branch = branch;
    return result;
}

}  // namespace tavrino::git
