/*
 * Commits what a task left in its worktree, merges the task branch into the target branch and then
 * removes or preserves the worktree. integrate_task_work builds one Integration and calls run(),
 * which goes through commit_and_merge, merge_under_lock, merge and, on conflicts, resolve. The
 * steps return nothing to each other in most cases: they share ok_, merged_, target_ and the list
 * of quarantined files. The repository lock covers the work from checkout to the return of
 * quarantined files, while the first commit comes before it and the worktree clean-up after it.
 */
#include "commands/git/task_merge.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "commands/git/git_cli.h"
#include "commands/git/squad_branches.h"
#include "commands/git/syntax_integrity.h"
#include "commands/workspace/file_commands.h"
#include "lib/unicode.h"
#include "platform/directory.h"
#include "platform/path_text.h"
#include "platform/search_path.h"

namespace tavrino::git {
namespace fs = std::filesystem;
namespace {

// Matched word for word against git's English error text. If the wording differs, merge() does not
// move the blocking files aside and does not retry.
constexpr std::string_view kUntrackedBlocking =
    "untracked working tree files would be overwritten by merge:";
// The conflicted file's text follows directly after this prompt in the same argument. Fences are
// ruled out here, yet the answer still goes through strip_code_fence.
constexpr std::string_view kResolvePrompt =
    "Resolve the git merge conflict markers in this file. Integrate both changes logically. "
    "Output ONLY the resolved file text with no markdown fences, no preamble:\n\n";

// Looks at the link itself, not its target, so a dangling symbolic link counts as present. Errors
// go to `ec` instead of being thrown.
bool exists_at_all(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Blank lines are dropped, so the newline that ends git's output adds no empty name:
// "a.ts\nb.ts\n" gives two entries. The last line counts even without a newline, because substr
// with npos takes the rest.
std::vector<std::string> trimmed_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = trim_white_space(text.substr(0, newline));
        if (!line.empty()) lines.emplace_back(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return lines;
}

// The paths git lists after "...would be overwritten by merge:", up to its advice line.
std::vector<std::string> blocking_untracked_paths(std::string_view stderr_text) {
    std::vector<std::string> paths;
    bool listing = false;
    while (!stderr_text.empty()) {
        const std::size_t newline = stderr_text.find('\n');
        const std::string_view line = stderr_text.substr(0, newline);
        // Tested before a line is taken as a path, so the advice itself is not collected. With
        // "…overwritten by merge:", "\ta.txt", "Please move or remove…" the result is just a.txt.
        if (listing && (line.find("Please move or remove") != std::string_view::npos ||
                        line.find("Aborting") != std::string_view::npos)) {
            break;
        }
        if (line.find("overwritten by merge:") != std::string_view::npos) {
            listing = true;
        } else if (listing && !trim_white_space(line).empty()) {
            paths.emplace_back(trim_white_space(line));
        }
        if (newline == std::string_view::npos) break;
        stderr_text.remove_prefix(newline + 1);
    }
    return paths;
}

// Moves `from` to `to`, both relative to the workspace `folder`, by handle: the source is
// found beneath the workspace and every directory on the way to the destination is
// created or entered without following a link, so that a linked ".tavrino-backup" (or a
// directory inside it) cannot carry the user's file out of the workspace.
bool move_within(const fs::path& folder, const fs::path& from, const fs::path& to) {
    auto root = platform::Directory::open(folder);
    if (!root) return false;
    auto source = root->beneath(from.parent_path());
    if (!source) return false;
    auto dest = root->beneath(".");
    // Walks one component at a time: for ".tavrino-backup/merge-1a2b3c4d-5000/src/a.ts" it enters
    // or creates three directories. The same walk serves the way back, where it recreates a parent
    // directory that has gone. A failed step leaves `dest` empty, which the next round or the
    // check after the loop catches.
    for (const fs::path& part : to.parent_path()) {
        if (!dest) return false;
        if (part.empty() || part == ".") continue;
        dest = dest->child(platform::path_bytes(part), platform::Missing::create);
    }
    if (!dest) return false;
    return source->move(platform::path_bytes(from.filename()), *dest, platform::path_bytes(to.filename())).has_value();
}

bool write_in_place(const fs::path& path, std::string_view text) {
    // Rewritten in place rather than replaced, so that the file keeps its mode bits and a
    // resolved script does not turn up in the merge as a mode change.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed before the state is read, since a write error, such as a full disk, may not show
    // until the buffered bytes go out.
    out.flush();
    return static_cast<bool>(out);
}

// An empty list gives a placeholder sentence, so the conflict report and the event payload still
// have text when git named no files.
std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) return "Nenhum arquivo individual listado";
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// One run of the integration. It keeps references to the context and the reporter, so both must
// outlive it. The context is const, but its lock is a reference member and can still be locked
// through it.
class Integration {
public:
    Integration(const MergeContext& context, const MergeReporter& reporter)
        : c_(context),
          reporter_(reporter),
          role_(trim_white_space(context.role).empty() ? "agent" : context.role),
          short_id_(task_short_id(context.task_id)),
          task_branch_(task_branch_name(context.task_id)),
          ok_(context.success) {}

