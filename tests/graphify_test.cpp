// The knowledge-graph commands with a fake graphify (the test fake, driven by environment
// variables) installed in a temporary home or on PATH, on real folders.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/assets.h"
#include "commands/graph/graphify_runner.h"
#include "runtime/app.h"
#include "runtime/dispatcher.h"
#include "support/bridge_client.h"
#include "support/command_call.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::graph {
namespace {
namespace fs = std::filesystem;

// SetUp and the StepFailures loop unset these names, so a value from the developer's shell or an
// earlier case can't steer the fake. A new fake variable has to be added here to get the same
// reset. FAKE_GRAPHIFY_LOG is left out because SetUp gives it a value that must last for the whole
// test.
const char* const kFakeVariables[] = {
    "FAKE_GRAPHIFY_GRAPH",        "FAKE_GRAPHIFY_HTML",           "FAKE_GRAPHIFY_REMOVE_SELF",
    "FAKE_GRAPHIFY_EXTRACT_EXIT", "FAKE_GRAPHIFY_EXTRACT_STDOUT", "FAKE_GRAPHIFY_EXTRACT_STDERR",
    "FAKE_GRAPHIFY_CLUSTER_EXIT", "FAKE_GRAPHIFY_CLUSTER_STDOUT", "FAKE_GRAPHIFY_CLUSTER_STDERR",
    "FAKE_GRAPHIFY_EXPORT_EXIT",  "FAKE_GRAPHIFY_EXPORT_STDOUT",  "FAKE_GRAPHIFY_EXPORT_STDERR",
};

using test::read_file;
using test::write_file;

// A document graphify could write: `nodes` nodes and `edges` edges under `edge_key`.
std::string document(int nodes, int edges, const std::string& edge_key = "links") {
    // The edge key is a parameter because the decoder takes the edge list as either `links` or
    // `edges`; both spellings appear in these tests.
    json doc = {{"directed", false}, {"nodes", json::array()}, {edge_key, json::array()}};
    for (int i = 0; i < nodes; ++i) {
        doc["nodes"].push_back({{"id", "n" + std::to_string(i)},
                                {"label", "Node " + std::to_string(i)},
                                {"community", i % 3}});
    }
    // Endpoints wrap round, so there may be more edges than nodes: with 12 nodes, edge 29 runs
    // from n5 to n6. The modulo needs at least one node as soon as `edges` is above zero.
    for (int i = 0; i < edges; ++i) {
        doc[edge_key].push_back({{"source", "n" + std::to_string(i % nodes)},
                                 {"target", "n" + std::to_string((i + 1) % nodes)},
                                 {"relation", "calls"}});
    }
    return doc.dump(2);
}

// Gives each test its own home, tool folder and workspace under one temporary root, and points the
// environment at them. A test installs the fake, tells it through variables what to write or how
// to fail, calls a command on the workspace, then checks both the result and the log of what the
// fake was asked to run.
class Graphify : public testing::Test {
  protected:
    void SetUp() override {
        // Symbolic links are resolved up front because the tests compare these paths exactly, both
        // with what the lookup returns and with the working directory in the fake's log.
        root_ = fs::canonical(tmp_.path());
        home_ = root_ / "home";
        tools_ = root_ / "tools";
        folder_ = root_ / "workspace";
        log_ = root_ / "graphify.log";
        fs::create_directories(home_);
        fs::create_directories(tools_);
        fs::create_directories(folder_);
        env_.set("HOME", home_.string());
        // Replacing PATH keeps a graphify from the developer's own tool folders out of the lookup.
        // `tools_` starts empty, so a test has to install there to be found by PATH.
        env_.set("PATH", tools_.string() + ":/usr/bin:/bin");
        env_.set("FAKE_GRAPHIFY_LOG", log_.string());
        for (const char* name : kFakeVariables) env_.set(name, std::nullopt);
    }

