// Reading graphify's graph document strictly, and writing it back with every field.
#include "commands/graph/graph_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "lib/json_text.h"

namespace tavrino::graph {
namespace {

// One document that must not decode, with the part of the error that explains why. Documents and
// reasons are std::string because the case with long text is put together from pieces at run time.
struct Refused {
    const char* name;
    std::string document;
    std::string reason;  // the error must contain this
};

// A refusal has to say what is wrong and where. Paths count from zero and use the key the file
// used, so a bad edge is reported under `links[1]` or `edges[0]` depending on the document.
TEST(GraphDocument, RefusedWithTheReason) {
    // A community must be written as an integer: 3.0 is refused although it is whole, and
    // 9223372036854775808 is one past the largest signed 64-bit value. `edges` and `links` are two
    // names for one field, so giving both is a duplicate even when both are empty. A null also
    // counts as given, so a later value for the same key is refused. Long text is quoted up to 40
    // characters. In the malformed case the stray brace is the twelfth character, which is the
    // column reported.
    const Refused cases[] = {
        {"no nodes", R"({"edges": []})", "missing field `nodes`"},
        {"node without label", R"({"nodes": [{"id": "a"}]})", "missing field `label` in nodes[0]"},
        {"node without id", R"({"nodes": [{"id": "a", "label": "A"}, {"label": "B"}]})",
         "missing field `id` in nodes[1]"},
        {"edge without target", R"({"nodes": [], "links": [{"source": "a"}]})",
         "missing field `target` in links[0]"},
        {"fractional community", R"({"nodes": [{"id": "a", "label": "A", "community": 1.5}]})",
         "invalid type: floating point `1.5`, expected a signed 64-bit integer at "
         "nodes[0].community"},
        {"community written as a fraction",
         R"({"nodes": [{"id": "a", "label": "A", "community": 3.0}]})",
         "invalid type: floating point `3.0`"},
        {"community as text", R"({"nodes": [{"id": "a", "label": "A", "community": "3"}]})",
         "invalid type: string \"3\", expected a signed 64-bit integer at nodes[0].community"},
        {"community beyond 64 bits",
         R"({"nodes": [{"id": "a", "label": "A", "community": 9223372036854775808}]})",
         "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer"},
        {"numeric confidence",
         R"({"nodes": [], "edges": [{"source": "a", "target": "b", "confidence": 0.9}]})",
         "invalid type: floating point `0.9`, expected a string or null at edges[0].confidence"},
        {"numeric confidence under links",
         R"({"nodes": [], "links": [{"source": "a", "target": "b"}, {"source": "a", "target": "b", "confidence": 1}]})",
         "invalid type: integer `1`, expected a string or null at links[1].confidence"},
        {"weight as text",
         R"({"nodes": [], "edges": [{"source": "a", "target": "b", "weight": "2"}]})",
         "invalid type: string \"2\", expected a number at edges[0].weight"},
        {"weight beyond a double",
         R"({"nodes": [], "edges": [{"source": "a", "target": "b", "weight": 1e400}]})",
         "number overflow parsing '1e400'"},
        {"null id", R"({"nodes": [{"id": null, "label": "A"}]})",
         "invalid type: null, expected a string at nodes[0].id"},
        {"numeric label", R"({"nodes": [{"id": "a", "label": 7}]})",
         "invalid type: integer `7`, expected a string at nodes[0].label"},
        {"null node list", R"({"nodes": null})",
         "invalid type: null, expected a list of nodes at nodes"},
        {"null edge list", R"({"nodes": [], "edges": null})",
         "invalid type: null, expected a list of edges at edges"},
        {"node list as a map", R"({"nodes": {"a": 1}})",
         "invalid type: map, expected a list of nodes at nodes"},
        {"node as a list", R"({"nodes": [["a", "A"]]})",
         "invalid type: sequence, expected a node object at nodes[0]"},
        {"document as a list", R"([{"id": "a"}])",
         "invalid type: sequence, expected a graph document object at the document"},
        {"long text cut in the message",
         R"({"nodes": [{"id": "a", "label": ")" + std::string(100, 'x') + R"(", "community": ")" +
             std::string(100, 'y') + R"("}]})",
         "string \"" + std::string(40, 'y') + "...\""},
        {"edges and links", R"({"nodes": [], "edges": [], "links": []})",
         "duplicate field `edges` (given again as `links`)"},
        {"links and edges", R"({"nodes": [], "links": [], "edges": []})",
         "duplicate field `edges`"},
        {"nodes twice", R"({"nodes": [], "nodes": []})", "duplicate field `nodes`"},
        {"id twice",
         R"({"nodes": [{"id": "a", "label": "A"}, {"id": "b", "label": "B", "id": "c"}]})",
         "duplicate field `id` in nodes[1]"},
        {"null then a value",
         R"({"nodes": [{"id": "a", "label": "A", "file_type": null, "file_type": "code"}]})",
         "duplicate field `file_type` in nodes[0]"},
        {"weight twice",
         R"({"nodes": [], "edges": [{"source": "a", "target": "b", "weight": 1, "weight": 2}]})",
         "duplicate field `weight` in edges[0]"},
        {"text after the document", R"({"nodes": []} x)", "expected end of input"},
        {"second document", R"({"nodes": []}{"nodes": []})", "expected end of input"},
        {"malformed", R"({"nodes": [})", "parse error at line 1, column 12"},
        {"empty file", "", "unexpected end of input"},
        {"comment", "// graph\n{\"nodes\": []}", "parse error"},
    };
    for (const Refused& c : cases) {
        auto graph = decode_graph(c.document);
        // Stops at the first document that decodes, because the checks below read error(), which
        // needs a failure.
        ASSERT_FALSE(graph.has_value()) << c.name;
        EXPECT_NE(graph.error().find(c.reason), std::string::npos)
            << c.name << ": " << graph.error();
        // The JSON library starts its exception texts with this prefix. Messages that come from
        // the parser must reach the user without it.
        EXPECT_FALSE(graph.error().starts_with("[json.exception")) << graph.error();
    }
}