    // A task that failed or was cancelled skips the merge but still reaches the clean-up, which
    // keeps its work on the branch. With a worktree the result needs both ok_ and merged_; without
    // one, merged_ stays false and ok_ alone decides.
    bool run() {
        if (cancelled()) {
            say("\n[TASK CANCELLED] Tarefa " + c_.task_id +
                " foi cancelada antes do merge. Operação de merge abortada.\n");
            ok_ = false;
        } else if (ok_ && c_.worktree) {
            commit_and_merge();
        }
        if (c_.worktree) clean_up_worktree();
        return ok_ && (!c_.worktree || merged_);
    }

private:
    bool cancelled() const { return c_.cancel.stop_requested(); }
    void say(std::string_view line) const {
        if (reporter_.output) reporter_.output(line);
    }
    Result<platform::Output> git(const std::vector<std::string>& args) const {
        return run_git(c_.folder, args);
    }
    Result<platform::Output> git_in_worktree(const std::vector<std::string>& args) const {
        return run_git(*c_.worktree, args);
    }

    void commit_and_merge() {
        // Comes before "add -A" so that a worktree without a .gitignore gets one first; otherwise
        // dependencies and build output would be staged too.
        ensure_workspace_scaffold(*c_.worktree);
        (void)git_in_worktree({"add", "-A"});
        if (cancelled()) ok_ = false;  // the work is still committed on its branch

        // An agent may have changed nothing. Without --allow-empty git would exit with an error
        // then, and the task would be reported as failed.
        auto commit = git_in_worktree(
            {"commit", "--allow-empty", "-m", "agent: " + role_ + " (" + short_id_ + ")"});
        if (!commit) {
            say("\n[GIT COMMIT ERROR] Failed to run git commit: " + commit.error() + "\n");
            ok_ = false;
            return;
        }
        if (!commit->succeeded()) {
            say("\n[GIT COMMIT ERROR] Failed to commit agent work in worktree:\n" +
                commit->stderr_text + "\n");
            ok_ = false;
            return;
        }
        // Catches a stop from before or during the commit. The work is on the task branch by now,
        // so leaving here needs no undoing.
        if (cancelled()) {
            ok_ = false;
            return;
        }

        const std::string cancelled_waiting = "\n[TASK CANCELLED] Tarefa " + c_.task_id +
                                              " cancelada durante espera de lock para merge. "
                                              "Merge abortado.\n";
        if (!c_.lock.lock_unless_stopped(c_.cancel)) {
            say(cancelled_waiting);
            ok_ = false;
            return;
        }
        // The lock is already held at this point; adopt_lock makes the guard take it over without
        // locking again and release it on each return below.
        std::lock_guard held(c_.lock, std::adopt_lock);
        // The stop may have arrived just as the lock was obtained, so it is checked once more
        // before the workspace is touched.
        if (cancelled()) {
            say(cancelled_waiting);
            ok_ = false;
            return;
        }
        // The early returns are kept inside this call, so the quarantine follow-up below runs
        // whichever way the merge ended.
        merge_under_lock();
        // Files moved aside go back while the lock is still held, so that no other task's
        // merge sees the working tree half restored.
        follow_up_quarantine();
    }

