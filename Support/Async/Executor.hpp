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
    // Drops the jobs never run, after the last post from another thread.
    ~ManualExecutor() override;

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

// The main loop of a program without a windowing toolkit: jobs posted from
// any thread run, one at a time and in order, on the thread that calls run(),
// which returns once stop() was called and the jobs posted before it have run.
class RunLoop final : public Executor {
public:
    void post(Job job) override;
    // Runs jobs until stopped; returns the exit code given to stop().
    int run();
    // Makes run() return after the jobs already queued; callable from any thread.
    void stop(int exitCode = 0);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    int exitCode_ = 0;
};

// The main queue: the executor of the user-interface thread. The application
// installs its own; until then it is a process-wide ManualExecutor.
//
// This is the one executor that stays process-wide rather than passed down:
// a process has exactly one main thread, and the code that hops back to it
// (observation defaults, the pipeline's return to the main actor) reaches it
// from anywhere. It is no back end choice: main() installs its loop here, and
// the toolkit's main queue installs itself here in the same way.
class MainQueue {
public:
    static Executor& shared();
    // Replaces the main queue (nullptr restores the built-in manual one).
    static void install(Executor* executor);
    // The built-in manual main queue, drained by tests and headless runs.
    static ManualExecutor& manual();
};

}  // namespace quillbox
