#pragma once
// The preview commands: what kind of project a folder holds, and starting and stopping
// its preview server.
#include "bridge/command.h"

namespace tavrino::preview {

inline constexpr const char* kDetectFolderMissing = "Pasta não encontrada";
inline constexpr const char* kStartFolderMissing = "Pasta de projeto não existe";

// detect_workspace_server { folder }
Result<json> handle_detect_workspace_server(AppContext& ctx, const Args& args);
// start_preview_server { folder, preferredPort? } → the port
Result<json> handle_start_preview_server(AppContext& ctx, const Args& args);
// stop_preview_server { folder? } → null
Result<json> handle_stop_preview_server(AppContext& ctx, const Args& args);

}  // namespace tavrino::preview
