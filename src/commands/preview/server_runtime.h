#pragma once
// The threads the preview's static server runs on. Each thread drives an I/O context of
// its own and accepts connections itself, and a connection stays on the context that
// accepted it, so its reads, writes and idle timer never run at the same time and need
// no locking, and no connection is handed from one thread to another.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace tavrino::preview {

class ServerRuntime {
  public:
    explicit ServerRuntime(unsigned threads);
    // Stops every context (connections still open are dropped) and joins the threads.
    ~ServerRuntime();
    ServerRuntime(const ServerRuntime&) = delete;
    ServerRuntime& operator=(const ServerRuntime&) = delete;

    [[nodiscard]] std::size_t size() const { return contexts_.size(); }
    [[nodiscard]] boost::asio::io_context& context(std::size_t index) {
        return *contexts_[index].io;
    }

    // A thread count for this machine: one per processor, at least two, at most four.
    [[nodiscard]] static unsigned default_threads();

  private:
    struct Context {
        std::unique_ptr<boost::asio::io_context> io;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    };
    std::vector<Context> contexts_;
    std::vector<std::thread> threads_;
};

}  // namespace tavrino::preview
