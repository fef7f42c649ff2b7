#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>

#include "Support/Async/Scheduler.hpp"
#include "Support/Async/ErrorHandOver.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/detail/DetachedTask.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// What withTimeout ends with when the time ran out first.
class TimeoutError : public QuillboxError {
public:
    TimeoutError();
};

namespace detail {

// The meeting point of the timed task and its timer; the first to settle it
// decides the outcome, the other finds it settled and does nothing.
template <class T>
struct TimeoutBox {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::mutex mutex;
    bool settled = false;
    bool timedOut = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::stop_source stopSource;
    ResumeLatch latch;

    template <class... V>
    void finish(std::exception_ptr failure, V&&... result) {
        {
            std::lock_guard lock(mutex);
            if (settled) return;  // too late: the value is dropped
            settled = true;
            error = std::move(failure);
            if (!error) value.emplace(std::forward<V>(result)...);
        }
        latch.arrive();
    }

    void expire() {
        {
            std::lock_guard lock(mutex);
            if (settled) return;
            settled = true;
            timedOut = true;
        }
        stopSource.request_stop();
        latch.arrive();
    }
};

template <class T>
DetachedTask runTimed(Task<T> task, std::shared_ptr<TimeoutBox<T>> box) {
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            box->finish(nullptr, std::move(value));
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    box->finish(std::move(failure));
}

// Forwards a stop request of the awaiting task to the timed one.
template <class T>
struct ForwardStop {
    std::shared_ptr<TimeoutBox<T>> box;
    void operator()() const noexcept { box->stopSource.request_stop(); }
};

template <class T>
class [[nodiscard]] TimeoutAwaiter {
public:
    TimeoutAwaiter(Task<T> task, Clock::Duration timeout, Scheduler& scheduler)
        : task_(std::move(task)), timeout_(timeout), scheduler_(scheduler) {}
    TimeoutAwaiter(const TimeoutAwaiter&) = delete;
    TimeoutAwaiter& operator=(const TimeoutAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }

    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        CoroutineContext* context = contextOf(handle);
        Executor* executor = context ? context->executor : nullptr;
        box_ = std::make_shared<TimeoutBox<T>>();
        box_->latch.bind(handle, executor);
        if (context && context->stopToken.stop_possible()) forward_.emplace(context->stopToken, ForwardStop<T>{box_});

        DetachedTask runner = runTimed(std::move(task_), box_);
        runner.handle.promise().executor = executor;
        runner.handle.promise().stopToken = box_->stopSource.get_token();
        timer_ = scheduler_.schedule(timeout_, [box = box_] { box->expire(); });
        // The task starts here, inside the await, as an awaited child would.
        runner.handle.resume();
        return box_->latch.suspendDone();
    }

    T await_resume() {
        timer_.cancel();
        if (box_->timedOut) throw TimeoutError();
        if (box_->error) rethrowTaken(box_->error);
        if constexpr (!std::is_void_v<T>) return std::move(*box_->value);
    }

private:
    Task<T> task_;
    Clock::Duration timeout_;
    Scheduler& scheduler_;
    std::shared_ptr<TimeoutBox<T>> box_;
    std::optional<std::stop_callback<ForwardStop<T>>> forward_;
    TimerHandle timer_;
};

}  // namespace detail

// Runs the task with a time limit on the scheduler's clock. Gives the task's
// value (or rethrows its error) when it ends first; when the time runs out
// first, requests a stop of the task and throws TimeoutError at once, without
// waiting for the task, which runs on until it notices the stop and whose late
// result is dropped. The task must therefore own what it uses (take its
// arguments by value). A stop request of the awaiting task reaches the timed
// task too. The task runs on the awaiting task's executor.
template <class T>
Task<T> withTimeout(Task<T> task, Clock::Duration timeout, Scheduler& scheduler) {
    co_return co_await detail::TimeoutAwaiter<T>(std::move(task), timeout, scheduler);
}

}  // namespace quillbox
