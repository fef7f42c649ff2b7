#pragma once

#include <utility>

#include "Support/Async/detail/FifoLock.hpp"

namespace quillbox {

// A mutex for tasks: waiting for it suspends the task instead of blocking its
// thread, and it is handed over in the order the tasks asked for it.
//
//     AsyncMutex::Lock lock = co_await mutex.lock();
//
// Waiting for the mutex is not cancellable: a critical section that was
// asked for is always entered. Waiters resume on the executor they waited on.
// The mutex must outlive its waiters and locks.
class AsyncMutex {
public:
    // Holds the mutex; destroying it (or unlock()) passes it on.
    class [[nodiscard]] Lock {
    public:
        Lock() noexcept = default;
        Lock(Lock&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Lock& operator=(Lock&& other) noexcept {
            if (this != &other) {
                unlock();
                lock_ = std::exchange(other.lock_, nullptr);
            }
            return *this;
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { unlock(); }

        void unlock() {
            if (auto* lock = std::exchange(lock_, nullptr)) lock->release();
        }
        bool ownsLock() const noexcept { return lock_ != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Lock(detail::FifoLock* lock) noexcept : lock_(lock) {}
        detail::FifoLock* lock_ = nullptr;
    };

    class [[nodiscard]] LockAwaiter : public detail::FifoLockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex& mutex) noexcept : FifoLockAwaiter(mutex.lock_, false), mutex_(mutex) {}
        Lock await_resume() {
            FifoLockAwaiter::await_resume();
            return Lock(&mutex_.lock_);
        }

    private:
        AsyncMutex& mutex_;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    LockAwaiter lock() noexcept { return LockAwaiter(*this); }

private:
    detail::FifoLock lock_;
};

}  // namespace quillbox
