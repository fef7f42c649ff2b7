#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Support/Async/Clock.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

class AsyncEvent;

namespace detail {

// The wait for an event, with or without a deadline: true once the event is
// set, false when the deadline on the scheduler's clock came first.
class [[nodiscard]] EventWait {
public:
    EventWait(AsyncEvent& event, Scheduler* scheduler, std::optional<Clock::SteadyTime> deadline) noexcept
        : event_(event), scheduler_(scheduler), deadline_(deadline) {}
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    bool await_ready();
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        CoroutineContext* context = contextOf(handle);
        return suspend(handle, context ? context->executor : nullptr);
    }
    bool await_resume();

private:
    struct State;

    bool suspend(std::coroutine_handle<> handle, Executor* executor);

    AsyncEvent& event_;
    Scheduler* scheduler_;
    std::optional<Clock::SteadyTime> deadline_;
    std::shared_ptr<State> state_;
    TimerHandle timer_;
    bool setAtOnce_ = false;
};

}  // namespace detail

// A one-shot event that tasks wait for:
//
//     co_await event.wait();                                  // until set()
//     bool set = co_await event.waitUntil(deadline, scheduler);
//
// set() lets every waiter go, and every wait after it passes at once. Waiters
// resume on the executor they waited on (with none, on the thread that set
// the event or fired the deadline). Waiting is not cancellable: a stop
// request of the waiting task does not end it, and a deadline that passes
// changes nothing but the waiter's answer. Any thread may set, ask and wait.
// The event must outlive its waiters.
class AsyncEvent {
public:
    class [[nodiscard]] WaitAwaiter : public detail::EventWait {
    public:
        explicit WaitAwaiter(AsyncEvent& event) noexcept : EventWait(event, nullptr, std::nullopt) {}
        void await_resume() { EventWait::await_resume(); }
    };

    AsyncEvent() = default;
    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    // Sets the event; later calls do nothing.
    void set();
    bool isSet() const;

    WaitAwaiter wait() noexcept { return WaitAwaiter(*this); }
    // Absent deadline: waits until the event is set, and answers true.
    detail::EventWait waitUntil(std::optional<Clock::SteadyTime> deadline, Scheduler& scheduler) noexcept {
        return detail::EventWait(*this, &scheduler, deadline);
    }

private:
    friend class detail::EventWait;

    // Runs `onSet` once the event is set, on the thread that sets it; false
    // (and `onSet` is dropped) when it is set already.
    bool notifyWhenSet(std::function<void()> onSet);

    mutable std::mutex mutex_;
    bool set_ = false;
    std::vector<std::function<void()>> waiters_;
};

}  // namespace quillbox