    // The mode is replaced as a whole, not added to: the default gives 0700, while read plus write
    // gives 0600, a file that exists but can't be executed.
    fs::path install(const fs::path& dir, fs::perms perms = fs::perms::owner_all) {
        fs::create_directories(dir);
        const fs::path tool =
            test::program_in(test::install_fake(dir, "graphify", "graphify"), "graphify");
        fs::permissions(tool, perms);
        return tool;
    }
    fs::path install_in_home() { return install(home_ / ".local/bin"); }

    // The graph the fake's extract step writes.
    void extract_writes(const std::string& text) {
        // The source graph sits outside the workspace, so wiping `folder_` or `graphify-out`
        // between cases doesn't take it away. Calling this again overwrites the same file.
        const fs::path source = root_ / "source-graph.json";
        write_file(source, text);
        env_.set("FAKE_GRAPHIFY_GRAPH", source.string());
    }

    // The folder is a plain string rather than a path so that tests can pass values no workspace
    // could have, such as one with an embedded null byte.
    Result<json> call(const std::string& name, const std::string& folder) {
        return test::call_command(ctx_, name, {{"folder", folder}});
    }
    Result<json> call(const std::string& name) { return call(name, folder_.string()); }

    // What the fake was asked to do: "<working directory>\t<arguments>" per run.
    std::vector<std::string> runs() {
        // The log doesn't exist until the fake runs, so tests that expect no runs count on
        // read_file giving empty text for a missing file, which yields an empty list here.
        std::vector<std::string> lines;
        std::istringstream in(read_file(log_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string run_line(const std::string& arguments) {
        return folder_.string() + "\t" + arguments;
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the environment and
    // context declared after it. `ctx_` is built before SetUp runs, that is, before HOME and PATH
    // point at the test folders.
    test::TempDir tmp_;
    test::ScopedEnv env_;
    AppContext ctx_;
    fs::path root_;
    fs::path home_;
    fs::path tools_;
    fs::path folder_;
    fs::path log_;
};

// ---- Finding the tool ------------------------------------------------------------------

TEST_F(Graphify, FoundOnTheSearchPathThenInTheUsualPlaces) {
    // Paths are relative to the test root, so "home/bin" is HOME's bin and "tools" is the PATH
    // entry set in SetUp. The expected path names the winner where several candidates exist.
    const struct {
        const char* name;
        std::vector<std::string> executables;  // under the test root
        std::vector<std::string> directories;  // named graphify, under the test root
        std::vector<std::string> plain_files;  // not executable
        bool home_set;
        std::optional<std::string> found;  // under the test root
    } cases[] = {
        {"only in HOME/.cargo/bin", {"home/.cargo/bin"}, {}, {}, true, "home/.cargo/bin/graphify"},
        {"only on PATH", {"tools"}, {}, {}, false, "tools/graphify"},
        {"HOME tool directories come before PATH",
         {"tools", "home/bin"},
         {},
         {},
         true,
         "home/bin/graphify"},
        {"a directory named graphify is skipped",
         {"home/bin"},
         {"home/.local/bin"},
         {},
         true,
         "home/bin/graphify"},
        {"a directory on PATH is skipped", {}, {"tools"}, {}, false, std::nullopt},
        {"not executable: not on the search path, but a HOME place takes it",
         {},
         {},
         {"home/.local/bin"},
         true,
         "home/.local/bin/graphify"},
        {"nothing anywhere", {}, {}, {}, true, std::nullopt},
        {"nothing and no HOME", {}, {}, {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both roots are emptied first; otherwise a tool left by one case would be found in the
        // next, and the cases expecting nothing would fail.
        for (const char* dir : {"home", "tools"}) fs::remove_all(root_ / dir);
        fs::create_directories(home_);
        fs::create_directories(tools_);
        for (const std::string& dir : c.executables) install(root_ / dir);
        for (const std::string& dir : c.directories)
            fs::create_directories(root_ / dir / "graphify");
        // These copies have mode 0600. The lookup still accepts one in a HOME tool folder, so a
        // found path is no promise that the program can start;
        // AToolThatCannotStartFailsWithTheSystemText covers what follows.
        for (const std::string& dir : c.plain_files) {
            install(root_ / dir, fs::perms::owner_read | fs::perms::owner_write);
        }
        // The explicit optional is needed because a string and nullopt have no common type for the
        // conditional operator. An empty optional removes HOME from the environment.
        env_.set("HOME", c.home_set ? std::optional<std::string>(home_.string()) : std::nullopt);
        const auto found = find_graphify();
        if (c.found) {
            ASSERT_TRUE(found.has_value()) << c.name;
            EXPECT_EQ(*found, root_ / *c.found) << c.name;
        } else {
            // Reading `found` in the message is fine even when it is empty, because gtest
            // evaluates the streamed text only if the expectation fails, and then there is a
            // value.
            EXPECT_FALSE(found.has_value()) << c.name << ": " << found->string();
        }
    }
}

TEST_F(Graphify, NotFound) {
    // With HOME gone and `tools_` empty, neither the home folders nor the test's own PATH entry
    // can offer a tool.
    env_.set("HOME", std::nullopt);
    auto result = call("run_graphify");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Binário 'graphify' não encontrado. Instale-o no PATH ou em ~/.local/bin/graphify.");
}

TEST_F(Graphify, AToolThatCannotStartFailsWithTheSystemText) {
    // Without any execute bit the system refuses to start the file even for root, so the expected
    // text doesn't depend on which user runs the tests.
    install(home_ / ".local/bin", fs::perms::owner_read | fs::perms::owner_write);
    auto result = call("run_graphify");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Falha ao executar graphify: Permission denied");
}

TEST_F(Graphify, FolderRefusedByThePathGuardBeforeAnythingRuns) {
    // The tool and a valid graph are both in place, so a refusal can come only from the folder
    // check and not from a missing tool.
    install_in_home();
    extract_writes(document(1, 0));
    for (const char* command : {"run_graphify", "get_graphify_graph", "get_graphify_html"}) {
        // The null byte is added as a one-character string because a literal containing it would
        // be cut off there when appended as a C string.
        auto result = call(command, folder_.string() + std::string(1, '\0') + "x");
        ASSERT_FALSE(result.has_value()) << command;
        EXPECT_EQ(result.error(), "Caminho inválido: contém byte nulo") << command;
        result = call(command, "/etc");
        ASSERT_FALSE(result.has_value()) << command;
        EXPECT_EQ(result.error(), "Acesso negado: diretório de sistema protegido '/etc'")
            << command;
    }
    // Covers all six refused calls at once: the log is still empty, so none of the commands
    // reached the tool.
    EXPECT_TRUE(runs().empty());
}

// ---- Running it ------------------------------------------------------------------------

TEST_F(Graphify, RunsTheThreeStepsInTheFolderAndCountsWhatWasWritten) {
    install_in_home();
    // The edges are written under `links`, so the count of 30 also shows that this key is read as
    // the edge list.
    extract_writes(document(12, 30));
    auto result = call("run_graphify");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, json({{"success", true},
                             {"message", "Grafo gerado: 12 nós e 30 arestas."},
                             {"nodes_count", 12},
                             {"edges_count", 30}}));
    // Comparing the whole list fixes the order of the steps, their arguments and the working
    // directory, and rules out extra runs.
    EXPECT_EQ(runs(), (std::vector<std::string>{
                          run_line("extract " + folder_.string() + " --code-only"),
                          run_line("cluster-only " + folder_.string() + " --no-label"),
                          run_line("export html"),
                      }));
    // The agents' search path, with the home tool folders first.
    const std::string path = read_file(log_.string() + ".path");
    // The fake saves the PATH it was given beside its log. Matching from the start through the
    // colon proves that the home folder is a complete first entry, although SetUp's PATH doesn't
    // contain it.
    EXPECT_TRUE(path.starts_with((home_ / ".local/bin").string() + ":")) << path;
    EXPECT_NE(path.find(tools_.string()), std::string::npos) << path;
}

TEST_F(Graphify, StepFailures) {
    // The run count shows how far each case got: 1 means nothing ran after extraction, 3 means the
    // export was reached. A failed extraction reports trimmed stderr, a space, then trimmed
    // stdout, so "boom" with no stdout becomes "boom " with its trailing space. A failed
    // clustering is tolerated, while a failed export is fatal and quotes stderr alone. When the
    // tool vanishes after extracting, the error reported is that of the export.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        bool writes_graph;
        std::optional<std::string> error;  // nothing: the run succeeds
        std::size_t runs;
    } cases[] = {
        {"extraction fails with one word",
         {{"FAKE_GRAPHIFY_EXTRACT_EXIT", "1"}, {"FAKE_GRAPHIFY_EXTRACT_STDERR", "boom"}},
         true,
         "Erro ao executar graphify: boom ",
         1},
        {"extraction fails with both streams, trimmed",
         {{"FAKE_GRAPHIFY_EXTRACT_EXIT", "2"},
          {"FAKE_GRAPHIFY_EXTRACT_STDERR", "\n  parse error in a.py\n"},
          {"FAKE_GRAPHIFY_EXTRACT_STDOUT", "  scanned 3 files \n"}},
         true,
         "Erro ao executar graphify: parse error in a.py scanned 3 files",
         1},
        {"clustering fails",
         {{"FAKE_GRAPHIFY_CLUSTER_EXIT", "3"}, {"FAKE_GRAPHIFY_CLUSTER_STDERR", "no communities"}},
         true,
         std::nullopt,
         3},
        {"export fails",
         {{"FAKE_GRAPHIFY_EXPORT_EXIT", "1"},
          {"FAKE_GRAPHIFY_EXPORT_STDERR", " template missing \n"},
          {"FAKE_GRAPHIFY_EXPORT_STDOUT", "ignored"}},
         true,
         "Erro ao gerar graph.html: template missing",
         3},
        {"the tool disappears after extracting",
         {{"FAKE_GRAPHIFY_REMOVE_SELF", "1"}},
         true,
         "Falha ao gerar graph.html: No such file or directory",
         1},
        {"no graph written", {}, false, "Graphify terminou sem gerar graphify-out/graph.json", 3},
    };
    for (const auto& c : cases) {
        // A graph left by an earlier case would make "no graph written" succeed, and an old log
        // would inflate the run count. The tool is installed again because one case makes it
        // delete itself.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::remove(log_);
        install_in_home();
        // The reset has to come before extract_writes, since FAKE_GRAPHIFY_GRAPH is among the
        // cleared names. The case's own variables go last so that they stand.
        for (const char* name : kFakeVariables) env_.set(name, std::nullopt);
        if (c.writes_graph) extract_writes(document(2, 1));
        for (const auto& [name, value] : c.env) env_.set(name, value);
        auto result = call("run_graphify");
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
            EXPECT_EQ((*result)["message"], "Grafo gerado: 2 nós e 1 arestas.") << c.name;
        }
        EXPECT_EQ(runs().size(), c.runs) << c.name;
    }
}

TEST_F(Graphify, UndecodableResultIsTheRunsError) {
    install_in_home();
    // `edges` and `links` are two names for one field, so giving both is a duplicate even when
    // both lists are empty.
    extract_writes(R"({"nodes": [], "edges": [], "links": []})");
    auto result = call("run_graphify");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Falha ao decodificar graph.json: duplicate field `edges` (given again as `links`)");
}

// ---- Serving the graph -----------------------------------------------------------------

TEST_F(Graphify, GraphIsNullWhenNoneWasBuilt) {
    auto result = call("get_graphify_graph");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->is_null());
    // An output folder without graph.json, as an unfinished run could leave, counts as no graph
    // just like a missing folder: a successful null, not an error.
    fs::create_directories(folder_ / "graphify-out");
    result = call("get_graphify_graph");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->is_null());
}

TEST_F(Graphify, GraphServedWithEdgesAndEveryKey) {
    // The input mixes the cases that the reply evens out: `links` instead of `edges`, an unknown
    // key (`degree`) that is dropped, and optional fields left out, which come back as explicit
    // nulls.
    write_file(folder_ / "graphify-out/graph.json", R"({
        "nodes": [{"id": "a", "label": "A", "community": 0, "degree": 4},
                  {"id": "b", "label": "B", "file_type": "code"}],
        "links": [{"source": "a", "target": "b", "weight": 2}]})");
    auto result = call("get_graphify_graph");
    ASSERT_TRUE(result.has_value()) << result.error();
    // JSON comparison treats 2 and 2.0 as equal, so this can't show that the weight became a
    // floating-point number. The bridge test at the end checks that on the text itself.
    EXPECT_EQ(*result, json::parse(R"({
        "nodes": [{"id": "a", "label": "A", "file_type": null, "source_file": null,
                   "source_location": null, "community": 0, "community_name": null},
                  {"id": "b", "label": "B", "file_type": "code", "source_file": null,
                   "source_location": null, "community": null, "community_name": null}],
        "edges": [{"source": "a", "target": "b", "relation": null, "confidence": null,
                   "weight": 2.0}]})"));
    EXPECT_FALSE(result->contains("links"));
}

TEST_F(Graphify, GraphReadFailures) {
    // Errors are matched as prefixes, which lets the UTF-8 case leave the library's detail open.
    // In the trailing text case the object closes at column 13 and a space follows, so the stray
    // brace is at column 15.
    const struct {
        const char* name;
        std::string contents;  // empty: graph.json is a directory
        std::string error;
    } cases[] = {
        {"node without label", R"({"nodes": [{"id": "a"}]})",
         "Falha ao decodificar graph.json: missing field `label` in nodes[0]"},
        {"text community", R"({"nodes": [{"id": "a", "label": "A", "community": "one"}]})",
         "Falha ao decodificar graph.json: invalid type: string \"one\", expected a signed "
         "64-bit integer at nodes[0].community"},
        {"numeric confidence",
         R"({"nodes": [], "edges": [{"source": "a", "target": "b", "confidence": 1}]})",
         "Falha ao decodificar graph.json: invalid type: integer `1`, expected a string or null "
         "at edges[0].confidence"},
        {"trailing text", R"({"nodes": []} {)",
         "Falha ao decodificar graph.json: parse error at line 1, column 15: syntax error while "
         "parsing value - unexpected '{'; expected end of input"},
        {"not UTF-8", "{\"nodes\": [{\"id\": \"\xff\", \"label\": \"A\"}]}",
         "Falha ao ler graph.json: "},
        {"a directory", "", "Falha ao ler graph.json: Is a directory"},
    };
    for (const auto& c : cases) {
        // graph.json is a file in most cases and a directory in the last, so the old entry has to
        // go before the new kind can be created. No tool is installed in this test: reading a
        // graph doesn't need one.
        fs::remove_all(folder_ / "graphify-out");
        if (c.contents.empty()) {
            fs::create_directories(folder_ / "graphify-out/graph.json");
        } else {
            write_file(folder_ / "graphify-out/graph.json", c.contents);
        }
        auto result = call("get_graphify_graph");
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
}

// ---- Serving the page ------------------------------------------------------------------

TEST_F(Graphify, PageExportedOnceWhenOnlyTheGraphExists) {
    install_in_home();
    env_.set("FAKE_GRAPHIFY_HTML", "<html>fresh page</html>");
    write_file(folder_ / "graphify-out/graph.json", document(2, 1));
    auto result = call("get_graphify_html");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, "<html>fresh page</html>");
    // A missing page triggers the export step alone; the existing graph isn't extracted or
    // clustered again.
    EXPECT_EQ(runs(), std::vector<std::string>{run_line("export html")});
    // Now that the page is there it is served as it is.
    result = call("get_graphify_html");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, "<html>fresh page</html>");
    // The count is still one after two calls, so the second reply came from the file on disk.
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(Graphify, PageCases) {
    // An expected nullptr is a JSON null inside a successful result. Here a missing tool or a
    // failed export gives null, whereas run_graphify reports both as errors. An existing page is
    // returned without running anything, whether or not there is a graph.
    const struct {
        const char* name;
        bool tool;
        bool graph;
        std::optional<std::string> page;  // written before the call
        bool export_fails;
        json expected;
        std::size_t runs;
    } cases[] = {
        {"neither file", true, false, std::nullopt, false, nullptr, 0},
        {"both files", true, true, "<html>old</html>", false, "<html>old</html>", 0},
        {"a page without a graph", true, false, "<p>só a página</p>", false, "<p>só a página</p>",
         0},
        {"graph only, no tool", false, true, std::nullopt, false, nullptr, 0},
        {"graph only, export fails", true, true, std::nullopt, true, nullptr, 1},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder_ / "graphify-out");
        fs::remove(log_);
        // Removes the tool a previous case installed, so that "graph only, no tool" really has
        // none.
        fs::remove_all(home_ / ".local");
        if (c.tool) install_in_home();
        if (c.graph) write_file(folder_ / "graphify-out/graph.json", document(1, 0));
        if (c.page) write_file(folder_ / "graphify-out/graph.html", *c.page);
        // Set or cleared on each pass, so a failing export can't carry over into a later case.
        env_.set("FAKE_GRAPHIFY_EXPORT_EXIT",
                 c.export_fails ? std::optional<std::string>("1") : std::nullopt);
        auto result = call("get_graphify_html");
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.name;
        EXPECT_EQ(runs().size(), c.runs) << c.name;
    }
}

