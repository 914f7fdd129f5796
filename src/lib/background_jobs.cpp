/*
 * Hands out a limited number of permits and runs jobs on threads that are joined either when a
 * later job starts or when the owner waits for them all.
 */
#include "lib/background_jobs.h"

namespace tavrino {

bool Slots::acquire(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [this] { return free_ > 0; })) return false;
    --free_;
    return true;
}

void Slots::release() {
    {
        std::lock_guard guard(mutex_);
        ++free_;
    }
    changed_.notify_one();
}

void BackgroundJobs::start(std::function<void()> job) {
    std::lock_guard guard(mutex_);
    // Jobs that ended are joined here, so the list only holds running ones.
    std::erase_if(jobs_, [](Job& old) {
        if (!old.done->load()) return false;
        old.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    jobs_.push_back({std::thread([job = std::move(job), done]() mutable {
                         job();
                         // What the job captured is released before the flag is set, so a finished
                         // job holds nothing.
                         job = nullptr;
                         done->store(true);
                     }),
                     done});
}

void BackgroundJobs::join_all() {
    std::vector<Job> jobs;
    {
        std::lock_guard guard(mutex_);
        // Joining happens outside the lock, so a job still running can call start() without
        // deadlock.
        jobs.swap(jobs_);
    }
    for (Job& job : jobs) job.thread.join();
}

}  // namespace tavrino