    // Picks the target branch and checks it out in the workspace. A non-blank squad branch wins
    // over the current branch. On a detached HEAD git prints no current branch, so target_ stays
    // empty and the merge is refused.
    void merge_under_lock() {
        if (c_.squad_branch && !trim_white_space(*c_.squad_branch).empty()) {
            target_ = *c_.squad_branch;
        } else if (auto current = git({"branch", "--show-current"});
                   current && current->succeeded()) {
            target_ = trim_white_space(current->stdout_text);
        }
        if (target_.empty()) {
            say("\n[GIT MERGE ERROR] No target branch found in " + platform::path_text(c_.folder) +
                ". Preserving branch '" + task_branch_ + "' to prevent data loss.\n");
            ok_ = false;
            return;
        }
        // Checked before the name becomes a git argument. A valid branch name cannot contain a
        // space.
        if (is_unsafe_ref(target_) || target_.find(' ') != std::string::npos) {
            say("[GIT CHECKOUT ERROR] Invalid branch name: " + target_ + "\n");
            ok_ = false;
            return;
        }
        // "--" keeps git from taking a missing branch for a file to restore, which would
        // throw away the user's changes to a file of that name.
        auto checkout = git({"checkout", target_, "--"});
        if (!checkout) {
            say("[GIT CHECKOUT ERROR] Failed to run checkout " + target_ + ": " + checkout.error());
            ok_ = false;
            return;
        }
        if (!checkout->succeeded()) {
            say("[GIT CHECKOUT ERROR] Failed to checkout " + target_ + ": " +
                checkout->stderr_text);
            ok_ = false;
            return;
        }
        // The last look at the stop token: once merge() starts, it runs on to a merge commit or an
        // abort.
        if (cancelled()) {
            ok_ = false;
            return;
        }
        merge();
    }

    void merge() {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        // The short id and the time in milliseconds keep the backups of separate attempts apart,
        // as in ".tavrino-backup/merge-1a2b3c4d-5000". Nothing is created here; move_within makes
        // the directories when a file is first moved.
        quarantine_dir_ =
            fs::path(".tavrino-backup") / ("merge-" + short_id_ + "-" + std::to_string(millis));

        // A .gitignore that the workspace scaffold wrote but nobody committed would block
        // merging the one the task committed.
        if (exists_at_all(c_.folder / ".gitignore")) {
            auto status = git({"status", "--porcelain", ".gitignore"});
            if (status && status->succeeded() &&
                trim_white_space(status->stdout_text).starts_with("??")) {
                quarantine(".gitignore");
            }
        }

        // --no-ff makes a merge commit even where the target could simply move forward, so each
        // merged task leaves its own commit with this message.
        const std::vector<std::string> merge_args = {
            "merge", "--no-ff", "-m", "merge agent: " + role_ + " into " + target_, task_branch_};
        auto merged = git(merge_args);
        // git refuses such a merge before changing the working tree, so the named files can be
        // moved aside and the same command run again. There is one retry: if a file could not be
        // moved, the second refusal goes on to the failure path below.
        if (merged && !merged->succeeded() &&
            merged->stderr_text.find(kUntrackedBlocking) != std::string::npos) {
            for (const std::string& path : blocking_untracked_paths(merged->stderr_text)) {
                if (exists_at_all(c_.folder / path)) quarantine(path);
            }
            merged = git(merge_args);
        }
        if (!merged) {
            abort_merge();
            say("\n[GIT MERGE ERROR] Failed to execute git merge: " + merged.error() + "\n");
            ok_ = false;
            return;
        }
        if (merged->succeeded()) {
            merged_ = true;
            return;
        }
        std::vector<std::string> conflicts;
        // The filter U lists unmerged paths. A merge that failed for another reason usually lists
        // none, and then resolve() is skipped and the merge aborted.
        if (auto listed = git({"diff", "--name-only", "--diff-filter=U"}); listed) {
            conflicts = trimmed_lines(listed->stdout_text);
        }
        if (!conflicts.empty() && resolve(conflicts)) {
            merged_ = true;
            return;
        }
        abort_merge();
        say("\n[GIT MERGE CONFLICT] Merge de " + task_branch_ + " em " + target_ +
            " falhou.\nArquivos conflitantes detectados:\n" + joined(conflicts) + "\n" +
            merged->stdout_text + merged->stderr_text + "\n");
        // The payload is the branch, a colon and the names, for example "task-1a2b3c4d:a.ts,
        // b.ts".
        if (reporter_.merge_conflict) reporter_.merge_conflict(task_branch_ + ":" + joined(conflicts));
        ok_ = false;
    }

    void quarantine(const std::string& relative) {
        const fs::path from = fs::path(relative).lexically_normal();
        const fs::path to = quarantine_dir_ / from;
        // Recorded after a successful move only, so that the way back does not touch a file that
        // never left its place.
        if (move_within(c_.folder, from, to)) quarantined_.emplace_back(from, to);
    }

