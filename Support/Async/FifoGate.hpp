#pragma once

#include <utility>

#include "Support/Async/detail/FifoLock.hpp"

namespace quillbox {

// An asynchronous gate that lets tasks through one at a time, in the order
// they arrived:
//
//     FifoGate::Guard guard = co_await gate.enter();
//     ... one task at a time here ...
//
// A leaving task hands the gate straight to the oldest waiter, so nobody gets
// in between waiters that queued before it. Entering checks for cancellation
// before taking the gate and again once it is taken (then it lets the gate go
// again); a waiting task whose stop is requested leaves the queue at once.
// All three end with CancellationError. Waiters resume on the executor they
// waited on. The gate must outlive its waiters and guards.
class FifoGate {
public:
    // Holds the gate; destroying it (or release()) lets the next one in.
    class [[nodiscard]] Guard {
    public:
        Guard() noexcept = default;
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                lock_ = std::exchange(other.lock_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        void release() {
            if (auto* lock = std::exchange(lock_, nullptr)) lock->release();
        }
        bool holds() const noexcept { return lock_ != nullptr; }

    private:
        friend class FifoGate;
        explicit Guard(detail::FifoLock* lock) noexcept : lock_(lock) {}
        detail::FifoLock* lock_ = nullptr;
    };

    class [[nodiscard]] EnterAwaiter : public detail::FifoLockAwaiter {
    public:
        explicit EnterAwaiter(FifoGate& gate) noexcept : FifoLockAwaiter(gate.lock_, true), gate_(gate) {}
        Guard await_resume() {
            FifoLockAwaiter::await_resume();
            return Guard(&gate_.lock_);
        }

    private:
        FifoGate& gate_;
    };

    FifoGate() = default;
    FifoGate(const FifoGate&) = delete;
    FifoGate& operator=(const FifoGate&) = delete;

    EnterAwaiter enter() noexcept { return EnterAwaiter(*this); }

private:
    detail::FifoLock lock_;
};

}  // namespace quillbox
