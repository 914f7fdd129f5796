#pragma once
// The runtime configuration: every knob the environment sets, read once at start-up and
// handed down from there (the launch knobs through the launch settings in the
// application context, the rest to the CLI's own steps). Nothing below this floor reads
// one of these variables itself.
#include <string>

#include "app/updater.h"
#include "commands/agents/launch_settings.h"

namespace tavrino {

inline constexpr const char* kTokenVariable = "TAVRINO_TOKEN";
inline constexpr const char* kDevToolsVariable = "TAVRINO_DEVTOOLS";
// Test hooks of the updater, for tests that run a release server of their own (see
// app::UpdateTestHooks for which apply when): the manifest's address, the certificates
// to trust for it, the key its packages are signed with and the file an install replaces.
inline constexpr const char* kTestUpdateEndpointVariable = "TAVRINO_TEST_UPDATE_ENDPOINT";
inline constexpr const char* kTestUpdateCaBundleVariable = "TAVRINO_TEST_UPDATE_CA_BUNDLE";
inline constexpr const char* kTestUpdatePubkeyVariable = "TAVRINO_TEST_UPDATE_PUBKEY";
inline constexpr const char* kTestUpdateTargetVariable = "TAVRINO_TEST_UPDATE_TARGET";

struct RuntimeConfig {
    // kTokenVariable: the bridge secret, fixed by scripts and tests; empty when unset (a
    // fresh one is generated then).
    std::string token;
    // kDevToolsVariable is set at all: the web view offers its developer tools.
    bool developer_tools = false;
    // What the agents' launches read: starting settings, the mock provider, the task
    // watchdog.
    agents::LaunchKnobs launch;
    // The kTestUpdate*Variable test hooks; all empty in normal use.
    app::UpdateTestHooks update_hooks;
};

// The agents' knobs alone, from the environment as it is now, which is left untouched.
[[nodiscard]] agents::LaunchKnobs read_launch_knobs();

// Every knob. The token is taken out of the environment on the way (programs started
// later never inherit it), so this runs once, before any thread or child exists.
[[nodiscard]] RuntimeConfig read_runtime_config();

}  // namespace tavrino