// A key is recognised by where it stands, not by its name alone. Strict checks for type and
// repetition apply to known keys in their own place, so documents with additional data still load.
TEST(GraphDocument, UnknownKeysSkippedAtEveryLevel) {
    // Keys that are not ours may repeat and may hold anything, even our own names.
    auto graph = decode_graph(R"({
        "directed": false, "multigraph": false,
        "graph": {"nodes": "not these", "nodes": 2, "edges": [[1, [2, {"id": 3}]]]},
        "nodes": [{"id": "a", "label": "A", "extra": {"id": 5, "label": null},
                   "extra": [1, 2], "norm_label": "a"}],
        "hyperedges": [{"source": 1}],
        "links": [{"source": "a", "target": "ghost", "_src": "x", "_src": "y", "key": 0}]
    })");
    ASSERT_TRUE(graph.has_value()) << graph.error();
    // The `nodes` and `edges` inside the unknown `graph` object must not be counted, nor reported
    // as duplicates of the real lists.
    ASSERT_EQ(graph->nodes.size(), 1u);
    // The `id` and `label` nested in `extra` hold 5 and null; neither may replace the node's own
    // values or cause a type error.
    EXPECT_EQ(graph->nodes[0].id, "a");
    EXPECT_EQ(graph->nodes[0].label, "A");
    ASSERT_EQ(graph->edges.size(), 1u);
    // Edges may name ids no node has.
    EXPECT_EQ(graph->edges[0].target, "ghost");
}

// Shows where tolerance ends. An absent edge list is accepted as empty while a null one is
// refused, and null is allowed for the optional fields but not for `id` or `label`. The edge list
// may come before the nodes, and a leading byte order mark or trailing white space does no harm.
TEST(GraphDocument, AcceptedForms) {
    const struct {
        const char* name;
        const char* document;
        std::size_t nodes;
        std::size_t edges;
    } cases[] = {
        {"edges", R"({"nodes": [], "edges": [{"source": "a", "target": "b"}]})", 0, 1},
        {"links",
         R"({"links": [{"source": "a", "target": "b"}, {"source": "b", "target": "a"}], "nodes": []})",
         0, 2},
        {"neither", R"({"nodes": [{"id": "a", "label": "A"}]})", 1, 0},
        {"white space after", "{\"nodes\": []}\r\n\t \n", 0, 0},
        {"byte order mark", "\xEF\xBB\xBF{\"nodes\": []}", 0, 0},
        {"optional fields null",
         R"({"nodes": [{"id": "a", "label": "A", "file_type": null, "source_file": null,
             "source_location": null, "community": null, "community_name": null}],
             "edges": [{"source": "a", "target": "a", "relation": null, "confidence": null,
             "weight": null}]})",
         1, 1},
    };
    // Only the counts are compared, because these cases concern whether a form is accepted.
    for (const auto& c : cases) {
        auto graph = decode_graph(c.document);
        ASSERT_TRUE(graph.has_value()) << c.name << ": " << graph.error();
        EXPECT_EQ(graph->nodes.size(), c.nodes) << c.name;
        EXPECT_EQ(graph->edges.size(), c.edges) << c.name;
    }
}

