#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

namespace detail {

// A wake-up call that is kept until the one waiter takes it: raise() from any
// thread; `co_await signal.next()` goes straight on when a call came since
// the last wait, else suspends until the next one.
class WakeSignal {
public:
    void raise() {
        std::shared_ptr<ResumeLatch> woken;
        {
            std::lock_guard lock(mutex_);
            if (waiter_) {
                woken = std::exchange(waiter_, nullptr);
            } else {
                raised_ = true;
            }
        }
        if (woken) woken->arrive();
    }

    class [[nodiscard]] Awaiter {
    public:
        explicit Awaiter(WakeSignal& signal) noexcept : signal_(signal) {}

        bool await_ready() {
            std::lock_guard lock(signal_.mutex_);
            return std::exchange(signal_.raised_, false);
        }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            CoroutineContext* context = contextOf(handle);
            auto latch = std::make_shared<ResumeLatch>();
            latch->bind(handle, context ? context->executor : nullptr);
            {
                std::lock_guard lock(signal_.mutex_);
                if (std::exchange(signal_.raised_, false)) return false;
                signal_.waiter_ = latch;
            }
            return latch->suspendDone();
        }
        void await_resume() const noexcept {}

    private:
        WakeSignal& signal_;
    };

    Awaiter next() noexcept { return Awaiter(*this); }

private:
    std::mutex mutex_;
    bool raised_ = false;
    std::shared_ptr<ResumeLatch> waiter_;
};

}  // namespace detail

// Starts an observation that calls `changed` on the executor after every
// change of what it observes.
using ObserveChanges = std::function<Observation(Executor& executor, std::function<void()> changed)>;

// Waits until `satisfied()` holds, looking again each time the observation
// reports a change: no polling, the wait resumes when the observed component
// says it changed. The observation starts before the first look, so a change
// cannot slip in between. Every look runs on `executor`, and the task goes on
// there. True once satisfied; false when `timeout` on the scheduler's clock
// has passed first (there is no look after the deadline). A stop request of
// the waiting task ends the wait with CancellationError.
inline Task<bool> waitUntil(std::function<bool()> satisfied, ObserveChanges observe, Executor& executor,
                            Clock::Duration timeout, Scheduler& scheduler) {
    co_await resumeOn(executor);
    auto signal = std::make_shared<detail::WakeSignal>();
    const auto wake = [signal] { signal->raise(); };
    const Clock& clock = scheduler.clock();
    const Clock::SteadyTime deadline = clock.uptime() + timeout;
    const Observation observation = observe(executor, wake);
    const TimerHandle timer = scheduler.schedule(timeout, wake);
    const std::stop_token stop = co_await currentStopToken();
    const std::stop_callback onStop(stop, wake);
    while (clock.uptime() < deadline) {
        if (satisfied()) co_return true;
        co_await signal->next();
        co_await checkCancellation();
    }
    co_return false;
}

}  // namespace quillbox
