/*
 * Gathers the settings the environment holds into one RuntimeConfig. Most values pass through
 * raw_text unchanged, while the permission mode and the effort go through utf8_text, which turns
 * invalid text into "unset". read_runtime_config takes the token, then nests what
 * read_launch_knobs returns; that second function can also be called alone.
 */
#include "runtime/runtime_config.h"

#include <optional>

#include "commands/agents/task_runner.h"
#include "lib/utf8.h"
#include "platform/environment.h"
#include "platform/process_init.h"

namespace tavrino {
namespace {

std::optional<std::string> raw_text(const char* name) { return platform::get_env(name); }

// Nothing when unset or when it is not valid UTF-8 (such a value could never be one of
// the names it is compared with).
std::optional<std::string> utf8_text(const char* name) {
    auto text = raw_text(name);
    if (text && !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

}  // namespace

agents::LaunchKnobs read_launch_knobs() {
    // Kept in a named variable so the text behind c_str() is still alive while watchdog_seconds
    // reads it; an unset variable reaches it as a null pointer.
    const std::optional<std::string> timeout = raw_text(agents::kTaskTimeoutVariable);
    return {.permission_mode = utf8_text(agents::kPermissionModeVariable),
            .effort = utf8_text(agents::kEffortVariable),
            .mock_runner = raw_text(agents::kMockRunnerVariable),
            .mock_mode = raw_text(agents::kMockModeVariable).has_value(),
            .task_timeout_secs = agents::watchdog_seconds(timeout ? timeout->c_str() : nullptr)};
}

RuntimeConfig read_runtime_config() {
    RuntimeConfig config;
    config.token = platform::take_env(kTokenVariable);
    // Only presence counts, so even "0" turns the tools on.
    config.developer_tools = raw_text(kDevToolsVariable).has_value();
    config.launch = read_launch_knobs();
    config.update_hooks = {.endpoint = raw_text(kTestUpdateEndpointVariable).value_or(""),
                           .ca_bundle = raw_text(kTestUpdateCaBundleVariable).value_or(""),
                           .public_key = raw_text(kTestUpdatePubkeyVariable).value_or(""),
                           .target = raw_text(kTestUpdateTargetVariable).value_or("")};
    return config;
}

}  // namespace tavrino
