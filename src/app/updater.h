#pragma once
// The updater: asks the release endpoint for the latest release's manifest, and installs
// a newer release's package for this platform once its minisign signature by the release
// key checks out, in place of the running program. The endpoint and the key are fixed when
// the program is built; the page only asks "is there one?" and "install it".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/update_download.h"
#include "bridge/command.h"

namespace tavrino::app {

// The file kept beside the program when it is replaced ("tavrino" -> "tavrino.bak"),
// until the next start removes it.
inline constexpr std::string_view kReplacedSuffix = ".bak";

struct UpdaterSettings {
    // The https address at which the manifest of the latest release is published.
    std::string endpoint;
    // The release key: the 56-character line of a minisign public key file.
    std::string public_key;
    // Certificates to trust instead of the system's (a test's own authority); empty: the
    // system's. Verification itself is never turned off.
    std::string ca_bundle;
    // The file an install replaces; empty: the running executable.
    std::filesystem::path target;
    // What counts as newer is compared with this.
    std::string running_version;
    // Which of the manifest's packages is ours ("linux-x86_64").
    std::string platform;
    DownloadLimits manifest_limits{.max_bytes = 64 * 1024,
                                   .total = std::chrono::seconds(30),
                                   .stall = std::chrono::seconds(15)};
    DownloadLimits package_limits{.max_bytes = 256ull * 1024 * 1024,
                                  .total = std::chrono::minutes(30),
                                  .stall = std::chrono::seconds(30)};
};

// What the build fixed: endpoint, key, this version and platform.
[[nodiscard]] UpdaterSettings built_in_updater_settings();

// The TAVRINO_TEST_UPDATE_* variables, read once at start. Test hooks only, so that tests
// can run a release server of their own on loopback: `endpoint` replaces the release
// endpoint, and only together with it do `public_key` (the test's signing key) and `target`
// (a file to replace instead of the running program) apply, so that no single variable
// can make the real endpoint's packages trusted under another key. `ca_bundle` adds no
// trust beyond the certificates in it, and replaces the system's.
struct UpdateTestHooks {
    std::string endpoint;
    std::string ca_bundle;
    std::string public_key;
    std::string target;
};
[[nodiscard]] UpdaterSettings with_test_hooks(UpdaterSettings settings,
                                              const UpdateTestHooks& hooks);

// The settings the bridge's updater commands use; start-up installs them once.
void set_updater_settings(UpdaterSettings settings);
[[nodiscard]] UpdaterSettings updater_settings();

// The newer version the endpoint offers for this platform, or nothing when the latest
// release is not newer than the running one (or has no package for this platform).
[[nodiscard]] Result<std::optional<std::string>> check_for_update(const UpdaterSettings& settings);

// Downloads, verifies and installs the latest release; returns the version installed.
// With `expected_version`, refuses when the manifest now names another version (the user
// agreed to that one). The error is the message for the user; when it fails, nothing on
// disk has changed.
using UpdateProgress =
    std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;
[[nodiscard]] Result<std::string> install_update(const UpdaterSettings& settings,
                                                 const std::optional<std::string>& expected_version,
                                                 const UpdateProgress& progress = {});

// Removes the program an install replaced in the run before (`<program>.bak` beside it),
// and what an install cut short by the program's end left beside it. Never fails: what
// cannot be removed stays until a start that can.
void remove_replaced_program(const UpdaterSettings& settings);

// "plugin:updater|check" and "plugin:updater|install" (optional `version`).
[[nodiscard]] Result<json> handle_update_check(AppContext& ctx, const Args& args);
[[nodiscard]] Result<json> handle_update_install(AppContext& ctx, const Args& args);

}  // namespace tavrino::app
