/*
 * Keeps a single record of the current preview server: the folder it was started for, its port and
 * the sender of its stop signal. A start for the recorded folder is answered from that record; for
 * another folder it signals the old server, inspects the new folder, launches a development or
 * static server and then stores the new record. The slot is not locked during the launch, so two
 * starts can overlap, and the one that finishes last keeps the record.
 */
#include "commands/preview/dev_server_manager.h"

#include <algorithm>
#include <utility>

#include "commands/preview/detection.h"
#include "commands/preview/dev_server.h"
#include "commands/preview/static_server.h"
#include "platform/final_path.h"

namespace tavrino::preview {
namespace fs = std::filesystem;

// With no preference 5173 comes up twice, which costs at most one repeated bind attempt. The 0 has
// to stay last: binding to it lets the system pick a port, so entries after it would hardly ever
// be reached.
std::array<std::uint16_t, 7> port_candidates(std::optional<std::uint16_t> preferred) {
    return {preferred.value_or(5173), 5173, 5174, 5175, 3000, 8080, 0};
}

DevServerManager::DevServerManager(PreviewOptions options) : options_(options) {}

DevServerManager::~DevServerManager() {
    // The signal must go out before the join, because a development server's job otherwise waits
    // for as long as npm keeps running.
    stop(std::nullopt);
    jobs_.join_all();
    std::lock_guard guard(runtime_mutex_);
    runtime_.reset();
}

Result<std::optional<std::uint16_t>> DevServerManager::port_for(std::string_view folder) {
    auto slot = slot_.lock();
    TAVRINO_TRY(slot);
    const std::optional<ServerRecord>& record = **slot;
    if (record && record->folder == folder) return std::optional<std::uint16_t>(record->port);
    return std::optional<std::uint16_t>();
}

Result<std::uint16_t> DevServerManager::start(const std::string& folder, const fs::path& resolved,
                                              std::optional<std::uint16_t> preferred_port) {
    {
        // Asking again for the folder already previewed is answered from the record, even
        // when its server has since died: the interface only wants the address.
        auto slot = slot_.lock();
        TAVRINO_TRY(slot);
        const std::optional<ServerRecord>& record = **slot;
        if (record && record->folder == folder) return record->port;
    }
    // This returns before the old server has ended, so its port may still be taken: if it held
    // 5173, the new one may land on 5174.
    stop(std::nullopt);

    const Detection detection = detect_project(resolved);
    const auto candidates = port_candidates(preferred_port);
    const bool has_dev_script =
        std::find(detection.package_scripts.begin(), detection.package_scripts.end(), "dev") !=
        detection.package_scripts.end();

    // Dropped on any failure below, which stops whatever was started with it.
    StopSender stop_signal;
    // This error stands when neither branch applies. A Vite project without a "dev" script but
    // with dist/index.html is served statically; one whose "dev" script fails to start gets no
    // static fallback.
    Result<std::uint16_t> port = fail(kNothingToPreview);
    if ((detection.project_type == "vite" || detection.project_type == "next") && has_dev_script) {
        port = start_dev_server(DevServerOptions{.folder = resolved,
                                                 .project_type = detection.project_type,
                                                 .candidates = candidates,
                                                 .readiness_attempts = options_.readiness_attempts},
                                stop_signal.token(), jobs_);
    } else if (detection.static_root) {
        const fs::path root =
            detection.static_root->empty() ? resolved : resolved / *detection.static_root;
        auto canonical = platform::resolve_links(root);
        if (!canonical) return fail("Pasta de preview inválida: " + canonical.error());
        port = start_static_server(
            runtime(),
            StaticServerOptions{
                .root = *canonical, .candidates = candidates, .idle_timeout = options_.idle_timeout},
            stop_signal.token());
    }
    TAVRINO_TRY(port);

    std::optional<ServerRecord> replaced;
    {
        auto slot = slot_.lock();
        TAVRINO_TRY(slot);
        // A start for another folder that finished first is replaced, and its stop fires
        // when `replaced` goes out of scope, outside the lock.
        replaced = std::exchange(**slot, ServerRecord{folder, *port, std::move(stop_signal)});
    }
    return *port;
}

void DevServerManager::stop(const std::optional<std::string>& folder) {
    std::optional<ServerRecord> removed;
    {
        auto slot = slot_.lock();
        if (!slot) return;
        std::optional<ServerRecord>& record = **slot;
        if (record && (!folder || record->folder == *folder))
            removed = std::exchange(record, std::nullopt);
    }
    // `removed` fires its stop signal here, outside the lock.
}

ServerRuntime& DevServerManager::runtime() {
    // The mutex lets overlapping first calls share one runtime, which then lives until the
    // destructor resets it.
    std::lock_guard guard(runtime_mutex_);
    if (!runtime_) runtime_ = std::make_unique<ServerRuntime>(options_.static_server_threads);
    return *runtime_;
}

}  // namespace tavrino::preview
