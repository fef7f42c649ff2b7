/*
 * Runs posted jobs on worker threads that share one queue under one mutex. The queue, the stop
 * flag and the thread handles live in a Core that each worker co-owns, so a worker can finish its
 * loop after the pool object is gone. The destructor sets the flag, wakes all workers and joins
 * each one except the thread it runs on.
 */
#include "Support/Async/ThreadPool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Support/Async/detail/RunJob.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

struct ThreadPool::Core {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    // The loop of every pool thread: it ends once stopping and nothing is left.
    static void work(const std::shared_ptr<Core>& core) {
        std::unique_lock lock(core->mutex);
        for (;;) {
            core->wake.wait(lock, [&] { return core->stopping || !core->jobs.empty(); });
            // Empty here means stopping, so jobs queued before shutdown are still run.
            if (core->jobs.empty()) return;
            Job job = std::move(core->jobs.front());
            core->jobs.pop_front();
            lock.unlock();
            detail::runJob(job);
            // Destroys the job's captures while unlocked, so a destructor that calls post() does
            // not lock the mutex twice.
            job = nullptr;
            lock.lock();
        }
    }
};

ThreadPool::ThreadPool(std::size_t threadCount) : core_(std::make_shared<Core>()) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    core_->threads.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        core_->threads.emplace_back([core = core_] { Core::work(core); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->wake.notify_all();
    for (std::thread& thread : core_->threads) {
        // A thread cannot join itself, as when a job destroys the pool.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void ThreadPool::post(Job job) {
    {
        std::lock_guard lock(core_->mutex);
        core_->jobs.push_back(std::move(job));
    }
    core_->wake.notify_one();
}

std::size_t ThreadPool::threadCount() const noexcept { return core_->threads.size(); }

ThreadPool& ThreadPool::shared() {
    static ThreadPool& pool = []() -> ThreadPool& {
        // Made first, so the log outlives the pool at exit.
        Log::category("async");
        // hardware_concurrency() may give 0 when unknown, which becomes 4 here.
        static ThreadPool instance(std::max(4u, std::thread::hardware_concurrency()));
        return instance;
    }();
    return pool;
}

}  // namespace quillbox
