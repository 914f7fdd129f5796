#pragma once
// The knowledge graph of a workspace is built by the outside tool graphify, which writes
// graphify-out/graph.json and graph.html into the folder. This finds the tool, runs its
// steps and serves what it wrote; it never writes or deletes those files itself.
#include <filesystem>
#include <optional>

#include "commands/graph/graph_document.h"
#include "bridge/command.h"

namespace tavrino::graph {

inline constexpr const char* kGraphifyNotFound =
    "Binário 'graphify' não encontrado. Instale-o no PATH ou em ~/.local/bin/graphify.";
inline constexpr const char* kNoGraphProduced =
    "Graphify terminou sem gerar graphify-out/graph.json";

// The tool: the first "graphify" on the agents' search path, else the usual install
// places under $HOME and the system's. A directory of that name is never taken. Looked
// up afresh on every call, so installing it needs no restart.
[[nodiscard]] std::optional<std::filesystem::path> find_graphify();

// folder/graphify-out/graph.json decoded; nothing when the file is not there.
[[nodiscard]] Result<std::optional<GraphifyGraph>> load_graph(const std::filesystem::path& folder);

// run_graphify {folder} -> {success: true, message, nodes_count, edges_count}
Result<json> handle_run_graphify(AppContext& ctx, const Args& args);
// get_graphify_graph {folder} -> {nodes, edges} | null
Result<json> handle_get_graphify_graph(AppContext& ctx, const Args& args);
// get_graphify_html {folder} -> the page's text | null
Result<json> handle_get_graphify_html(AppContext& ctx, const Args& args);

}  // namespace tavrino::graph
