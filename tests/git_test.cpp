// The git queries on real repositories in temporary folders.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/git/git_cli.h"
#include "commands/git/git_queries.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace tavrino::git {
namespace {
namespace fs = std::filesystem;

// Each test gets a fresh temporary folder and builds its repository with git(), write() and
// commit(), then questions it through call(), which goes by command name. The folder starts
// without a repository, so a test that needs one runs `init` first.
class Git : public testing::Test {
protected:
    // Resolves symbolic links in the temporary path, so the tests and git speak of the same
    // folder.
    void SetUp() override { dir_ = fs::canonical(tmp_.path()); }

    // The settings make the result independent of the user's own git configuration: commits need
    // an identity, the tests expect the branch `main`, and signing could ask for a key. They go
    // before the subcommand because git accepts `-c` only there.
    void git(const std::vector<std::string>& args) {
        std::vector<std::string> full = {"-c", "user.name=Test", "-c", "user.email=test@example.invalid",
                                         "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
        full.insert(full.end(), args.begin(), args.end());
        auto out = run_git(dir_, full);
        // Tells a run that ended in failure from one that gave no output at all, and prints the
        // matching text. A failed ASSERT in a helper leaves only the helper; the calling test
        // continues.
        ASSERT_TRUE(out.has_value() && out->succeeded()) << args[0] << ": " << (out ? out->stderr_text : out.error());
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next git command. Existing content is replaced.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    void commit(const std::string& message) {
        git({"add", "-A"});
        git({"commit", "-q", "-m", message});
    }
    // Keeps the 40 hex digits of the hash and drops the line end after them. Needs a repository
    // with at least one commit.
    std::string head() { return run_git(dir_, {"rev-parse", "HEAD"})->stdout_text.substr(0, 40); }

    // `args` is a copy, and its `folder` is overwritten with the test folder. A test about another
    // folder has to use test::call_command directly, as the one for /etc does.
    Result<json> call(const std::string& name, json args) {
        args["folder"] = dir_.string();
        return test::call_command(ctx_, name, args);
    }

    test::TempDir tmp_;
    fs::path dir_;
    AppContext ctx_;
};

// A missing repository is an ordinary state with empty answers, but a protected system folder is
// an error.
TEST_F(Git, AFolderWithoutARepositoryReadsAsEmpty) {
    EXPECT_EQ(*call("get_git_branch", json::object()), "");
    EXPECT_EQ(*call("get_git_status", json::object()), json::array());
    EXPECT_EQ(*call("get_git_diff", json::object()), "");
    EXPECT_EQ(test::call_command(ctx_, "get_git_status", {{"folder", "/etc"}}).error(),
              "Acesso negado: diretório de sistema protegido '/etc'");
}

TEST_F(Git, OneCommitWithAndWithoutChanges) {
    git({"init", "-q"});
    write("a.txt", "one\n");
    commit("first");
    EXPECT_EQ(*call("get_git_branch", json::object()), "main");
    EXPECT_EQ(*call("get_git_status", json::object()), json::array());
    // With a single commit there is no earlier one to compare with, so a clean tree gives an empty
    // diff. With two commits the same call shows the last one.
    EXPECT_EQ(*call("get_git_diff", json::object()), "");

    write("a.txt", "one\ntwo\n");
    write("b.txt", "new\n");
    EXPECT_EQ(*call("get_git_status", json::object()), (json{" M a.txt", "?? b.txt"}));
    const std::string diff = call("get_git_diff", json::object())->get<std::string>();
    EXPECT_NE(diff.find("+two"), std::string::npos) << diff;
}

TEST_F(Git, TheRepositorysFileSystemMonitorIsNeverStarted) {
    // A cloned repository's configuration names a program; looking at the repository must
    // not run it.
    git({"init", "-q"});
    write("a.txt", "one\n");
    commit("first");
    const fs::path marker = dir_ / "fsmonitor-ran";
    // The script lies beside the repository, so it doesn't turn up as an untracked file, and takes
    // its name from the folder to avoid clashes between runs.
    const fs::path hook = dir_.parent_path() / (dir_.filename().string() + "-monitor.sh");
    std::ofstream(hook) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    // Without execute permission the script could not run at all, and the missing marker would
    // prove nothing.
    fs::permissions(hook, fs::perms::owner_all);
    git({"config", "core.fsmonitor", hook.string()});
    write("a.txt", "two\n");
    ASSERT_TRUE(call("get_git_status", json::object()).has_value());
    ASSERT_TRUE(call("get_git_diff", json::object()).has_value());
    ASSERT_TRUE(call("get_git_branch", json::object()).has_value());
    EXPECT_FALSE(fs::exists(marker));
    // The script is outside the temporary folder, so it has to be removed separately.
    fs::remove(hook);
}

TEST_F(Git, DiffOfTheLastCommitRangesAndRefusedRevisions) {
    git({"init", "-q"});
    write("a.txt", "one\n");
    commit("first");
    write("a.txt", "one\nsecond\n");
    commit("second");
    EXPECT_NE(call("get_git_diff", json::object())->get<std::string>().find("+second"), std::string::npos);
    // A given range is answered as it is, even when empty: no fallback.
    write("a.txt", "dirty\n");
    // The range is empty although the work tree has changes, so an answer taken from the work tree
    // would be noticed.
    EXPECT_EQ(*call("get_git_diff", {{"rev", "HEAD..HEAD"}}), "");
    // Git would read a revision with a leading dash as an option, and the second value would make
    // it write a file.
    for (const char* bad : {"-p", "--output=/tmp/x"}) {
        EXPECT_EQ(call("get_git_diff", {{"rev", bad}}).error(), "Revisão Git inválida") << bad;
    }
    // The explicit length of 6 keeps the zero byte and the x. Built without it, the string would
    // end at "HEAD" and be a valid revision.
    EXPECT_EQ(call("get_git_diff", {{"rev", std::string("HEAD\0x", 6)}}).error(), "Revisão Git inválida");
}

TEST_F(Git, CheckoutInTime) {
    git({"init", "-q"});
    write("a.txt", "one\n");
    commit("first");
    const std::string first = head();
    write("a.txt", "two\n");
    commit("second");

    struct Case {
        std::string value;
        std::string error;  // empty: accepted
    };
    // The order matters, since each accepted value moves HEAD for the next. The short hash leaves
    // HEAD on the first commit, which has no parent, so `main` must come before " HEAD~1 ", whose
    // outer spaces are tolerated. The last value is well formed but names no commit, hence its
    // different message.
    const std::vector<Case> cases = {
        {"main@{0}", ""},
        {first.substr(0, 8), ""},
        {"main", ""},
        {" HEAD~1 ", ""},
        {"main", ""},
        {"a b", "Hash de commit inválido"},
        {"$(id)", "Hash de commit inválido"},
        {"HEAD;ls", "Hash de commit inválido"},
        {"-b", "Hash de commit inválido"},
        {"", "Hash de commit inválido"},
        {"deadbeefdeadbeef", "Hash de commit inválido ou inexistente"},
    };
    for (const Case& c : cases) {
        auto result = call("git_checkout_time", {{"commitHash", c.value}});
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << c.value << ": " << result.error();
        } else {
            ASSERT_FALSE(result.has_value()) << c.value;
            EXPECT_EQ(result.error(), c.error) << c.value;
        }
    }
    // The abbreviated hash detached HEAD at the first commit; the last accepted value
    // before that... the last accepted one was "main" again after HEAD~1.
    EXPECT_EQ(*call("get_git_branch", json::object()), "main");
    // Seven digits are enough to find the commit. HEAD is then detached, which reads as an empty
    // branch name, and head() confirms the full hash.
    ASSERT_TRUE(call("git_checkout_time", {{"commitHash", first.substr(0, 7)}}).has_value());
    EXPECT_EQ(*call("get_git_branch", json::object()), "");
    EXPECT_EQ(head(), first);

    // Git's own refusal comes back as its error text.
    ASSERT_TRUE(call("git_checkout_time", {{"commitHash", "main"}}).has_value());
    // a.txt differs between the two commits, so the checkout would have to overwrite this
    // uncommitted edit. Git refuses and names the file.
    write("a.txt", "local change\n");
    auto refused = call("git_checkout_time", {{"commitHash", first}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("a.txt"), std::string::npos) << refused.error();
}

// Needs no repository because the rule looks at the text alone. A dash is fine inside a name, as
// in "ação-1.2", but not at its start, as in "-x".
TEST(RevisionRule, LettersOfAnyScriptAndTheAllowedPunctuation) {
    EXPECT_TRUE(is_safe_revision("feature/ação-1.2_x@{3}^~"));
    for (const char* bad : {"a\tb", "x$", "(x)", "a;b", "a|b", "a`b", "-x", "a\\b"}) {
        EXPECT_FALSE(is_safe_revision(bad)) << bad;
    }
}

}  // namespace
}  // namespace tavrino::git
