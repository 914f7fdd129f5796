#pragma once
// The workspace's MCP server configuration (.claude.json): read as text, and written only
// when no server in it could start a shell, escalate privileges or run inline code.
#include "bridge/command.h"

namespace tavrino::workspace {

inline constexpr const char* kMcpConfigFile = ".claude.json";

Result<json> handle_read_mcp_config(AppContext& ctx, const Args& args);
Result<json> handle_write_mcp_config(AppContext& ctx, const Args& args);

}  // namespace tavrino::workspace