    void abort_merge() {
        auto aborted = git({"merge", "--abort"});
        // git keeps MERGE_HEAD while a merge is unfinished, so finding it counts as a failed abort
        // whatever the exit status was.
        if (!aborted || !aborted->succeeded() || exists_at_all(c_.folder / ".git" / "MERGE_HEAD")) {
            (void)git({"reset", "--merge"});
            (void)git({"checkout", "-f", target_, "--"});
        }
    }

    // Every conflicted file resolved, checked and staged, then the merge committed.
    bool resolve(const std::vector<std::string>& conflicts) {
        // One unresolved file gives up the whole merge. The caller then aborts, which also drops
        // the files already resolved and staged.
        for (const std::string& name : conflicts) {
            if (!resolve_file(name)) return false;
        }
        auto check = git({"diff", "--check"});
        if (!check || !check->succeeded()) {
            say("\n[GIT MERGE CONFLICT] Falha de integridade sintática ou marcadores residuais em " +
                quoted_list(conflicts) + ". Commit cancelado.\n");
            return false;
        }
        // Committing while a merge is in progress concludes it, so this commit has both branches
        // as parents.
        auto commit = git({"commit", "--no-edit", "-m",
                           "merge (auto-resolved by tavrino): " + task_branch_ + " into " + target_});
        if (!commit || !commit->succeeded()) return false;
        say("\n[GIT MERGE AUTO-RESOLVE] Conflitos em " + quoted_list(conflicts) +
            " resolvidos e verificados com integridade sintática!\n");
        return true;
    }

    // Adding a conflicted path marks it as resolved, and git refuses to commit while unmerged
    // paths remain. The "--" keeps a name that starts with a dash from being read as an option.
    bool stage(const std::string& name) const {
        auto added = git({"add", "--", name});
        return added && added->succeeded();
    }

    bool resolve_file(const std::string& name) const {
        const fs::path path = c_.folder / name;
        auto text = workspace::read_text_file(path);
        if (!text) {
            if (exists_at_all(path)) return false;  // unreadable, or not UTF-8 text
            return resolve_deleted(name);
        }
        // All three markers are required, because a row of equals signs alone can be ordinary
        // text, such as a Markdown heading underline. A conflicted file without them, for instance
        // one changed on one side and deleted on the other, is accepted as it stands if it passes
        // the check.
        const bool has_markers = text->find("<<<<<<<") != std::string::npos &&
                                 text->find("=======") != std::string::npos &&
                                 text->find(">>>>>>>") != std::string::npos;
        if (!has_markers) return passes_syntax_integrity(name, *text) && stage(name);

        auto answer = ask_agent(*text);
        // The answer is checked before it is written, so a rejected one leaves the file with its
        // markers for the abort to undo.
        if (!answer || !passes_syntax_integrity(name, *answer)) return false;
        return write_in_place(path, *answer) && stage(name);
    }

    // Deleted on one side and changed on the other: keep their version when it is sound,
    // otherwise let the deletion stand.
    bool resolve_deleted(const std::string& name) const {
        const fs::path path = c_.folder / name;
        // During a merge "theirs" is the branch being merged in, here the task's. The checkout
        // fails when that side deleted the file, and the deletion is then recorded below.
        auto theirs = git({"checkout", "--theirs", "--", name});
        if (theirs && theirs->succeeded() && exists_at_all(path)) {
            auto text = workspace::read_text_file(path);
            if (text && passes_syntax_integrity(name, *text)) {
                (void)stage(name);
                return true;
            }
        }
        auto removed = git({"rm", "-f", "--", name});
        return removed && removed->succeeded();
    }

    // Returns nothing when there is no resolver, or when it cannot run, exits with an error or
    // exceeds its time; resolve_file treats them alike. The repository lock is held meanwhile, so
    // three conflicted files can keep other merges waiting for about three minutes.
    std::optional<std::string> ask_agent(const std::string& text) const {
        if (c_.resolver.empty()) return std::nullopt;
        platform::ProcessOptions options;
        options.argv = c_.resolver;
        options.argv.push_back(std::string(kResolvePrompt) + text);
        options.cwd = c_.folder;
        options.set_env = {{"PATH", platform::augmented_search_path()}};
        auto answer = platform::run_captured(
            options, std::chrono::steady_clock::now() + kConflictResolutionTimeout);
        if (!answer || !answer->succeeded()) return std::nullopt;
        return strip_code_fence(answer->stdout_text);
    }

