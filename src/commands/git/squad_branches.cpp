// Squad branches, their automatic stash, rollback and clean-up.
#include "commands/git/squad_branches.h"

#include <algorithm>

#include "commands/git/git_cli.h"
#include "commands/workspace/path_guard.h"
#include "db/stores.h"
#include "lib/unicode.h"
#include "platform/directory.h"
#include "platform/path_text.h"

namespace tavrino::git {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOnlyManagedBranches =
    "Apenas branches gerenciadas 'squad-run-*' podem sofrer rollback";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Calls `each` with every line of `text`, without its line feed and carriage return.
template <typename F>
void for_each_line(std::string_view text, F&& each) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (line.ends_with('\r')) line.remove_suffix(1);
        each(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
}


}  // namespace

std::string auto_stash_message(std::string_view run_id) {
    while (run_id.starts_with(kSquadBranchPrefix)) run_id.remove_prefix(kSquadBranchPrefix.size());
    return std::string(kAutoStashPrefix) + std::string(run_id);
}

Result<std::string> init_squad_branch(std::string_view folder_text, std::string_view run_id) {
    const std::string branch = std::string(kSquadBranchPrefix) + std::string(run_id);
    auto folder = workspace::validate_workspace_path(folder_text);
    TAVRINO_TRY(folder);

    auto inside = run_git(*folder, {"rev-parse", "--is-inside-work-tree"});
    if (!inside || !inside->succeeded()) {
        auto init = run_git(*folder, {"init"});
        TAVRINO_TRY(init);
        if (!init->succeeded()) return fail(init->stderr_text);
    }

    auto head = run_git(*folder, {"rev-parse", "--verify", "HEAD"});
    if (!head || !head->succeeded()) {
        // A branch needs a commit to point at; the first one carries only the ignore
        // file, so that no user file is committed without being asked.
        ensure_workspace_scaffold(*folder);
        (void)run_git(*folder, {"add", ".gitignore"});
        auto commit = run_git(*folder, {"-c", "user.name=" + std::string(kInitialCommitName), "-c",
                                        "user.email=" + std::string(kInitialCommitEmail), "commit",
                                        "--allow-empty", "-m", "chore: initial commit"});
        TAVRINO_TRY(commit);
        if (!commit->succeeded()) return fail(commit->stderr_text);
    }

    // The user's uncommitted work is put aside while the squad runs, and given back at
    // the run's end.
    auto status = run_git(*folder, {"status", "--porcelain"});
    if (status && status->succeeded() && !status->stdout_text.empty()) {
        (void)run_git(*folder, {"stash", "push", "-u", "-m", auto_stash_message(run_id)});
    }

    auto exists = run_git(*folder, {"rev-parse", "--verify", "refs/heads/" + branch});
    if (exists && exists->succeeded()) return branch;

    auto created = run_git(*folder, {"branch", branch, "HEAD"});
    TAVRINO_TRY(created);
    if (!created->succeeded()) return fail(created->stderr_text);
    return branch;
}

Result<bool> restore_squad_stash(std::string_view folder_text, std::string_view run_id) {
    auto folder = workspace::validate_workspace_path(folder_text);
    TAVRINO_TRY(folder);
    // The message ends the stash line ("stash@{0}: On main: <message>"). Matching the
    // end, not any part of the line, keeps run "ab" from popping the stash of run "abc".
    const std::string suffix = ": " + auto_stash_message(run_id);

    auto list = run_git(*folder, {"stash", "list"});
    TAVRINO_TRY(list);
    if (!list->succeeded()) return true;

    std::optional<std::string> reference;
    for_each_line(list->stdout_text, [&](std::string_view line) {
        if (reference || !line.ends_with(suffix)) return;
        reference = std::string(trim_white_space(line.substr(0, line.find(':'))));
    });
    if (!reference) return true;

    auto pop = run_git(*folder, {"stash", "pop", *reference});
    TAVRINO_TRY(pop);
    if (pop->succeeded()) return true;
    // A pop that conflicts leaves a half-applied tree; undo it. git keeps the stash.
    (void)run_git(*folder, {"reset", "--merge"});
    return false;
}

