#pragma once
// The Maestro chat: one question to the agent CLI in print mode, in a workspace folder.
// The answer streams to the page as it is printed, cleaned of terminal escapes and of
// the CLI's remarks about model names, and comes back whole as the command's result.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.h"

namespace tavrino::agents {

class LaunchSettings;

// Output is read this much at a time at most, so the page sees the answer grow while
// the CLI is still writing it.
inline constexpr std::size_t kMaestroReadSize = 1024;

struct MaestroRequest {
    // As the page sent it; it passes the workspace guard before anything runs.
    std::string folder;
    std::string prompt;
    std::string model;
    std::optional<std::string> effort;
};

using MaestroChunkSink = std::function<void(std::string_view text)>;

// Runs the CLI for `request`, with the permission mode and agent modes `settings` hold
// now, and returns everything it printed on standard output, cleaned; `on_chunk` gets
// each non-empty cleaned read as it arrives (the chunks add up to the answer). The exit
// status is not looked at: a CLI that prints nothing yields an empty answer. Fails with
// the guard's refusal or with the system's reason the program could not be started. If
// this returns early or throws, the CLI's process tree is killed.
[[nodiscard]] Result<std::string> run_maestro(const LaunchSettings& settings,
                                              const MaestroRequest& request,
                                              const MaestroChunkSink& on_chunk);

// chat_maestro {folder, prompt, model, effort?} -> string. Emits events::maestro_chunk
// through ctx.events (when there is one) for each chunk.
Result<json> handle_chat_maestro(AppContext& ctx, const Args& args);

}  // namespace tavrino::agents