// Communities and weights follow different rules: the first stay 64-bit integers throughout, the
// second become doubles even when written without a fraction.
TEST(GraphDocument, NumbersKeptExactly) {
    auto graph = decode_graph(R"({"nodes": [
        {"id": "min", "label": "m", "community": -9223372036854775808},
        {"id": "max", "label": "M", "community": 9223372036854775807}],
        "edges": [{"source": "a", "target": "b", "weight": 2},
                  {"source": "a", "target": "b", "weight": 0.1},
                  {"source": "a", "target": "b", "weight": 18446744073709551615},
                  {"source": "a", "target": "b", "weight": -1e-300}]})");
    ASSERT_TRUE(graph.has_value()) << graph.error();
    // The two ends of the signed range show that the value doesn't pass through a double, which
    // would round 9223372036854775807 up to 9223372036854775808.
    EXPECT_EQ(graph->nodes[0].community, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(graph->nodes[1].community, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(graph->edges[0].weight, 2.0);
    EXPECT_EQ(graph->edges[1].weight, 0.1);
    // This integer, 2^64 - 1, has no exact double. Both the parsed value and the literal round to
    // 2^64, so they compare equal.
    EXPECT_EQ(graph->edges[2].weight, 18446744073709551615.0);
    EXPECT_EQ(graph->edges[3].weight, -1e-300);
}

// The raw strings need the `json` delimiter: the label "run()" contains a parenthesis followed by
// a quote, which would end a plain raw string early.
TEST(GraphDocument, WrittenWithEveryKey) {
    auto graph = decode_graph(R"json({"nodes": [
        {"id": "src/a.ts:run", "label": "run()", "file_type": "code", "source_file": "src/a.ts",
         "source_location": "L12", "community": 3, "community_name": "Runtime", "degree": 9},
        {"id": "b", "label": "B"}],
        "links": [{"source": "b", "target": "src/a.ts:run", "relation": "calls",
                   "confidence": "EXTRACTED", "weight": 2, "extra": true},
                  {"source": "b", "target": "b"}],
        "graph": {}})json");
    ASSERT_TRUE(graph.has_value()) << graph.error();
    // The output is not a copy of the input. `links` comes back as `edges`, the unknown `degree`,
    // `extra` and `graph` are gone, and optional fields that were absent appear as null.
    const json expected = json::parse(R"json({
        "nodes": [
            {"id": "src/a.ts:run", "label": "run()", "file_type": "code",
             "source_file": "src/a.ts", "source_location": "L12", "community": 3,
             "community_name": "Runtime"},
            {"id": "b", "label": "B", "file_type": null, "source_file": null,
             "source_location": null, "community": null, "community_name": null}],
        "edges": [
            {"source": "b", "target": "src/a.ts:run", "relation": "calls",
             "confidence": "EXTRACTED", "weight": 2.0},
            {"source": "b", "target": "b", "relation": null, "confidence": null,
             "weight": null}]})json");
    const json written = graph_to_json(*graph);
    // This comparison treats 2 and 2.0 as equal, so it can't show which kind of number was
    // written. The checks that follow do that.
    EXPECT_EQ(written, expected);
    // A community stored as 3.0 would pass the comparison above, so its integer type is checked
    // separately.
    EXPECT_TRUE(written["nodes"][0]["community"].is_number_integer());
    // A whole weight stays a number (2.0) as the page receives it.
    const std::string text = to_json_text(written);
    EXPECT_NE(text.find(R"("weight":2.0)"), std::string::npos) << text;
    // The comma is part of the search: it rules out "3.0", which begins with the same digit.
    EXPECT_NE(text.find(R"("community":3,)"), std::string::npos) << text;
    // Every record goes out with its keys in the documented order, not sorted.
    EXPECT_NE(text.find(R"({"id":"b","label":"B","file_type":null,"source_file":null,)"
                        R"("source_location":null,"community":null,"community_name":null})"),
              std::string::npos)
        << text;
    // The second edge carries only its two ends, so the match from brace to brace covers all the
    // keys, with null for each optional one.
    EXPECT_NE(text.find(R"({"source":"b","target":"b","relation":null,"confidence":null,)"
                        R"("weight":null})"),
              std::string::npos)
        << text;
}

// Without any edge key in the input, the output still has both lists, so a reader can loop over
// them without checking for null. Comparing the whole text also fixes their order and the absence
// of spaces.
TEST(GraphDocument, EmptyEdgesWrittenAsAnEmptyList) {
    auto graph = decode_graph(R"({"nodes": []})");
    ASSERT_TRUE(graph.has_value()) << graph.error();
    EXPECT_EQ(to_json_text(graph_to_json(*graph)), R"({"nodes":[],"edges":[]})");
}

}  // namespace
}  // namespace tavrino::graph
