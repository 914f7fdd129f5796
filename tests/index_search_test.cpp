// The workspace searches on real files and a real database: the full-text index (what
// enters it, how a folder's rows are replaced, how queries are built and filtered) and the
// line search over the files themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/workspace/index_search.h"
#include "db/database.h"
#include "db/query.h"
#include "runtime/command_table.h"
#include "runtime/dispatcher.h"
#include "lib/guarded.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/path_rules.h"
#include "platform/path_text.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace tavrino::workspace {
namespace {
namespace fs = std::filesystem;

// The rows these commands have in the command table; a row found there is used instead, so
// the table's own declaration is what gets exercised once it lists them.
constexpr ArgSpec kIndexArgs[] = {{"folder", ArgType::string}};
// The folder may be left out or passed as null: search() passes null when no filter is wanted, and
// the byte order mark test omits the key altogether.
constexpr ArgSpec kSearchArgs[] = {{"query", ArgType::string},
                                   {"folder", ArgType::string, Presence::optional}};
// An absent or null caseSensitive searches without regard to case, the same as false.
constexpr ArgSpec kGrepArgs[] = {{"folder", ArgType::string},
                                 {"query", ArgType::string},
                                 {"caseSensitive", ArgType::boolean, Presence::optional}};
// The tests call the handlers directly on their own thread, so the RunsOn value of a row has no
// effect here and a command has finished when its call returns.
constexpr CommandSpec kRows[] = {
    {"index_workspace", RunsOn::async, kIndexArgs, "null", &handle_index_workspace},
    {"search_workspace", RunsOn::main, kSearchArgs, "R.SearchResult[]", &handle_search_workspace},
    {"search_workspace_grep", RunsOn::async, kGrepArgs, "R.GrepResult[]",
     &handle_search_workspace_grep},
};

const CommandSpec& row(std::string_view name) {
    for (const CommandSpec& spec : command_table()) {
        if (spec.name == name) return spec;
    }
    for (const CommandSpec& spec : kRows) {
        if (spec.name == name) return spec;
    }
    throw std::logic_error("no row");
}

// A folder of the system, which the guard refuses.
#ifdef _WIN32
const std::string kSystemDirectory = platform::protected_directories().front();
#else
const std::string kSystemDirectory = "/etc";
#endif
const std::string kSystemRefusal = "Acesso negado: diretório de sistema protegido '" + kSystemDirectory + "'";

// Creates the parent directories and replaces a file that already exists. Binary mode matters
// because the tests depend on exact bytes such as CRLF endings and invalid UTF-8. The temporary
// stream closes at the end of its statement, so the text is on disk before a command reads it.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class IndexSearch : public testing::Test {
protected:
    void SetUp() override {
        // Results are compared with expected paths as plain text. A temporary directory reached
        // through a symbolic link would give two spellings of one path, so the base is resolved
        // once and the other paths are built from it.
        base_ = fs::canonical(tmp_.path());
        auto db = db::open_database(base_ / "data");
        // A failed assertion here makes gtest skip the test body, so no test runs with a null
        // database.
        ASSERT_TRUE(db.has_value()) << db.error();
        db_ = std::move(*db);
        // The context only borrows the pointer; db_ keeps ownership and lives as long as the
        // fixture.
        ctx_.db = db_.get();
        ws_ = base_ / "ws";
        fs::create_directories(ws_);
    }

    void TearDown() override { links_.remove_all(); }

    void link_directory(const fs::path& target, const fs::path& link) {
        links_.directory(target, link);
    }
    void link_file(const fs::path& target, const fs::path& link) { links_.file(target, link); }

    // Takes the arguments through the same decoding as the row declares and then runs the handler.
    // A decoding error and a handler error come back in the same form, so a test can check either
    // through the one Result.
    Result<json> call(std::string_view name, const json& args) {
        const CommandSpec& spec = row(name);
        auto decoded = decode_args(spec, args);
        if (!decoded) return fail(decoded.error());
        return spec.handler(ctx_, *decoded);
    }

    void index(const fs::path& folder) {
        auto result = call("index_workspace", {{"folder", p(folder)}});
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_TRUE(result->is_null());
    }

