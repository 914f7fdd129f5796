/*
 * Finds out whether a newer release exists and puts it in place of the program. Checking and
 * installing each fetch the manifest anew and compare it with the running version. An install then
 * streams the package into a staged file while feeding the same bytes to the signature check, and
 * commits the file only once that check has passed. The handlers add what the process has to
 * remember: the settings in force, whether an install is under way, and the version already
 * installed. Each of these has its own mutex.
 */
#include "app/updater.h"

#include <mutex>

#include "app/minisign.h"
#include "app/update_manifest.h"
#include "bridge/event_hub.h"
#include "lib/product.h"
#include "platform/self_update.h"
#include "platform/path_text.h"

// Fixed by the build (CMake cache options of the same names).
#ifndef TAVRINO_UPDATE_ENDPOINT
#error "TAVRINO_UPDATE_ENDPOINT must name the release endpoint"
#endif
#ifndef TAVRINO_UPDATE_PUBKEY
#error "TAVRINO_UPDATE_PUBKEY must hold the release key"
#endif

namespace tavrino::app {

namespace {

constexpr std::string_view kPackageManagerHint =
    "atualize pelo gerenciador de pacotes: sudo apt update && sudo apt upgrade tavrino";

// Guards the object that installed_settings() hands out by reference; take it before calling that
// function and hold it while using the reference.
std::mutex g_settings_mutex;
UpdaterSettings& installed_settings() {
    // Built on the first call, so the built-in values hold until set_updater_settings replaces
    // them.
    static UpdaterSettings settings = built_in_updater_settings();
    return settings;
}

// One install at a time; a second one would race the first for the same file.
std::mutex g_install_mutex;
// The version an install of this run put in place: the running program is still the old
// one, but offering the same release again would only download it twice.
std::mutex g_installed_mutex;
// Kept in memory only and empty at each start, when the program that runs reports its own version
// again.
std::optional<std::string> g_installed_version;

// Nothing is cached, so a check and the install that follows may see different manifests;
// `expected_version` in install_update covers that. Only download errors get a prefix here, as
// decode_manifest's messages carry their own.
Result<ReleaseManifest> fetch_manifest(const UpdaterSettings& settings) {
    auto text = download_text({.url = settings.endpoint, .ca_bundle = settings.ca_bundle},
                              settings.manifest_limits);
    if (!text) return fail("Não foi possível baixar o manifesto de atualização: " + text.error());
    return decode_manifest(*text);
}

// Strictly newer: 0.2.0 over 0.1.9 is true, while an equal or older release is false and no error.
// The manifest's numbers were parsed when it was decoded, so only the running version can fail
// here.
Result<bool> is_newer(const ReleaseManifest& manifest, const UpdaterSettings& settings) {
    auto running = parse_version(settings.running_version);
    if (!running) return fail("A versão em uso não pôde ser lida: " + running.error());
    return compare_versions(manifest.version_numbers, *running) > 0;
}

std::string refusal_text(const platform::ReplaceError& error) {
    // There is no default case, so a compiler that warns about unhandled enumerators will point
    // here when a reason is added. `failed` leaves the switch for the general message below.
    switch (error.reason) {
        case platform::ReplaceRefusal::system_managed:
            return "O Tavrino em " + error.detail +
                   " foi instalado pelo gerenciador de pacotes do sistema e não é substituído por "
                   "aqui; " +
                   std::string(kPackageManagerHint) + ".";
        case platform::ReplaceRefusal::not_writable:
            return "Sem permissão para substituir o Tavrino instalado (" + error.detail +
                   "). Se ele foi instalado por um pacote, " + std::string(kPackageManagerHint) +
                   ".";
        case platform::ReplaceRefusal::failed:
            break;
    }
    return "Não foi possível preparar a atualização: " + error.detail;
}

// Both handlers take their settings from here, so they agree on what counts as installed.
// updater_settings() has released its mutex before the next one is taken, so the two are never
// held together.
UpdaterSettings settings_for_this_run() {
    UpdaterSettings settings = updater_settings();
    std::lock_guard lock(g_installed_mutex);
    if (g_installed_version) settings.running_version = *g_installed_version;
    return settings;
}

}  // namespace

// The target and the certificate bundle stay empty, which stands for the running executable and
// the system's certificates.
UpdaterSettings built_in_updater_settings() {
    UpdaterSettings settings;
    settings.endpoint = TAVRINO_UPDATE_ENDPOINT;
    settings.public_key = TAVRINO_UPDATE_PUBKEY;
    settings.running_version = kVersion;
    settings.platform = std::string(platform::release_platform());
    return settings;
}

UpdaterSettings with_test_hooks(UpdaterSettings settings, const UpdateTestHooks& hooks) {
    if (!hooks.endpoint.empty()) {
        settings.endpoint = hooks.endpoint;
        if (!hooks.public_key.empty()) settings.public_key = hooks.public_key;
        if (!hooks.target.empty()) settings.target = hooks.target;
    }
    // Outside the block above because it applies with or without a replaced endpoint.
    if (!hooks.ca_bundle.empty()) settings.ca_bundle = hooks.ca_bundle;
    return settings;
}

void set_updater_settings(UpdaterSettings settings) {
    std::lock_guard lock(g_settings_mutex);
    installed_settings() = std::move(settings);
}

// Returns a copy, so an install under way keeps the settings it began with even if they are
// replaced meanwhile.
UpdaterSettings updater_settings() {
    std::lock_guard lock(g_settings_mutex);
    return installed_settings();
}

Result<std::optional<std::string>> check_for_update(const UpdaterSettings& settings) {
    auto manifest = fetch_manifest(settings);
    TAVRINO_TRY(manifest);
    auto newer = is_newer(*manifest, settings);
    TAVRINO_TRY(newer);
    // Having nothing to offer is a success holding an empty optional; an error means that the
    // question could not be answered.
    if (!*newer || !manifest->platforms.contains(settings.platform))
        return std::optional<std::string>();
    return std::optional<std::string>(manifest->version);
}

// Whatever can be refused without the package is refused before the download starts. It does not
// keep two installs apart by itself: handle_update_install holds g_install_mutex around the call.
Result<std::string> install_update(const UpdaterSettings& settings,
                                   const std::optional<std::string>& expected_version,
                                   const UpdateProgress& progress) {
    auto manifest = fetch_manifest(settings);
    TAVRINO_TRY(manifest);
    auto newer = is_newer(*manifest, settings);
    TAVRINO_TRY(newer);
    if (!*newer) {
        return fail("Nenhuma atualização a instalar: a versão publicada (" + manifest->version +
                    ") não é mais nova que a instalada (" + settings.running_version + ").");
    }
    // Compared as numbers, so an expected "1.2" accepts a published "1.2.0". An expected version
    // that cannot be parsed counts as a different one.
    if (expected_version) {
        auto expected = parse_version(*expected_version);
        if (!expected || compare_versions(*expected, manifest->version_numbers) != 0) {
            return fail("A versão publicada agora (" + manifest->version + ") não é a oferecida (" +
                        *expected_version + "); verifique as atualizações de novo.");
        }
    }
    const auto package = manifest->platforms.find(settings.platform);
    if (package == manifest->platforms.end()) {
        return fail("A versão " + manifest->version + " não tem pacote para esta plataforma (" +
                    (settings.platform.empty() ? std::string("desconhecida") : settings.platform) +
                    ").");
    }
    // Key and signature are parsed first, so a malformed one fails before a package of up to 256
    // MiB is fetched.
    auto key = parse_minisign_key(settings.public_key);
    if (!key) return fail("A chave de releases desta compilação é inválida: " + key.error());
    auto signature = parse_minisign_signature(package->second.signature);
    TAVRINO_TRY(signature);

    std::filesystem::path target = settings.target;
    if (target.empty()) {
        auto running = platform::running_executable();
        if (!running) return fail("Não foi possível preparar a atualização: " + running.error());
        target = *running;
    }
    // Begun before the download, so a place that cannot be replaced is reported without a wasted
    // transfer.
    auto staged = platform::StagedReplacement::begin(target);
    if (!staged) return fail(refusal_text(staged.error()));

    // The check has to receive the package's bytes in order and once each, which the sink below
    // does.
    SignedFileCheck check(*key, std::move(*signature));
    auto downloaded = download(
        {.url = package->second.url, .ca_bundle = settings.ca_bundle}, settings.package_limits,
        [&](std::string_view bytes) -> Status {
            // A failed write ends the transfer, and its text follows the download prefix in the
            // message the user sees.
            if (auto written = staged->write(bytes); !written) {
                return fail("o pacote não pôde ser gravado: " + written.error());
            }
            check.update(bytes);
            return {};
        },
        progress);
    if (!downloaded) return fail("Download do pacote de atualização falhou: " + downloaded.error());

    // The limit for reading back is the one the download was held to, so a package that arrived
    // whole also fits here.
    if (check.form() == SignedForm::whole_file) {
        // Signed as a whole rather than by its hash: the check needs every byte at once.
        auto contents = staged->read_back(settings.package_limits.max_bytes);
        if (!contents)
            return fail("O pacote baixado não pôde ser lido de volta: " + contents.error());
        TAVRINO_TRY(check.verify(*contents));
    } else {
        TAVRINO_TRY(check.verify());
    }

    // A bare file name, with the suffix added after any extension: "tavrino.exe" becomes
    // "tavrino.exe.bak". remove_replaced_program builds the same name, so the two must change
    // together.
    const std::string backup = platform::path_bytes(target.filename()) + std::string(kReplacedSuffix);
    // Must stay after the verification above: this is the step that puts the downloaded file in
    // the program's place.
    if (auto replaced = staged->commit(backup); !replaced) {
        return fail("Não foi possível substituir o programa: " + replaced.error());
    }
    return manifest->version;
}

// Finds the target the same way as install_update, so it has to be given the same settings to look
// beside the same file.
void remove_replaced_program(const UpdaterSettings& settings) {
    std::filesystem::path target = settings.target;
    if (target.empty()) {
        auto running = platform::running_executable();
        if (!running) return;
        target = *running;
    }
    platform::remove_abandoned_replacements(target);
    // With an error code, remove() reports a failure here instead of throwing; a file that does
    // not exist is no error at all.
    std::error_code ignored;
    // A link in its place is removed as a link, never followed.
    std::filesystem::remove(
        target.parent_path() / (platform::path_bytes(target.filename()) + std::string(kReplacedSuffix)),
        ignored);
}

// Takes no install lock, so a check is answered even while an install runs. The page gets the
// version as text, or null when there is nothing to offer.
Result<json> handle_update_check(AppContext&, const Args&) {
    auto offered = check_for_update(settings_for_this_run());
    TAVRINO_TRY(offered);
    if (!*offered) return json(nullptr);
    return json(**offered);
}

Result<json> handle_update_install(AppContext& ctx, const Args& args) {
    // Tries the lock instead of waiting, so a second request fails at once rather than installing
    // again after the first. It is held until the handler returns, which includes recording the
    // installed version.
    std::unique_lock busy(g_install_mutex, std::try_to_lock);
    if (!busy.owns_lock()) return fail("Uma atualização já está sendo instalada.");
    // Read under the install lock, so a version recorded by an earlier install is already taken
    // into account.
    const UpdaterSettings settings = settings_for_this_run();
    // Absent when the page sent none or null; the latest release is then installed whatever its
    // number.
    const std::optional<std::string> expected = args.opt<std::string>("version");
    EventHub* hub = ctx.events;
    auto installed = install_update(
        settings, expected, [hub](std::uint64_t done, std::optional<std::uint64_t> total) {
            if (hub == nullptr) return;
            // The total is null when the server announced no size, as in {"downloaded": 1048576,
            // "total": null}.
            json payload = {{"downloaded", done}, {"total", total ? json(*total) : json(nullptr)}};
            hub->emit(events::update_progress, payload);
        });
    TAVRINO_TRY(installed);
    // Reached only after a successful install, so a failed one stays on offer. After 0.2.0
    // replaces 0.1.3, the next check compares 0.2.0 with 0.2.0 and offers nothing.
    std::lock_guard lock(g_installed_mutex);
    g_installed_version = *installed;
    return json(nullptr);
}

}  // namespace tavrino::app