Status rollback_squad_run(std::string_view folder_text, std::string_view branch_name) {
    if (!branch_name.starts_with(kSquadBranchPrefix) || has_nul(branch_name)) {
        return fail(kOnlyManagedBranches);
    }
    auto folder = workspace::validate_workspace_path(folder_text);
    TAVRINO_TRY(folder);

    auto current = run_git(*folder, {"branch", "--show-current"});
    TAVRINO_TRY(current);
    if (trim_white_space(current->stdout_text) == branch_name) {
        // git will not delete the branch that is checked out.
        std::string fallback = "main";
        if (auto origin =
                run_git(*folder, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"})) {
            std::string_view name = trim_white_space(origin->stdout_text);
            if (name.size() > 6 && name.starts_with("origin/")) name.remove_prefix(7);
            if (!name.empty()) fallback = std::string(name);
        }
        auto checkout = run_git(*folder, {"checkout", fallback});
        if (!checkout || !checkout->succeeded()) {
            auto master = run_git(*folder, {"checkout", "master"});
            if (!master || !master->succeeded()) {
                (void)run_git(*folder, {"checkout", "--detach", "HEAD"});
            }
        }
    }

    auto deleted = run_git(*folder, {"branch", "-D", "--", std::string(branch_name)});
    TAVRINO_TRY(deleted);
    if (!deleted->succeeded()) return fail(deleted->stderr_text);

    (void)run_git(*folder, {"worktree", "prune"});
    (void)restore_squad_stash(folder_text, branch_name);
    return {};
}

Result<std::int64_t> prune_completed_squad_branches(
    std::string_view folder_text,
    const std::function<Result<std::vector<std::string>>()>& completed_branches) {
    auto folder = workspace::validate_workspace_path(folder_text);
    TAVRINO_TRY(folder);
    std::string current;
    if (auto shown = run_git(*folder, {"branch", "--show-current"})) {
        current = trim_white_space(shown->stdout_text);
    }

    auto completed = completed_branches();
    if (!completed) return 0;

    auto list = run_git(*folder, {"branch", "--list", std::string(kSquadBranchPrefix) + "*"});
    TAVRINO_TRY(list);
    if (!list->succeeded()) return 0;

    std::int64_t count = 0;
    for_each_line(list->stdout_text, [&](std::string_view line) {
        std::string_view name = trim_white_space(line);
        while (name.starts_with('*')) name.remove_prefix(1);
        name = trim_white_space(name);
        // A line marked "+" is checked out in another worktree; it fails the prefix test.
        if (name.empty() || name == current || !name.starts_with(kSquadBranchPrefix) ||
            has_nul(name)) {
            return;
        }
        if (std::find(completed->begin(), completed->end(), name) == completed->end()) return;
        auto deleted = run_git(*folder, {"branch", "-D", "--", std::string(name)});
        if (deleted && deleted->succeeded()) ++count;
    });
    return count;
}

Result<std::int64_t> prune_zombie_worktrees(std::string_view folder_text) {
    auto folder = workspace::validate_workspace_path(folder_text);
    TAVRINO_TRY(folder);
    const std::string root_name(kWorktreeRoot);
    // Everything removed here is reached through the workspace's own handle and a real
    // worktree directory inside it: a ".tavrino-worktrees" that is a link (to anywhere) is
    // refused, so that clearing it can never delete what lies behind the link.
    auto workspace_dir = platform::Directory::open(*folder);
    TAVRINO_TRY(workspace_dir);
    const platform::EntryKind kind = workspace_dir->kind_of(root_name);
    if (kind == platform::EntryKind::missing) {
        (void)run_git(*folder, {"worktree", "prune"});
        return 0;
    }
    if (kind != platform::EntryKind::directory) {
        return fail("Recusado: '" + root_name + "' não é um diretório comum do workspace");
    }
    auto root_dir = workspace_dir->child(root_name, platform::Missing::fail);
    if (!root_dir) return fail("Recusado: '" + root_name + "': " + root_dir.error());
    const fs::path root = *folder / kWorktreeRoot;
    std::int64_t count = 0;

    if (auto list = run_git(*folder, {"worktree", "list", "--porcelain"});
        list && list->succeeded()) {
        std::vector<std::string> worktrees;
        for_each_line(list->stdout_text, [&](std::string_view line) {
            if (!line.starts_with("worktree ")) return;
            // Only a direct child of the worktree folder that is a real directory, named as
            // git lists it: a listed path through a link leads elsewhere.
            const fs::path path(line.substr(9));
            if (path.parent_path() != root) return;
            const std::string name = platform::path_bytes(path.filename());
            if (root_dir->kind_of(name) == platform::EntryKind::directory) worktrees.push_back(name);
        });
        for (const std::string& name : worktrees) {
            const fs::path path = root / name;
            auto status = run_git(path, {"status", "--porcelain"});
            const bool clean = status && status->succeeded() && status->stdout_text.empty();
            auto removed = clean
                               ? run_git(*folder, {"worktree", "remove", platform::path_bytes(path)})
                               : run_git(*folder, {"worktree", "remove", "--force", platform::path_bytes(path)});
            if (removed && removed->succeeded()) ++count;
        }
    }

    // Directories git no longer knows: left by a crash or a removal that half failed. The
    // walk goes by handle and never follows a link, so only what is inside goes.
    if (auto entries = root_dir->entries()) {
        for (const auto& [name, entry_kind] : *entries) {
            if (entry_kind != platform::EntryKind::directory) continue;
            (void)root_dir->remove_tree(name);
            ++count;
        }
    }

    (void)run_git(*folder, {"worktree", "prune"});
    return count;
}

Result<json> handle_init_squad_branch(AppContext&, const Args& args) {
    auto branch =
        init_squad_branch(args.get<std::string>("folder"), args.get<std::string>("runId"));
    TAVRINO_TRY(branch);
    return json(*branch);
}

Result<json> handle_restore_squad_stash(AppContext&, const Args& args) {
    auto restored =
        restore_squad_stash(args.get<std::string>("folder"), args.get<std::string>("runId"));
    TAVRINO_TRY(restored);
    return json(*restored);
}

Result<json> handle_rollback_squad_run(AppContext&, const Args& args) {
    auto done =
        rollback_squad_run(args.get<std::string>("folder"), args.get<std::string>("branchName"));
    TAVRINO_TRY(done);
    return json(nullptr);
}

Result<json> handle_prune_completed_squad_branches(AppContext& ctx, const Args& args) {
    db::DbState* db = ctx.db;
    auto count = prune_completed_squad_branches(args.get<std::string>("folder"),
                                                [db]() -> Result<std::vector<std::string>> {
                                                    if (db == nullptr) return fail("no database");
                                                    return db::completed_squad_branches(*db);
                                                });
    TAVRINO_TRY(count);
    return json(*count);
}

Result<json> handle_prune_zombie_worktrees(AppContext&, const Args& args) {
    auto count = prune_zombie_worktrees(args.get<std::string>("folder"));
    TAVRINO_TRY(count);
    return json(*count);
}

}  // namespace tavrino::git
