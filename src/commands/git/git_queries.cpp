/*
 * Runs git in the workspace and turns its output into JSON: the branch, the status lines, a diff,
 * or a checkout of another revision. A handler checks its arguments before git starts, the
 * revision ahead of the folder where there is one, and then goes through run_git. A git that
 * cannot be started ends the call with that error, while a non-zero exit is handled by each
 * command in its own way.
 */
#include "commands/git/git_queries.h"

#include "commands/git/git_cli.h"
#include "commands/workspace/path_guard.h"
#include "lib/unicode.h"
#include "lib/utf8.h"

namespace tavrino::git {
namespace {

Result<std::filesystem::path> checked_folder(const Args& args) {
    return workspace::validate_workspace_path(args.get<std::string>("folder"));
}

}  // namespace

Result<json> handle_get_git_branch(AppContext&, const Args& args) {
    auto folder = checked_folder(args);
    TAVRINO_TRY(folder);
    auto out = run_git(*folder, {"branch", "--show-current"});
    TAVRINO_TRY(out);
    // Outside a repository the answer is an empty string, the same as for a detached HEAD, where
    // git succeeds but prints no name.
    if (!out->status.success()) return json("");
    return json(std::string(trim_white_space(out->stdout_text)));
}

Result<json> handle_get_git_status(AppContext&, const Args& args) {
    auto folder = checked_folder(args);
    TAVRINO_TRY(folder);
    auto out = run_git(*folder, {"status", "--porcelain"});
    TAVRINO_TRY(out);
    json lines = json::array();
    std::string_view text = out->stdout_text;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Only the line ending goes: the two leading status columns carry meaning, so the space in
        // " M a.txt" must stay.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return lines;
}

Result<json> handle_get_git_diff(AppContext&, const Args& args) {
    const std::optional<std::string> rev = args.opt<std::string>("rev");
    if (rev && is_unsafe_ref(*rev)) {
        return fail("Revisão Git inválida");
    }
    auto folder = checked_folder(args);
    TAVRINO_TRY(folder);
    // Without a revision this compares the last commit with its parent. The closing "--" makes git
    // read the argument before it as a revision, never as a file name.
    auto out = run_git(*folder, {"diff", rev.value_or("HEAD~1..HEAD"), "--"});
    TAVRINO_TRY(out);
    // With a single commit HEAD~1 does not exist, so git fails with empty output and lands here
    // too. A revision that was asked for keeps its empty diff.
    if (!rev && trim_white_space(out->stdout_text).empty()) {
        // One commit only, or nothing committed since: show the working tree instead.
        auto working = run_git(*folder, {"diff", "HEAD", "--"});
        TAVRINO_TRY(working);
        return json(std::move(working->stdout_text));
    }
    return json(std::move(out->stdout_text));
}

bool is_safe_revision(std::string_view text) {
    if (text.empty() || text.starts_with('-')) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        const char32_t c = decode_utf8_at(text, i, length);
        // A length of 1 marks a byte that is not valid UTF-8; a real U+FFFD takes three bytes.
        if (c == 0xFFFD && length == 1) return false;
        const bool allowed = is_alphanumeric(c) || c == U'-' || c == U'.' || c == U'/' ||
                             c == U'@' || c == U'^' || c == U'_' || c == U'{' || c == U'}' ||
                             c == U'~';
        if (!allowed) return false;  // white space, NUL, $, (, ;, ... included
        i += length;
    }
    return true;
}

Result<json> handle_git_checkout_time(AppContext&, const Args& args) {
    const std::string value(trim_white_space(args.get<std::string>("commitHash")));
    if (!is_safe_revision(value)) return fail("Hash de commit inválido");
    auto folder = checked_folder(args);
    TAVRINO_TRY(folder);
    // The suffix makes git follow a tag to its commit and refuse a file or tree, before anything
    // in the workspace moves.
    auto verify = run_git(*folder, {"rev-parse", "--verify", value + "^{commit}"});
    TAVRINO_TRY(verify);
    if (!verify->status.success()) return fail("Hash de commit inválido ou inexistente");
    auto checkout = run_git(*folder, {"checkout", value, "--"});
    TAVRINO_TRY(checkout);
    // The revision is known to exist by now, so git's own text tells why the checkout was refused,
    // such as local changes it would overwrite.
    if (!checkout->status.success()) return fail(checkout->stderr_text);
    return json(nullptr);
}

}  // namespace tavrino::git