    // Paths of the hits, sorted; the query must succeed.
    std::vector<std::string> search(const std::string& query, const json& folder = nullptr) {
        auto result = call("search_workspace", {{"query", query}, {"folder", folder}});
        EXPECT_TRUE(result.has_value()) << result.error();
        std::vector<std::string> paths;
        // EXPECT_TRUE does not stop the function, so a failed call must leave here before the
        // result is dereferenced.
        if (!result) return paths;
        for (const json& hit : *result) paths.push_back(hit.at("path").get<std::string>());
        // Sorting takes the ranking out of the comparison. Repeated paths are kept, so a file
        // indexed twice would show up as two entries.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Every path the index holds, sorted.
    std::vector<std::string> indexed() {
        // The lock is declared before the statement and therefore released after it: the statement
        // is finished while the connection is still held.
        auto reader = db_->reader.lock();
        std::vector<std::string> paths;
        auto stmt = db::prepare_with(**reader, "SELECT path FROM file_index ORDER BY path");
        EXPECT_TRUE(db::each_row(*stmt, [&](db::Statement& s) {
                        paths.push_back(s.column_text(0));
                    }).has_value());
        return paths;
    }

    json grep(const fs::path& folder, const std::string& query,
              const json& case_sensitive = nullptr) {
        auto result = call(
            "search_workspace_grep",
            {{"folder", p(folder)}, {"query", query}, {"caseSensitive", case_sensitive}});
        EXPECT_TRUE(result.has_value()) << result.error();
        return result.value_or(json::array());
    }

    // A path as the commands give it: in the system's own form ("a/b" below a folder
    // reads "a\\b" on Windows).
    static std::string p(const fs::path& path) { return platform::path_bytes(fs::path(path).make_preferred()); }

    test::TempDir tmp_;
    fs::path base_, ws_;
    test::FixtureLinks links_;
    std::unique_ptr<db::DbState> db_;
    AppContext ctx_;
};

// ---- Match expressions ---------------------------------------------------------------------

TEST(MatchExpression, QuotesEveryWordAndDropsWhatCannotBeSearched) {
    // The loop builds a query of 25 words, "w1 w2 ... w25 ", and the expression expected from it,
    // which stops at the twentieth: "w1" "w2" up to "w20", each in its own quotes.
    std::string twenty_five;
    std::string first_twenty;
    for (int i = 1; i <= 25; ++i) {
        twenty_five += "w" + std::to_string(i) + " ";
        // The first word has no space before it and the later ones do, because the expected text
        // has single spaces between words and none at the ends.
        if (i <= 20) first_twenty += (i > 1 ? " \"w" : "\"w") + std::to_string(i) + "\"";
    }
    // Inside double quotes FTS5 reads a word as a string and not as syntax, and a quote within it
    // is written twice, so say"hi becomes "say""hi". Control characters are deleted before the
    // split into words, which is why a tab joins its neighbours into "tabhere" while a no-break
    // space separates them.
    const struct {
        std::string query;
        std::string expected;
    } cases[] = {
        {"hello world", "\"hello\" \"world\""},
        {"  spaced\u00A0\u2003out  ", "\"spaced\" \"out\""},  // Unicode white space
        {"\"quoted\"", "\"quoted\""},                         // outer quotes removed
        {"\"\"a\"\"", "\"a\""},
        {"say\"hi", "\"say\"\"hi\""},                            // inner quote doubled
        {"NEAR OR AND NOT", "\"NEAR\" \"OR\" \"AND\" \"NOT\""},  // no FTS5 operators
        {"c++ -- * ^", "\"c++\""},                               // no letter or digit: dropped
        {"!!! ... \"\" \"", ""},
        {"tab\there", "\"tabhere\""},                        // controls removed first
        {"next\u0085line\u009Fend\x7F", "\"nextlineend\""},  // C1 controls and DEL too
        {"ação ÇÃO", "\"ação\" \"ÇÃO\""},
        {"日本語 ٣", "\"日本語\" \"٣\""},
        {"\"\" x", "\"x\""},
        {twenty_five, first_twenty},
        {"!! " + twenty_five, first_twenty},  // skipped words do not count
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_match_expression(c.query), c.expected) << c.query;
    }
}

// ---- Index ---------------------------------------------------------------------------------

