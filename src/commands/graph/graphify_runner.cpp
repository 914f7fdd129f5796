#include "commands/graph/graphify_runner.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/workspace/file_commands.h"
#include "commands/workspace/path_guard.h"
#include "lib/unicode.h"
#include "platform/environment.h"
#include "platform/path_list.h"
#include "platform/process.h"
#include "platform/search_path.h"
#include "platform/path_text.h"

namespace tavrino::graph {
namespace fs = std::filesystem;
namespace {

constexpr const char* kToolName = "graphify";
constexpr const char* kOutputDir = "graphify-out";
constexpr const char* kGraphFile = "graph.json";
constexpr const char* kPageFile = "graph.html";

// Exists once links are followed, and is not a directory.
bool is_file_not_directory(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

// The agents' search path without the entries that are not absolute: an empty or
// relative entry names a place relative to wherever this process happens to run, not a
// folder anyone installed a tool in.
std::string lookup_path() {
    std::vector<std::string> entries;
    for (std::string& entry : platform::split_path_list(platform::augmented_search_path())) {
        if (fs::path(entry).is_absolute()) entries.push_back(std::move(entry));
    }
    return platform::join_path_list(entries).value_or("");
}

// One step of the tool, in the workspace, with the agents' search path, both streams
// captured in full and no time limit (a large code base takes as long as it takes).
Result<platform::Output> run_tool(const fs::path& tool, const fs::path& folder,
                                  std::vector<std::string> arguments) {
    platform::ProcessOptions options{.argv = {platform::path_bytes(tool)}, .cwd = folder};
    for (std::string& argument : arguments) options.argv.push_back(std::move(argument));
    options.set_env["PATH"] = platform::augmented_search_path();
    return platform::run_captured(options);
}

std::string trimmed(const std::string& text) { return std::string(trim_white_space(text)); }

}  // namespace

std::optional<fs::path> find_graphify() {
    if (auto found = platform::find_program(kToolName, lookup_path())) {
        if (is_file_not_directory(*found)) return found;
    }
    const std::optional<std::string> home = platform::get_env("HOME");
    // An empty HOME would turn the places below into paths relative to the current
    // directory.
    if (!home || home->empty()) return std::nullopt;
    const fs::path home_dir = platform::path_from_bytes(*home);
    const fs::path candidates[] = {
        home_dir / ".local/bin/graphify", home_dir / ".cargo/bin/graphify",
        home_dir / "bin/graphify",        "/opt/homebrew/bin/graphify",
        "/usr/local/bin/graphify",
    };
    for (const fs::path& candidate : candidates) {
        if (is_file_not_directory(candidate)) return candidate;
    }
    return std::nullopt;
}

Result<std::optional<GraphifyGraph>> load_graph(const fs::path& folder) {
    const fs::path file = folder / kOutputDir / kGraphFile;
    std::error_code ec;
    // No metadata, no graph: a missing file and one we may not even look at are alike.
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return std::optional<GraphifyGraph>();
    auto text = workspace::read_text_file(file);
    if (!text) return fail("Falha ao ler graph.json: " + text.error());
    auto graph = decode_graph(*text);
    if (!graph) return fail("Falha ao decodificar graph.json: " + graph.error());
    return std::optional<GraphifyGraph>(std::move(*graph));
}

Result<json> handle_run_graphify(AppContext&, const Args& args) {
    auto folder = workspace::validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);
    const auto tool = find_graphify();
    if (!tool) return fail(kGraphifyNotFound);

    auto extracted = run_tool(*tool, *folder, {"extract", platform::path_bytes(*folder), "--code-only"});
    if (!extracted) return fail("Falha ao executar graphify: " + extracted.error());
    if (!extracted->succeeded()) {
        return fail("Erro ao executar graphify: " + trimmed(extracted->stderr_text) + " " +
                    trimmed(extracted->stdout_text));
    }

    // Communities only colour the drawing; a graph without them is still worth showing,
    // so whatever this step does, the run goes on.
    (void)run_tool(*tool, *folder, {"cluster-only", platform::path_bytes(*folder), "--no-label"});

    auto exported = run_tool(*tool, *folder, {"export", "html"});
    if (!exported) return fail("Falha ao gerar graph.html: " + exported.error());
    if (!exported->succeeded()) {
        return fail("Erro ao gerar graph.html: " + trimmed(exported->stderr_text));
    }

    auto graph = load_graph(*folder);
    TAVRINO_TRY(graph);
    if (!*graph) return fail(kNoGraphProduced);
    const std::size_t nodes = (*graph)->nodes.size();
    const std::size_t edges = (*graph)->edges.size();
    json result;
    result["success"] = true;
    result["message"] =
        "Grafo gerado: " + std::to_string(nodes) + " nós e " + std::to_string(edges) + " arestas.";
    result["nodes_count"] = nodes;
    result["edges_count"] = edges;
    return result;
}

Result<json> handle_get_graphify_graph(AppContext&, const Args& args) {
    auto folder = workspace::validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);
    auto graph = load_graph(*folder);
    TAVRINO_TRY(graph);
    if (!*graph) return json(nullptr);
    return graph_to_json(**graph);
}

Result<json> handle_get_graphify_html(AppContext&, const Args& args) {
    auto folder = workspace::validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);
    const fs::path out = *folder / kOutputDir;
    const fs::path page = out / kPageFile;
    // A graph built before the page existed (or whose page was deleted) gets its page
    // drawn on first request; whether that works shows in whether the page is there.
    if (!path_exists(page) && path_exists(out / kGraphFile)) {
        if (const auto tool = find_graphify()) (void)run_tool(*tool, *folder, {"export", "html"});
    }
    if (!path_exists(page)) return json(nullptr);
    auto text = workspace::read_text_file(page);
    if (!text) return fail("Falha ao ler graph.html: " + text.error());
    return json(std::move(*text));
}

}  // namespace tavrino::graph