    void follow_up_quarantine() {
        if (quarantined_.empty()) return;
        // After a merge the target's own versions may occupy those paths, so the user's files stay
        // in the backup folder and are only reported.
        if (merged_) {
            say("\n[TAVRINO:BACKUP] " + std::to_string(quarantined_.size()) +
                " arquivo(s) não rastreado(s) preservado(s) em quarentena de segurança "
                "(.tavrino-backup)\n");
            return;
        }
        // The pair is passed in reverse: from the quarantine back to the former place.
        for (const auto& [former, moved] : quarantined_) (void)move_within(c_.folder, moved, former);
        say("\n[TAVRINO:BACKUP] Arquivos não rastreados restaurados após falha no merge.\n");
    }

    // Runs after the lock has been released. merged_ decides between deleting the worktree with
    // its branch and keeping the branch with everything committed to it.
    void clean_up_worktree() {
        const std::string worktree = platform::path_bytes(*c_.worktree);
        // The worktree goes first, since git will not delete a branch that a worktree has checked
        // out. --force is needed when untracked or changed files remain in it.
        if (merged_) {
            (void)git({"worktree", "remove", "--force", worktree});
            (void)git({"branch", "-D", "--", task_branch_});
            return;
        }
        ensure_workspace_scaffold(*c_.worktree);
        auto added = git_in_worktree({"add", "-A"});
        bool committed = false;
        if (added && added->succeeded()) {
            // --allow-empty matters here as well: commit_and_merge may have committed everything
            // already, and a refusal would look like lost work and keep the worktree.
            auto wip = git_in_worktree({"commit", "--allow-empty", "-m",
                                        "wip: unmerged agent work (" + c_.task_id + ")"});
            committed = wip && wip->succeeded();
        }
        // The worktree may hold the sole copy of the changes, so a failed add or commit leaves it
        // in place and its path is reported.
        if (committed) {
            (void)git({"worktree", "remove", "--force", worktree});
        } else {
            say("\n[TAVRINO] Falha ao preservar WIP; worktree mantida em '" + worktree +
                "' para evitar perda de dados.\n");
        }
        say("\n[TAVRINO] Preserved branch '" + task_branch_ +
            "' for conflict inspection and recovery.\n");
    }

    const MergeContext& c_;
    const MergeReporter& reporter_;
    const std::string role_;
    const std::string short_id_;
    const std::string task_branch_;
    // Starts as the task's own success and can only turn false.
    bool ok_;
    // Set in merge() alone, after a clean merge or a committed resolution. It decides the fate of
    // both the worktree and the quarantined files.
    bool merged_ = false;
    // Empty until merge_under_lock chooses the branch; abort_merge relies on it being set.
    std::string target_;
    fs::path quarantine_dir_;
    // (where it was, where it went), relative to the workspace.
    std::vector<std::pair<fs::path, fs::path>> quarantined_;
};

}  // namespace

// "Here:\n```json\n{}\n```\nDone" becomes "{}\n". An answer without a fence comes back unchanged,
// and one whose fence line is never ended becomes empty, which the integrity check rejects as
// blank.
std::string strip_code_fence(std::string_view answer) {
    const std::size_t fence = answer.find("```");
    if (fence == std::string_view::npos) return std::string(answer);
    const std::size_t line_end = answer.find('\n', fence);
    std::string_view rest =
        line_end == std::string_view::npos ? std::string_view{} : answer.substr(line_end + 1);
    if (const std::size_t last = rest.rfind("```"); last != std::string_view::npos) {
        rest = rest.substr(0, last);
    }
    return std::string(rest);
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string text = "[";
    for (const std::string& name : names) {
        // The opening bracket already counts as one character, so a longer text means a name has
        // been written and a comma is due.
        if (text.size() > 1) text += ", ";
        text.push_back('"');
        for (const char c : name) {
            switch (c) {
                case '"': text += "\\\""; break;
                case '\\': text += "\\\\"; break;
                case '\n': text += "\\n"; break;
                case '\r': text += "\\r"; break;
                case '\t': text += "\\t"; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                        char escaped[12];
                        std::snprintf(escaped, sizeof escaped, "\\u{%x}",
                                      static_cast<unsigned>(static_cast<unsigned char>(c)));
                        text += escaped;
                    } else {
                        text.push_back(c);
                    }
            }
        }
        text.push_back('"');
    }
    text.push_back(']');
    return text;
}

bool integrate_task_work(const MergeContext& context, const MergeReporter& reporter) {
    return Integration(context, reporter).run();
}

}  // namespace tavrino::git