TEST_F(Graphify, UnreadablePage) {
    // The byte 0xFE can't occur in UTF-8, so the page can't be returned as JSON text. The hex
    // escape ends at `<` because that isn't a hex digit; a letter from a to f there would be read
    // as part of it.
    write_file(folder_ / "graphify-out/graph.html", "<html>\xfe</html>");
    auto result = call("get_graphify_html");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Falha ao ler graph.html: ")) << result.error();
}

// ---- Over the bridge ---------------------------------------------------------------------

TEST_F(Graphify, OverTheBridgeWeightsKeepTheirShortestText) {
    // The same value goes to the server and into the client's headers; the two must match for the
    // connection to be accepted.
    const std::string secret = "0123456789abcdef0123456789abcdef";
    test::TempDir data;
    // Port 0 lets the system pick a free port, so the client has to ask the running application
    // for the real one. No extra commands are passed, so the graph command answered below is one
    // the application registers itself.
    auto app = Application::start({.data_dir = data.path(),
                                   .port = 0,
                                   .secret = secret,
                                   .assets = bridge::embedded_assets(),
                                   .extra_commands = {}});
    ASSERT_TRUE(app.has_value()) << app.error();
    // 416.8052356020942 is one of the doubles a Grisu2 writer spends 17 digits on.
    write_file(folder_ / "graphify-out/graph.json", R"({"nodes": [{"id": "a", "label": "A"}],
        "edges": [{"source": "a", "target": "a", "weight": 416.8052356020942},
                  {"source": "a", "target": "a", "weight": 2}]})");
    test::WsClient client((*app)->port(), test::valid_headers((*app)->port(), secret));
    ASSERT_TRUE(client.connected());
    client.send(
        {{"id", 7}, {"cmd", "get_graphify_graph"}, {"args", {{"folder", folder_.string()}}}});
    // The raw text is kept because parsing it would hide how the numbers were written, which is
    // what this test is about.
    const auto text = client.receive_text();
    ASSERT_TRUE(text.has_value());
    // The closing brace is part of the pattern: `weight` is the last key of an edge, so any extra
    // digit after the final 2 would break the match.
    EXPECT_NE(text->find(R"("weight":416.8052356020942})"), std::string::npos) << *text;
    // The file has the integer 2, so finding 2.0 shows that weights are sent as floating-point
    // numbers even when they are whole.
    EXPECT_NE(text->find(R"("weight":2.0})"), std::string::npos) << *text;
    EXPECT_NE(text->find(R"("file_type":null)"), std::string::npos) << *text;
    (*app)->shutdown();
}

}  // namespace
}  // namespace tavrino::graph
