/*
 * Turns bridge calls into operations on the shared preview manager and wraps the results as JSON.
 * Detecting and starting validate the folder and require it to exist, then use the resolved path
 * for disk work and the text as sent for matching the running server.
 */
#include "commands/preview/preview_commands.h"

#include <filesystem>

#include "commands/preview/detection.h"
#include "commands/preview/dev_server_manager.h"
#include "commands/workspace/path_guard.h"

namespace tavrino::preview {
namespace fs = std::filesystem;
namespace {

bool folder_exists(const fs::path& path) {
    // With the error code, a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

Result<json> handle_detect_workspace_server(AppContext& ctx, const Args& args) {
    const auto folder = args.get<std::string>("folder");
    auto resolved = workspace::validate_workspace_path(folder);
    TAVRINO_TRY(resolved);
    if (!folder_exists(*resolved)) return fail(kDetectFolderMissing);

    const Detection detection = detect_project(*resolved);
    // The text as sent is the key here, since the record holds it in that form; the resolved path
    // could differ and miss it.
    auto port = ctx.preview->port_for(folder);
    TAVRINO_TRY(port);
    // An empty static_root means the folder itself can be served, while null means no static root
    // was found.
    return json{
        {"project_type", detection.project_type},
        {"has_index_html", detection.has_index_html},
        {"has_package_json", detection.has_package_json},
        {"package_scripts", detection.package_scripts},
        {"active_port", *port ? json(**port) : json(nullptr)},
        {"is_server_running", port->has_value()},
        {"static_root", detection.static_root ? json(*detection.static_root) : json(nullptr)},
    };
}

Result<json> handle_start_preview_server(AppContext& ctx, const Args& args) {
    const auto folder = args.get<std::string>("folder");
    auto resolved = workspace::validate_workspace_path(folder);
    TAVRINO_TRY(resolved);
    if (!folder_exists(*resolved)) return fail(kStartFolderMissing);
    auto port = ctx.preview->start(folder, *resolved, args.opt<std::uint16_t>("preferredPort"));
    TAVRINO_TRY(port);
    return json(*port);
}

Result<json> handle_stop_preview_server(AppContext& ctx, const Args& args) {
    // Nothing on disk is touched, so the folder is only compared, never checked: stopping
    // always succeeds.
    ctx.preview->stop(args.opt<std::string>("folder"));
    return json(nullptr);
}

}  // namespace tavrino::preview
