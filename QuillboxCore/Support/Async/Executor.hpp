#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quillbox {

// Something that runs jobs: the main queue, a serial executor, the thread pool.
class Executor {
public:
    using Job = std::function<void()>;
    virtual ~Executor() = default;
    // Queues the job; it runs later, never inside this call.
    virtual void post(Job job) = 0;
};

// A queue of jobs that its owner runs by hand: the main queue of tests and of
// headless runs. Jobs posted while draining run in the same drain.
class ManualExecutor final : public Executor {
public:
    void post(Job job) override;
    // Runs queued jobs until none is left; returns how many ran.
    std::size_t drain();
    // Runs at most one queued job; returns whether one ran.
    bool runOne();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
};

// The main queue: the executor of the user-interface thread. The application
// installs its own; until then it is a process-wide ManualExecutor.
class MainQueue {
public:
    static Executor& shared();
    // Replaces the main queue (nullptr restores the built-in manual one).
    static void install(Executor* executor);
    // The built-in manual main queue, drained by tests and headless runs.
    static ManualExecutor& manual();
};

}  // namespace quillbox
