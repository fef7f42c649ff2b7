#pragma once

#include <atomic>
#include <coroutine>
#include <stop_token>
#include <type_traits>

#include "Support/Async/Executor.hpp"

namespace quillbox::detail {

// What every coroutine of the kit carries while it runs: the executor it is
// on (nullptr: whatever thread resumed it last) and its stop token. Both are
// touched only by the coroutine itself and by the awaiters it is suspending
// in, so they need no lock.
struct CoroutineContext {
    Executor* executor = nullptr;
    std::stop_token stopToken;
    // Whether a child that ends elsewhere hands control back on `executor`.
    // Drivers that only free themselves once the child is done say no.
    bool continuesOnExecutor = true;
};

// The context of a coroutine of the kit, or nullptr for any other coroutine.
template <class Promise>
CoroutineContext* contextOf(std::coroutine_handle<Promise> handle) noexcept {
    if constexpr (std::is_base_of_v<CoroutineContext, Promise>) {
        return &handle.promise();
    } else {
        return nullptr;
    }
}

// Resumes the coroutine on the executor, or right here when there is none.
inline void resumeOn(std::coroutine_handle<> handle, Executor* executor) {
    if (executor) {
        executor->post([handle] { handle.resume(); });
    } else {
        handle.resume();
    }
}

// Resumes a suspended coroutine once both sides have arrived: the awaiter that
// finished suspending it, and the event that wakes it. This closes the window
// in which the waking event fires while await_suspend is still setting up:
// the coroutine must not be resumed (and its awaiter destroyed) under it.
class ResumeLatch {
public:
    void bind(std::coroutine_handle<> handle, Executor* executor) noexcept {
        handle_ = handle;
        executor_ = executor;
    }

    // Called once by the waking event.
    void arrive() {
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) resumeOn(handle_, executor_);
    }

    // Called once, last thing in await_suspend. Returns whether the coroutine
    // stays suspended; false means it was woken already and goes straight on.
    bool suspendDone() noexcept { return remaining_.fetch_sub(1, std::memory_order_acq_rel) != 1; }

private:
    std::atomic<int> remaining_{2};
    std::coroutine_handle<> handle_;
    Executor* executor_ = nullptr;
};

}  // namespace quillbox::detail
