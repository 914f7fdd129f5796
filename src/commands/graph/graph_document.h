#pragma once
// The knowledge-graph document that graphify writes to graphify-out/graph.json, read
// strictly: the page draws whatever this passes on, so a document that is not what we
// expect is refused with a reason rather than half-read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.h"

namespace tavrino::graph {

struct GraphifyNode {
    std::string id;
    std::string label;
    std::optional<std::string> file_type;
    std::optional<std::string> source_file;
    std::optional<std::string> source_location;
    std::optional<std::int64_t> community;
    std::optional<std::string> community_name;
};

struct GraphifyEdge {
    // Node ids; not checked against the node list.
    std::string source;
    std::string target;
    std::optional<std::string> relation;
    std::optional<std::string> confidence;
    std::optional<double> weight;
};

struct GraphifyGraph {
    std::vector<GraphifyNode> nodes;
    std::vector<GraphifyEdge> edges;
};

// Decodes one JSON document. Refused, with the reason: malformed JSON, text after the
// document, no `nodes`, a node without `id` or `label`, an edge without `source` or
// `target`, a value of the wrong type (a fractional or out-of-range `community`, a
// number too large for a double anywhere), a field given twice (`edges` and `links` are one
// field). Unknown keys, at any level, are skipped; `edges` defaults to empty.
[[nodiscard]] Result<GraphifyGraph> decode_graph(std::string_view text);

// Every field of every node and edge, absent ones as null; edges always under `edges`.
[[nodiscard]] json graph_to_json(const GraphifyGraph& graph);

}  // namespace tavrino::graph