TEST(IndexNames, CredentialGeneratedAndBinaryNamesAreNotIndexed) {
    // The names are given in lower case, as the parameter expects. In this table a sensitive name
    // is never indexable, while a name such as yarn.lock is refused without being sensitive. Some
    // rules look at the whole name ("shadow" but not "shadow.txt"), others at a part in the middle
    // ("cert.pem.bak").
    const struct {
        const char* lower_name;
        bool sensitive;
        bool indexable;
    } cases[] = {
        {"main.rs", false, true},
        {"readme", false, true},
        {"environment.ts", false, true},  // begins with "env", not "env."
        {"env", true, false},
        {"env.local", true, false},
        {".env", true, false},
        {"prod.env", true, false},
        {"app.env.example", true, false},
        {"aws_credentials", true, false},
        {"client_secret.txt", true, false},
        {"my-service-account.json", true, false},
        {"service_account.yaml", true, false},
        {"proj-firebase-adminsdk-1.json", true, false},
        {"passwords.md", true, false},
        {"cert.pem.bak", true, false},
        {"tls.key.old", true, false},
        {"id_ed25519_work", true, false},
        {"id_dsa.pub", true, false},
        {"apple.p8", true, false},
        {"bundle.pkcs12", true, false},
        {"ca.der", true, false},
        {"ca.cer", true, false},
        {"github.token", true, false},
        {"auth.json", true, false},
        {"known_hosts", true, false},
        {"authorized_keys", true, false},
        {"shadow", true, false},
        {"passwd", true, false},
        {"yarn.lock", false, false},
        {"thumbs.db", false, false},
        {"bundle.min.css", false, false},
        {"photo.jpeg", false, false},
        {"lib.so", false, false},
        {"a.out.map", false, false},
        {".gitignore", false, false},
        {"archive.tar.gz", false, false},
        {"notes.", false, true},
        {"shadow.txt", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_sensitive_file_name(c.lower_name), c.sensitive) << c.lower_name;
        EXPECT_EQ(is_indexable_file_name(c.lower_name), c.indexable) << c.lower_name;
    }
}

TEST_F(IndexSearch, ReindexingReplacesTheFolderRowsAndKeepsOtherWorkspaces) {
    const fs::path other = base_ / "other";
    write(ws_ / "a.txt", "alpha shared");
    write(ws_ / "sub" / "b.txt", "beta shared");
    write(other / "c.txt", "gamma shared");
    index(ws_);
    index(other);
    EXPECT_EQ(search("shared"), (std::vector<std::string>{p(other / "c.txt"), p(ws_ / "a.txt"),
                                                          p(ws_ / "sub" / "b.txt")}));

    fs::remove(ws_ / "sub" / "b.txt");
    write(ws_ / "d.txt", "delta shared");
    index(ws_);
    EXPECT_EQ(search("shared"),
              (std::vector<std::string>{p(other / "c.txt"), p(ws_ / "a.txt"), p(ws_ / "d.txt")}));
    EXPECT_TRUE(search("beta").empty());

    // Indexing the same folder written with a trailing separator still replaces its rows.
    index(p(ws_) + "/");
    EXPECT_EQ(indexed().size(), 3u);
}

TEST_F(IndexSearch, LikeWildcardsInFolderNamesAreLiteral) {
    // "_" and "%" would match "X" and anything in an unescaped LIKE; the sibling starts with
    // the same text.
    const fs::path folder = base_ / "w_s%1";
    // The folder's whole path is a prefix of this one, so a filter has to end at a separator and
    // not merely compare leading text.
    const fs::path sibling = base_ / "w_s%1-sibling";
    // Read as a LIKE pattern, "w_s%1" matches this name: "_" takes the X and "%" takes YZ.
    const fs::path lookalike = base_ / "wXsYZ1";
    for (const fs::path& dir : {folder, sibling, lookalike}) write(dir / "note.txt", "marker");
    for (const fs::path& dir : {folder, sibling, lookalike}) index(dir);

    EXPECT_EQ(search("marker", p(folder)), (std::vector<std::string>{p(folder / "note.txt")}));
    // Extra trailing separators are dropped before the folder is compared, so "//" selects the
    // same rows as the bare path.
    EXPECT_EQ(search("marker", p(folder) + "//"),
              (std::vector<std::string>{p(folder / "note.txt")}));
    EXPECT_EQ(search("marker", p(sibling)), (std::vector<std::string>{p(sibling / "note.txt")}));
    EXPECT_EQ(search("marker", "  ").size(), 3u);  // a blank folder is no filter

    // The folder is now empty. Indexing it must still delete its old row although there is nothing
    // to put in its place.
    fs::remove(folder / "note.txt");
    index(folder);
    // Sorted here because indexed() returns paths in byte order, where "X" (0x58) comes before "_"
    // (0x5F): the lookalike precedes the sibling.
    std::vector<std::string> untouched = {p(sibling / "note.txt"), p(lookalike / "note.txt")};
    std::sort(untouched.begin(), untouched.end());
    EXPECT_EQ(indexed(), untouched);
}

