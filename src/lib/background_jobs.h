#pragma once
// Two building blocks for work that runs beside the command threads: a counting semaphore
// whose wait gives up on a stop request, and a set of background threads their owner
// waits for before what they use goes away.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tavrino {

// At most `permits` holders at a time; the rest wait their turn, or give up when stopped.
class Slots {
public:
    explicit Slots(int permits) : free_(permits) {}
    // True with a permit; false when `stop` was requested first.
    [[nodiscard]] bool acquire(std::stop_token stop);
    void release();

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int free_;
};

// Background threads. Their owner waits for them (join_all, or on destruction) before
// the state they use is destroyed.
class BackgroundJobs {
public:
    void start(std::function<void()> job);
    // Waits for every job started so far.
    void join_all();
    ~BackgroundJobs() { join_all(); }

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Job> jobs_;
};

}  // namespace tavrino
