/*
 * Queues jobs under a mutex and runs each one with that mutex released, so a running job may post
 * to the same queue without deadlock. The main queue is one atomic pointer; while it is null,
 * callers get a function-local manual queue.
 */
#include "Support/Async/Executor.hpp"

#include <atomic>

namespace quillbox {

ManualExecutor::~ManualExecutor() {
    // Outlives the locked block, so the dropped jobs and their captures are destroyed with the
    // mutex free.
    std::deque<Job> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(jobs_);
    }
}

void ManualExecutor::post(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

bool ManualExecutor::runOne() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
    return true;
}

std::size_t ManualExecutor::drain() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void RunLoop::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

int RunLoop::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // A stop request alone does not end the loop: with two jobs still queued, both run
            // before this branch is reached. Clearing the flag lets run() be called again.
            if (jobs_.empty()) {
                stopping_ = false;
                return exitCode_;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void RunLoop::stop(int exitCode) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        exitCode_ = exitCode;
    }
    wake_.notify_one();
}

namespace {
std::atomic<Executor*> installedMain{nullptr};
}

ManualExecutor& MainQueue::manual() {
    static ManualExecutor queue;
    return queue;
}

Executor& MainQueue::shared() {
    Executor* executor = installedMain.load(std::memory_order_acquire);
    return executor ? *executor : manual();
}

void MainQueue::install(Executor* executor) { installedMain.store(executor, std::memory_order_release); }

}  // namespace quillbox
