/*
 * Builds one I/O context per thread, keeps each running while idle, and on destruction stops them
 * all before joining.
 */
#include "commands/preview/server_runtime.h"

#include <algorithm>

#include "platform/socket_handle.h"

namespace tavrino::preview {

namespace asio = boost::asio;

ServerRuntime::ServerRuntime(unsigned threads) {
    threads = std::max(threads, 1u);
    contexts_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        // Concurrency hint 1: each context is run by exactly one thread, so Asio can skip
        // its internal locking.
        auto io = std::make_unique<asio::io_context>(1);
        // Without this guard, run() would return as soon as its context had no work, before a
        // server is started on it.
        auto work = asio::make_work_guard(*io);
        contexts_.push_back({std::move(io), std::move(work)});
    }
    for (Context& context : contexts_) {
        threads_.emplace_back([io = context.io.get()] {
            platform::keep_broken_pipes_from_ending_process();
            io->run();
        });
    }
}

ServerRuntime::~ServerRuntime() {
    for (Context& context : contexts_) {
        context.work.reset();
        context.io->stop();
    }
    for (std::thread& thread : threads_) thread.join();
}

unsigned ServerRuntime::default_threads() {
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 2; 16
    // processors give 4.
    return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

}  // namespace tavrino::preview
