#pragma once

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

#include "Support/Async/Task.hpp"

namespace quillbox {

namespace detail {

class BlockingSignal {
public:
    void notify() {
        std::lock_guard lock(mutex_);
        done_ = true;
        // Under the lock: the waiter may go away as soon as it is released.
        wake_.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
};

// Runs the task and, once it has ended and the driver is suspended for good,
// wakes the waiting thread, which then frees the driver.
struct BlockingDriver {
    struct promise_type : CoroutineContext {
        BlockingSignal* signal = nullptr;

        BlockingDriver get_return_object() noexcept {
            return BlockingDriver{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Notify {
                bool await_ready() noexcept { return false; }
                void await_suspend(std::coroutine_handle<promise_type> handle) noexcept {
                    handle.promise().signal->notify();
                }
                void await_resume() noexcept {}
            };
            return Notify{};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };

    std::coroutine_handle<promise_type> handle;
};

template <class T>
struct BlockingResult {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct BlockingResult<void> {
    std::exception_ptr error;
};

template <class T>
BlockingDriver runBlocking(Task<T> task, BlockingResult<T>& result) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            result.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        result.error = std::current_exception();
    }
}

}  // namespace detail

// Runs the task to its end from a thread that is not running a task (main(),
// a test) and gives its value or rethrows its exception. The task starts on
// the calling thread, which then blocks until the task ends wherever its hops
// took it. It must not wait for a job of an executor that only this thread
// would run (a ManualExecutor it drains): that never comes.
template <class T>
T blockingWait(Task<T> task) {
    detail::BlockingResult<T> result;
    detail::BlockingSignal signal;
    detail::BlockingDriver driver = detail::runBlocking(std::move(task), result);
    driver.handle.promise().signal = &signal;
    driver.handle.resume();
    signal.wait();
    driver.handle.destroy();
    if (result.error) std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<T>) return std::move(*result.value);
}

}  // namespace quillbox
