#pragma once

#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "Support/Async/Clock.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

namespace detail {

// Pending timers in deadline order, timers with the same deadline in the
// order they were scheduled. Shared by the schedulers and their handles.
struct TimerQueue {
    using Key = std::pair<Clock::SteadyTime, std::uint64_t>;

    std::mutex mutex;
    std::condition_variable changed;
    std::map<Key, std::function<void()>> timers;
    std::uint64_t nextSequence = 0;
    bool stopped = false;

    Key add(Clock::SteadyTime deadline, std::function<void()> job);
    bool remove(const Key& key);
    // Takes out the earliest timer due at `now` or before, with its deadline.
    std::optional<std::pair<Clock::SteadyTime, std::function<void()>>> takeDue(Clock::SteadyTime now);
};

}  // namespace detail

// A scheduled timer. Destroying the handle cancels the timer; so ignoring the
// handle that schedule() returns would cancel it at once.
class [[nodiscard]] TimerHandle {
public:
    TimerHandle() noexcept = default;
    TimerHandle(std::weak_ptr<detail::TimerQueue> queue, detail::TimerQueue::Key key) noexcept
        : queue_(std::move(queue)), key_(key) {}
    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    // Stops the timer. Returns whether it was stopped before its job started;
    // false when it fired already, was cancelled, or its scheduler is gone.
    bool cancel() noexcept;

private:
    std::weak_ptr<detail::TimerQueue> queue_;
    detail::TimerQueue::Key key_{};
};

class Scheduler;

// `co_await scheduler.sleepFor(d)`: suspends the task for the duration and
// resumes it on the executor it slept on (with none, on the thread that fired
// the timer). A stop request on the task's token ends the sleep at once with
// CancellationError; so does a stop requested before the sleep began. A
// duration of zero or less only checks for cancellation.
class [[nodiscard]] SleepAwaiter {
public:
    SleepAwaiter(Scheduler& scheduler, Clock::Duration duration) noexcept
        : scheduler_(scheduler), duration_(duration) {}
    SleepAwaiter(const SleepAwaiter&) = delete;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        return suspend(handle, detail::contextOf(handle));
    }
    void await_resume() const;

private:
    struct State;
    struct Wake {
        std::shared_ptr<State> state;
        void operator()() const;
    };

    bool suspend(std::coroutine_handle<> handle, detail::CoroutineContext* context);

    Scheduler& scheduler_;
    Clock::Duration duration_;
    bool cancelledBefore_ = false;
    std::shared_ptr<State> state_;
    std::optional<std::stop_callback<Wake>> onStop_;
    TimerHandle timer_;
};

// Runs jobs after a delay, on a clock of its own.
class Scheduler {
public:
    using Duration = Clock::Duration;
    using Job = std::function<void()>;

    virtual ~Scheduler() = default;

    // The clock the delays are measured on.
    virtual const Clock& clock() const = 0;

    // Runs the job once the delay has passed (at once for a delay of zero or
    // less, at the scheduler's next turn), on the scheduler's own thread: a
    // job should be short and post real work to an executor. A job that throws
    // is logged (category "async").
    virtual TimerHandle schedule(Duration delay, Job job) = 0;

    SleepAwaiter sleepFor(Duration duration) noexcept { return SleepAwaiter(*this, duration); }
};

// Timers on the steady clock of the system, fired by a thread of its own.
// Timers still pending when it is destroyed never fire.
class SystemScheduler final : public Scheduler {
public:
    SystemScheduler();
    ~SystemScheduler() override;
    SystemScheduler(const SystemScheduler&) = delete;
    SystemScheduler& operator=(const SystemScheduler&) = delete;

    const Clock& clock() const override;
    TimerHandle schedule(Duration delay, Job job) override;

private:
    struct Runner;
    std::shared_ptr<detail::TimerQueue> queue_;
    std::unique_ptr<Runner> runner_;
};

// Timers on a ManualClock: time moves only when a test calls advance(), and
// due timers fire inside that call, on the calling thread.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler() = default;
    explicit ManualScheduler(Clock::WallTime start) : clock_(start) {}

    const ManualClock& clock() const override { return clock_; }
    ManualClock& clock() { return clock_; }
    TimerHandle schedule(Duration delay, Job job) override;

    // Moves time forward by the duration, firing every timer that falls due on
    // the way in deadline order (the same deadline: in scheduling order), with
    // the clock standing at each timer's deadline while its job runs. Timers
    // that fired jobs schedule within the window fire too. advance(0) fires
    // what is due now.
    void advance(Duration by);
    std::size_t pendingTimers() const;

private:
    ManualClock clock_;
    std::shared_ptr<detail::TimerQueue> queue_ = std::make_shared<detail::TimerQueue>();
};

}  // namespace quillbox
