#pragma once

// Two ways to bound a wait by a deadline without blocking the caller's
// executor: blocking work on a pool thread (EditorHints::runBlocking, in
// EditorHints.hpp, built on the awaiter below), and an asynchronous operation.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "Support/Async/Clock.hpp"
#include "Support/Async/ErrorHandOver.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Async/Timeout.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

namespace detail {

// Where the caller waits for the first of the work and the deadline; whoever
// settles it first resumes the caller, the other finds it settled.
template <class T>
struct OneShot {
    std::mutex mutex;
    bool settled = false;
    std::optional<T> value;
    std::exception_ptr error;
    ResumeLatch latch;

    void settle(std::optional<T> result, std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex);
            if (settled) return;
            settled = true;
            value = std::move(result);
            error = std::move(failure);
        }
        latch.arrive();
    }
};

template <class T, class Work>
class [[nodiscard]] BlockingDeadlineAwaiter {
public:
    BlockingDeadlineAwaiter(Clock::Duration remaining, Work work, Scheduler& scheduler, Executor& pool)
        : remaining_(remaining), work_(std::move(work)), scheduler_(scheduler), pool_(pool) {}
    BlockingDeadlineAwaiter(const BlockingDeadlineAwaiter&) = delete;
    BlockingDeadlineAwaiter& operator=(const BlockingDeadlineAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        CoroutineContext* context = contextOf(handle);
        shot_ = std::make_shared<OneShot<T>>();
        shot_->latch.bind(handle, context ? context->executor : nullptr);
        pool_.post([shot = shot_, work = std::move(work_)]() mutable {
            std::exception_ptr failure;
            try {
                shot->settle(std::optional<T>(work()), nullptr);
                return;
            } catch (...) {
                failure = std::current_exception();
            }
            shot->settle(std::nullopt, std::move(failure));
        });
        timer_ = scheduler_.schedule(remaining_, [shot = shot_] { shot->settle(std::nullopt, nullptr); });
        return shot_->latch.suspendDone();
    }
    std::optional<T> await_resume() {
        timer_.cancel();
        if (shot_->error) rethrowTaken(shot_->error);
        return std::move(shot_->value);
    }

private:
    Clock::Duration remaining_;
    Work work_;
    Scheduler& scheduler_;
    Executor& pool_;
    std::shared_ptr<OneShot<T>> shot_;
    TimerHandle timer_;
};

template <class T>
Task<std::optional<T>> valueOrNothing(Task<T> operation, Clock::Duration timeout, Scheduler& scheduler) {
    try {
        co_return std::optional<T>(co_await withTimeout(std::move(operation), timeout, scheduler));
    } catch (const TimeoutError&) {
        co_return std::nullopt;
    }
}

}  // namespace detail

// The operation's value if it finished within the duration; none otherwise,
// and the operation is then asked to stop (its late value is dropped). It runs
// on the caller's executor and must own what it uses. Its error passes
// through when it ends in time.
template <class T>
Task<std::optional<T>> withTimeout(Clock::Duration timeout, Task<T> operation, Scheduler& scheduler) {
    return detail::valueOrNothing(std::move(operation), timeout, scheduler);
}

}  // namespace quillbox
