#pragma once
// A project's own development server (`npm run dev` of a Vite or Next.js project) run as
// the preview: a port chosen for it, the program started, its port watched until it
// answers, and a background job that ends the whole process tree when asked to stop.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/background_jobs.h"
#include "lib/result.h"
#include "platform/process.h"

namespace tavrino::preview {

inline constexpr const char* kReservePortFailed =
    "Não foi possível reservar porta para o servidor de preview";

// The first candidate port a listener can bind on 127.0.0.1 (the system's choice for 0),
// released again at once for the development server to take.
[[nodiscard]] Result<std::uint16_t> reserve_port(std::span<const std::uint16_t> candidates);

// `npm`'s arguments for the project type ("vite" or "next") and port.
[[nodiscard]] std::vector<std::string> dev_server_arguments(std::string_view project_type,
                                                            std::uint16_t port);

// How an ended process ended, the way the system's own tools say it.
[[nodiscard]] std::string describe_exit(const platform::ExitStatus& status);

struct DevServerOptions {
    std::filesystem::path folder;
    std::string project_type;
    std::span<const std::uint16_t> candidates;
    // Connection attempts, 100 ms apart, before the server is given up on.
    int readiness_attempts = 100;
};

// Starts the development server and waits until its port answers. On success the
// process belongs to a job in `jobs` that ends its tree once `stop` is requested (or
// once it ends by itself). Returns the port.
[[nodiscard]] Result<std::uint16_t> start_dev_server(const DevServerOptions& options,
                                                     std::stop_token stop, BackgroundJobs& jobs);

}  // namespace tavrino::preview
