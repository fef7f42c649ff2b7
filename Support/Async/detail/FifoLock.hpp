#pragma once

#include <coroutine>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox::detail {

// An asynchronous lock handed over in arrival order: release() passes it
// straight to the oldest waiter (it never becomes free while anyone waits), so
// nobody can slip in between two queued waiters. Waiters resume on their own
// executors. The core of FifoGate and AsyncMutex.
class FifoLock {
public:
    struct Waiter {
        ResumeLatch latch;
        bool granted = false;    // under the lock's mutex
        bool cancelled = false;  // under the lock's mutex
        std::list<std::shared_ptr<Waiter>>::iterator position;
    };

    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    // Takes the lock when it is free. Otherwise queues the waiter and returns it.
    std::shared_ptr<Waiter> acquireOrQueue(std::coroutine_handle<> handle, Executor* executor);
    // Takes a queued waiter out of the queue; false when it was granted already.
    bool withdraw(const std::shared_ptr<Waiter>& waiter);
    void release();

private:
    std::mutex mutex_;
    bool held_ = false;
    std::list<std::shared_ptr<Waiter>> queue_;
};

// The await of a FifoLock. A cancellable await (the gate's) fails with
// CancellationError when a stop is requested before it, while it waits, or by
// the time it holds the lock (which it then releases); a plain one (the
// mutex's) waits until it holds the lock, whatever happens.
class [[nodiscard]] FifoLockAwaiter {
public:
    FifoLockAwaiter(FifoLock& lock, bool cancellable) noexcept : lock_(lock), cancellable_(cancellable) {}
    FifoLockAwaiter(const FifoLockAwaiter&) = delete;
    FifoLockAwaiter& operator=(const FifoLockAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        return suspend(handle, contextOf(handle));
    }
    // Returns with the lock held, or throws CancellationError without it.
    void await_resume();

private:
    struct Withdraw {
        FifoLock* lock;
        std::shared_ptr<FifoLock::Waiter> waiter;
        void operator()() const;
    };

    bool suspend(std::coroutine_handle<> handle, CoroutineContext* context);

    FifoLock& lock_;
    bool cancellable_;
    bool cancelledBefore_ = false;
    std::stop_token token_;
    std::shared_ptr<FifoLock::Waiter> waiter_;
    std::optional<std::stop_callback<Withdraw>> onStop_;
};

}  // namespace quillbox::detail
