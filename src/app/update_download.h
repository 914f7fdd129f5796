#pragma once
// Downloads for the updater, with libcurl: https only (redirects too), the system's
// certificate checks always on, and limits on size and time so that a hostile or broken
// server can neither fill the disk nor hold an update forever.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tavrino::app {

struct DownloadLimits {
    // More is refused: at once when the server announces it, else when the bytes arrive.
    std::uint64_t max_bytes = 0;
    // The whole transfer, connection included.
    std::chrono::milliseconds total{60000};
    // Fewer than `stall_bytes_per_second` for this long ends the transfer (a server that
    // stopped sending). Counted in whole seconds; at least one.
    std::chrono::seconds stall{30};
    std::uint32_t stall_bytes_per_second = 1;
    std::chrono::milliseconds connect{15000};
};

struct DownloadSource {
    std::string url;
    // A file of trusted certificates to use instead of the system's; empty: the system's.
    std::string ca_bundle;
};

// Takes each piece of the body as it arrives; a failure ends the download with its text.
using ChunkSink = std::function<Status(std::string_view bytes)>;
// Bytes so far and the announced size, if any; called now and then, and once at the end.
using ProgressSink =
    std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// Fetches `source` (an answer other than 200 is a failure). The error is a Portuguese
// sentence saying why ("tempo esgotado ...", "maior que o limite de ...").
[[nodiscard]] Status download(const DownloadSource& source, const DownloadLimits& limits,
                              const ChunkSink& sink, const ProgressSink& progress = {});

// A small document, whole.
[[nodiscard]] Result<std::string> download_text(const DownloadSource& source,
                                                const DownloadLimits& limits);

// "64 KiB", "256 MiB": a limit as the user reads it.
[[nodiscard]] std::string size_text(std::uint64_t bytes);

}  // namespace tavrino::app