TEST_F(IndexSearch, OnlyTextFilesWithinTheLimitsAreIndexed) {
    fs::create_directories(ws_ / "linked");
    const struct {
        std::string path;
        std::string content;
        bool indexed;
    } files[] = {
        {"exact.txt", std::string(102400, 'a'), true},
        {"over.txt", std::string(102401, 'a'), false},
        {"empty.txt", "", false},
        {"src/main.cpp", "int main() {}", true},
        {"Makefile", "all:", true},
        {"notes.key.txt", "not a key file by its extension", false},  // ".key." is sensitive
        {".env.local", "TOKEN=1", false},
        {"env.production", "TOKEN=1", false},
        {"server.key", "-----BEGIN", false},
        {"credentials.json", "{}", false},
        {"My_Secret_Notes.md", "x", false},
        {"id_rsa.pub", "ssh-rsa AAAA", false},
        {"package-lock.json", "{}", false},
        {"app.min.js", "x", false},
        {"logo.PNG", "not really a png", false},
        {"archive.tar", "x", false},
        {"data.lock", "x", false},
        {".eslintrc", "{}", false},
        {"node_modules/pkg/index.js", "x", false},
        {".git/HEAD", "ref", false},
        {".idea/workspace.xml", "<x/>", false},
        {"sub/.cache/a.txt", "x", false},
        {"Build/out.txt", "x", false},  // directory names compare lower-cased
        {"venv/lib.py", "x", false},
        {"latin1.txt", "caf\xE9", false},
        {"nul.txt", std::string("a\0b", 3), false},
    };
    for (const auto& f : files) write(ws_ / f.path, f.content);
    write(base_ / "outside.txt", "outside");
    link_file(base_ / "outside.txt", ws_ / "link.txt");
    link_directory(base_, ws_ / "linked" / "up");

    index(ws_);
    std::vector<std::string> expected;
    for (const auto& f : files) {
        if (f.indexed) expected.push_back(p(ws_ / f.path));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(indexed(), expected);
}

TEST_F(IndexSearch, ByteOrderMarkIsStrippedAndSnippetsMarkTheHit) {
    // The literal is split after the mark because a hex escape takes every hex digit that follows,
    // and the "f" of "first" would be read as part of \xBF.
    write(ws_ / "bom.txt",
          "\xEF\xBB\xBF"
          "first words here");
    index(ws_);
    {
        // The block ends the lock before the search below, which needs the same reader connection.
        auto reader = db_->reader.lock();
        auto stmt = db::prepare_with(**reader, "SELECT content FROM file_index");
        ASSERT_TRUE(stmt->step().value());
        EXPECT_EQ(stmt->column_text(0), "first words here");
    }

    auto hits = call("search_workspace", {{"query", "words"}});
    ASSERT_TRUE(hits.has_value());
    // The result is an array with one object. The snippet wraps the matched word in <b> tags and
    // starts at "first", with no trace of the mark.
    EXPECT_EQ(
        *hits,
        (json::array({{{"path", p(ws_ / "bom.txt")}, {"snippet", "first <b>words</b> here"}}})));
}

TEST_F(IndexSearch, TheTableKeepsItsDefaultSettings) {
    write(ws_ / "a.txt", "text");
    index(ws_);
    auto reader = db_->reader.lock();
    // FTS5 keeps a table's options as rows in its own _config table. They are stored in the
    // database file, so a value changed for one indexing run would stay in force for later
    // connections. The row must exist and hold the default of 1048576 bytes.
    auto stmt = db::prepare_with(**reader, "SELECT v FROM file_index_config WHERE k = 'hashsize'");
    ASSERT_TRUE(stmt.has_value()) << stmt.error();
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->column_int(0), 1048576);  // FTS5's default
}

TEST_F(IndexSearch, StopsAfterFiveThousandFiles) {
    // The 5003 files are spread over seven directories of about 715 each, so the limit can be
    // reached only by counting across directories. Three files are left out; which ones is not
    // checked.
    for (int i = 0; i < 5003; ++i)
        write(ws_ / ("d" + std::to_string(i % 7)) / (std::to_string(i) + ".txt"), "x");
    index(ws_);
    EXPECT_EQ(indexed().size(), kMaxIndexedFiles);
}

TEST_F(IndexSearch, RefusedFolderIsReportedAsTheGuardSaysIt) {
    auto result = call("index_workspace", {{"folder", kSystemDirectory}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kSystemRefusal);
}

// ---- Index queries --------------------------------------------------------------------------

TEST_F(IndexSearch, QueriesAreLiteralAndLimited) {
    // These twenty words fill the query limit exactly. With five absent words added the file is
    // still found, because the extra words are cut off; "word1 absent1" stays within the limit and
    // finds nothing, because each word that is kept must match.
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += "word" + std::to_string(i) + " ";
    write(ws_ / "twenty.txt", twenty);
    write(ws_ / "quote.txt", "she said \"hi there\" and left");
    write(ws_ / "ops.txt", "NEAR the OR gate");
    index(ws_);

    const std::string quote = p(ws_ / "quote.txt");
    const struct {
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {"!!! ... ---", {}},
        {"\"\" \"", {}},
        {"said\"hi", {quote}},  // a phrase of both words, not a syntax error
        {"\"hi", {quote}},
        {"NEAR(", {p(ws_ / "ops.txt")}},  // an operator is just a word
        {"OR gate", {p(ws_ / "ops.txt")}},
        {twenty + "absent1 absent2 absent3 absent4 absent5", {p(ws_ / "twenty.txt")}},
        {"word1 absent1", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.query;
}

// A holder that failed inside the lock leaves it poisoned for everyone after it.
template <typename T>
void poison(Guarded<T>& guarded) {
    // The lock has to be a local inside the try block: the exception destroys it while unwinding,
    // and that is when the guard records the failure. The handler then swallows the exception so
    // the test can go on.
    try {
        auto lock = guarded.lock();
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(guarded.poisoned());
}

TEST_F(IndexSearch, PoisonedConnectionsAndQueriesThatNeedNoDatabase) {
    write(ws_ / "a.txt", "text");
    poison(db_->reader);
    auto empty = call("search_workspace", {{"query", "\"!\" ..."}});
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(*empty, json::array());
    auto refused = call("search_workspace", {{"query", "text"}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kPoisonedLock);

    poison(db_->writer);
    auto index_refused = call("index_workspace", {{"folder", p(ws_)}});
    ASSERT_FALSE(index_refused.has_value());
    EXPECT_EQ(index_refused.error(), kPoisonedLock);
}

TEST_F(IndexSearch, StatementErrorsAreReturnedAsTheirText) {
    {
        // The block releases the writer before the search runs. The search then meets the missing
        // table through the reader connection, and SQLite's message is returned without a prefix.
        auto writer = db_->writer.lock();
        ASSERT_TRUE((*writer)->exec("DROP TABLE file_index").has_value());
    }
    auto result = call("search_workspace", {{"query", "anything"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "no such table: file_index");
}

TEST_F(IndexSearch, AtMostFiveHits) {
    // All eight files match equally, so the five hits come from the limit and not from the query.
    for (int i = 0; i < 8; ++i) write(ws_ / (std::to_string(i) + ".txt"), "common");
    index(ws_);
    EXPECT_EQ(search("common").size(), 5u);
}

// ---- Line search -----------------------------------------------------------------------------

struct Hit {
    // The path is relative to the folder that was searched and uses "/" between its parts.
    std::string file;
    // Lines count from 1.
    std::uint64_t line;
    // The text as returned, which is not always the text that was matched: white space at the ends
    // is trimmed and long lines are cut.
    std::string text;
    bool operator==(const Hit&) const = default;
};

// Lets gtest print a readable hit when a comparison fails, in place of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const Hit& h) {
    return os << h.file << ":" << h.line << ": " << h.text;
}

// Reads the results by key with at(), so a missing or renamed key throws and fails the test
// instead of producing an empty field.
std::vector<Hit> hits(const json& results) {
    std::vector<Hit> out;
    for (const json& r : results) {
        out.push_back({r.at("file").get<std::string>(), r.at("line_number").get<std::uint64_t>(),
                       r.at("line_text").get<std::string>()});
    }
    return out;
}

// Orders hits by file and then by line, which keeps the tests independent of the order in which
// the folder is walked.
std::vector<Hit> sorted(std::vector<Hit> h) {
    std::sort(h.begin(), h.end(), [](const Hit& a, const Hit& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return h;
}

TEST_F(IndexSearch, GrepCaseSensitivity) {
    write(ws_ / "a.txt", "// TODO: fix\nnothing\n");
    write(ws_ / "b.txt", "ΑΓΑΠΗ ΚΑΙ ΣΟΦΟΣ\nAÇÃO\nİSTANBUL todo\nkelvin 300\u212A\n");
    // The two spellings differ in the last letter alone, U+03C3 against U+03C2. Escapes are used
    // because the letters are easily confused in the source.
    const std::string sigma = "\u03C3\u03BF\u03C6\u03BF\u03C3";        // σοφοσ
    const std::string final_sigma = "\u03C3\u03BF\u03C6\u03BF\u03C2";  // σοφος
    const struct {
        std::string query;
        json case_sensitive;
        std::vector<Hit> expected;
    } cases[] = {
        {"todo", nullptr, {{"a.txt", 1, "// TODO: fix"}, {"b.txt", 3, "İSTANBUL todo"}}},
        {"todo", false, {{"a.txt", 1, "// TODO: fix"}, {"b.txt", 3, "İSTANBUL todo"}}},
        {"todo", true, {{"b.txt", 3, "İSTANBUL todo"}}},
        {"TODO", true, {{"a.txt", 1, "// TODO: fix"}}},
        {"ção", nullptr, {{"b.txt", 2, "AÇÃO"}}},
        {"ção", true, {}},
        {"ÇÃO", true, {{"b.txt", 2, "AÇÃO"}}},
        // The final sigma lower-cases to ς in the line and in the query alike.
        {sigma, nullptr, {}},
        {final_sigma, nullptr, {{"b.txt", 1, "ΑΓΑΠΗ ΚΑΙ ΣΟΦΟΣ"}}},
        {"ΣΟΦΟΣ", nullptr, {{"b.txt", 1, "ΑΓΑΠΗ ΚΑΙ ΣΟΦΟΣ"}}},
        {"300k", nullptr, {{"b.txt", 4, "kelvin 300\u212A"}}},  // Kelvin sign lower-cases to k
        {"i\u0307stanbul", nullptr, {{"b.txt", 3, "İSTANBUL todo"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted(hits(grep(ws_, c.query, c.case_sensitive))), c.expected)
            << c.query << " " << c.case_sensitive;
    }
}

TEST_F(IndexSearch, GrepPathsLineNumbersAndLineText) {
    write(ws_ / "sub" / "dir" / "crlf.txt",
          "one\r\ntwo\r\n  \tneedle here\r\nneedle\r\r\nlast needle");
    write(ws_ / "top.txt", "needle");
    std::string long_line;
    for (int i = 0; i < 250; ++i) long_line += "é";  // 250 characters, 500 bytes
    long_line += " needle";
    write(ws_ / "long.txt", "x\n" + long_line + "\n");

    // The cut at 400 bytes keeps 200 of the two-byte "é", so no character is split. The word
    // "needle" begins after byte 500, beyond the cut, which shows that the whole line is matched
    // before it is shortened.
    EXPECT_EQ(sorted(hits(grep(ws_, "needle"))),
              (std::vector<Hit>{{"long.txt", 2, long_line.substr(0, 400)},
                                {"sub/dir/crlf.txt", 3, "needle here"},
                                {"sub/dir/crlf.txt", 4, "needle"},
                                {"sub/dir/crlf.txt", 5, "last needle"},
                                {"top.txt", 1, "needle"}}));
    // The carriage return of a CRLF ending is not in the line; a lone one is.
    EXPECT_EQ(hits(grep(ws_ / "sub", "needle\r", true)),
              (std::vector<Hit>{{"dir/crlf.txt", 4, "needle"}}));
    EXPECT_EQ(hits(grep(ws_, "here\r", true)), std::vector<Hit>{});
}

TEST_F(IndexSearch, GrepStopsAtTwoHundredLines) {
    std::string many;
    // Each file has 150 matching lines, fewer than the limit of 200. The cap is therefore reached
    // only if hits are counted over the whole walk and not per file.
    for (int i = 0; i < 150; ++i) many += "match " + std::to_string(i) + "\n";
    write(ws_ / "a.txt", many);
    write(ws_ / "b.txt", many);
    EXPECT_EQ(grep(ws_, "match").size(), kMaxGrepResults);
    EXPECT_EQ(grep(ws_ / "a.txt", "match").size(), 0u);  // a file is not a folder to walk
}

TEST_F(IndexSearch, GrepSkipsSecretsBuildOutputLinksAndNonText) {
    const struct {
        std::string path;
        bool searched;
    } files[] = {
        {".eslintrc", true},
        {"Build/kept.txt", true},  // directory names compare exactly
        {".github/ci.yml", true},
        {"exact.txt", true},  // 2 MiB exactly
        {"notes.pem.txt", true},
        {".claude.json", false},
        {".env", false},
        {".ENV.local", false},
        {"tls.KEY", false},
        {"cert.pfx", false},
        {"id_rsa", false},
        {".npmrc", false},
        {"big.txt", false},  // one byte over 2 MiB
        {"latin1.txt", false},
        {".git/x.txt", false},
        {"build/x.txt", false},
        {"node_modules/x.txt", false},
        {".tavrino-worktrees/x.txt", false},
    };
    // Where names fold case (Windows), "Build" and "build" are one folder: the exact-case
    // one is not there to keep.
    write(ws_ / "Case.probe", "");
    const bool folds_case = fs::exists(ws_ / "case.probe");
    fs::remove(ws_ / "Case.probe");
    auto applies = [&](const std::string& path) { return !(folds_case && path == "Build/kept.txt"); };
    for (const auto& f : files) {
        if (!applies(f.path)) continue;
        std::string content = "secret word\n";
        if (f.path == "exact.txt") content.resize(kMaxGrepFileSize, 'x');
        if (f.path == "big.txt") content.resize(kMaxGrepFileSize + 1, 'x');
        if (f.path == "latin1.txt") content += "caf\xE9\n";
        write(ws_ / f.path, content);
    }
    write(base_ / "outside.txt", "secret word");
    link_file(base_ / "outside.txt", ws_ / "link.txt");
    link_directory(base_, ws_ / "up");

    std::set<std::string> expected;
    for (const auto& f : files) {
        if (f.searched && applies(f.path)) expected.insert(f.path);
    }
    std::set<std::string> found;
    for (const Hit& h : hits(grep(ws_, "secret word"))) found.insert(h.file);
    EXPECT_EQ(found, expected);
}

TEST_F(IndexSearch, GrepBlankQueryAndRefusedFolder) {
    write(ws_ / "a.txt", "   ");
    EXPECT_EQ(grep(ws_, " \t\u00A0"), json::array());
    EXPECT_EQ(grep(ws_, "two\nlines"), json::array());
    auto refused = call("search_workspace_grep", {{"folder", kSystemDirectory}, {"query", "root"}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kSystemRefusal);
    // A blank query is answered before the folder is looked at.
    EXPECT_EQ(call("search_workspace_grep", {{"folder", kSystemDirectory}, {"query", " "}}).value(),
              json::array());
}

// What one depth-first walk in listing order finds, line by line: the order the line search
// reports in, worked out here the plain way.
void walk_in_order(const fs::path& dir, const std::string& rel, const std::string& needle,
                   std::vector<Hit>& out) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = platform::path_bytes(entry.path().filename());
        const fs::path path = entry.path();
        if (fs::is_directory(fs::symlink_status(path))) {
            walk_in_order(path, rel + name + "/", needle, out);
        } else {
            std::ifstream in(path);
            std::uint64_t number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                if (line.find(needle) != std::string::npos) out.push_back({rel + name, number, line});
            }
        }
    }
}

TEST_F(IndexSearch, GrepOnEveryCoreReportsWhatOneWalkInOrderWould) {
    // 3 × 4 × 3 directories of files with 4 hits each: far more than the cap, spread wide
    // and deep so that the workers split it between them.
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 4; ++b) {
            for (int c = 0; c < 3; ++c) {
                const fs::path dir = ws_ / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) /
                                     ("c" + std::to_string(c));
                for (int f = 0; f < 3; ++f) {
                    std::string text;
                    for (int l = 0; l < 6; ++l) {
                        text += l % 3 == 1 ? "no\n" : "Match " + std::to_string(f * 10 + l) + "\n";
                    }
                    write(dir / ("f" + std::to_string(f) + ".txt"), text);
                }
            }
            write(ws_ / ("a" + std::to_string(a)) / ("top" + std::to_string(b) + ".txt"), "Match top\n");
        }
    }
    std::vector<Hit> expected;
    walk_in_order(ws_, "", "Match", expected);
    ASSERT_GT(expected.size(), kMaxGrepResults);
    expected.resize(kMaxGrepResults);
    for (unsigned workers : {1u, 2u, 8u}) {
        for (bool case_sensitive : {true, false}) {
            EXPECT_EQ(hits(search_workspace_lines(ws_, case_sensitive ? "Match" : "MATCH",
                                                  case_sensitive, workers)),
                      expected)
                << workers << " workers, case-sensitive " << case_sensitive;
        }
    }
}

TEST_F(IndexSearch, GrepWhileTheTreeChangesNeitherFailsNorRepeats) {
    for (int d = 0; d < 20; ++d) {
        write(ws_ / ("d" + std::to_string(d)) / "x" / "f.txt", "hit\nhit\n");
    }
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int round = 0; !stop.load(); ++round) {
            std::error_code ignored;
            const fs::path d = ws_ / ("d" + std::to_string(round % 20));
            const fs::path moved = ws_ / ("m" + std::to_string(round % 7));
            fs::rename(d, moved / "in", ignored);  // fails while `moved` is missing
            fs::create_directories(moved, ignored);
            fs::rename(moved / "in", d, ignored);
            write(d / ("new" + std::to_string(round % 5) + ".txt"), "hit\n");
            fs::remove_all(ws_ / ("m" + std::to_string((round + 3) % 7)), ignored);
        }
    });
    for (int i = 0; i < 30; ++i) {
        const std::vector<Hit> found = hits(search_workspace_lines(ws_, "hit", false, 4));
        std::set<std::pair<std::string, std::uint64_t>> seen;
        for (const Hit& h : found) {
            EXPECT_TRUE(seen.emplace(h.file, h.line).second) << "reported twice: " << h;
            EXPECT_EQ(h.text, "hit");
        }
        EXPECT_LE(found.size(), kMaxGrepResults);
    }
    stop = true;
    changer.join();
}

// Lines built from characters whose lower-casing is unusual, and needles taken from them:
// every line the search reports, and only those, lower-cases to a line holding the
// lower-cased needle.
TEST_F(IndexSearch, GrepIgnoringCaseMatchesLowerCasingLineByLine) {
    const std::vector<std::string> alphabet = {
        "a", "A", "k", "K", "\u212A", "i", "I", "\u0130", "\u0131", "\u0307", "\u03C3", "\u03C2",
        "\u03A3", "\u00DF", "\u1E9E", "\u01C5", "\u01C4", "\u03A9", "\u2126", "\u03C9", "\u00E9",
        "\u00C9", "\u0416", "\u0436", " ", "x", "'", "\r"};
    std::mt19937 random(20270103);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        std::string line;
        for (std::size_t n = 1 + pick(12); n > 0; --n) {
            std::string c = alphabet[pick(alphabet.size())];
            if (c == "\r" && n > 1) c = "x";  // a carriage return only at the end
            line += c;
        }
        lines.push_back(line);
        text += line + "\n";
    }
    write(ws_ / "cases.txt", text);
    for (int q = 0; q < 200; ++q) {
        // A piece of a line, in another case now and then, or a made-up one.
        std::string query;
        const std::string& from = lines[pick(lines.size())];
        if (q % 4 == 0) {
            for (std::size_t n = 1 + pick(4); n > 0; --n) query += alphabet[pick(alphabet.size() - 1)];
        } else {
            const std::size_t start = pick(from.size());
            query = from.substr(start, 1 + pick(from.size() - start));
            if (!is_valid_utf8(query)) continue;
            if (q % 3 == 0) query = to_lower(query);
        }
        if (query.find_first_not_of(" \r") == std::string::npos) continue;
        std::set<std::uint64_t> expected;
        const std::string needle = to_lower(query);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string line = lines[i];
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (to_lower(line).find(needle) != std::string::npos) expected.insert(i + 1);
        }
        std::set<std::uint64_t> found;
        for (const Hit& h : hits(search_workspace_lines(ws_, query, false, 2))) found.insert(h.line);
        if (expected.size() > kMaxGrepResults) continue;
        EXPECT_EQ(found, expected) << "query " << query;
    }
}

}  // namespace
}  // namespace tavrino::workspace
