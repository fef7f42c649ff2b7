/*
 * Grants an asynchronous lock to coroutines in arrival order and lets a stop request withdraw a
 * queued one. suspend() takes the lock or queues a waiter; release() or the stop callback settles
 * that waiter under the mutex, and await_resume() reads the outcome. Latches fire only after
 * unlocking, because they may resume the coroutine on the spot and it may call back into the lock.
 */
#include "Support/Async/detail/FifoLock.hpp"

#include "Support/Async/Cancellation.hpp"

namespace quillbox::detail {

std::shared_ptr<FifoLock::Waiter> FifoLock::acquireOrQueue(std::coroutine_handle<> handle, Executor* executor) {
    std::lock_guard lock(mutex_);
    if (!held_) {
        held_ = true;
        return nullptr;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->latch.bind(handle, executor);
    waiter->position = queue_.insert(queue_.end(), waiter);
    return waiter;
}

bool FifoLock::withdraw(const std::shared_ptr<Waiter>& waiter) {
    {
        std::lock_guard lock(mutex_);
        // A grant that came first wins: the waiter has left the queue and its position is no
        // longer valid.
        if (waiter->granted || waiter->cancelled) return false;
        waiter->cancelled = true;
        queue_.erase(waiter->position);
    }
    waiter->latch.arrive();
    return true;
}

void FifoLock::release() {
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            held_ = false;
            return;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
        // held_ stays true, so a newcomer still has to queue.
        next->granted = true;
    }
    next->latch.arrive();
}

void FifoLockAwaiter::Withdraw::operator()() const { lock->withdraw(waiter); }

bool FifoLockAwaiter::suspend(std::coroutine_handle<> handle, CoroutineContext* context) {
    if (cancellable_ && context) {
        token_ = context->stopToken;
        if (token_.stop_requested()) {
            cancelledBefore_ = true;
            return false;
        }
    }
    waiter_ = lock_.acquireOrQueue(handle, context ? context->executor : nullptr);
    if (!waiter_) return false;  // taken at once
    // Registered outside the lock's mutex: a stop already requested runs the
    // withdrawal right here.
    if (cancellable_ && token_.stop_possible()) onStop_.emplace(token_, Withdraw{&lock_, waiter_});
    return waiter_->latch.suspendDone();
}

void FifoLockAwaiter::await_resume() {
    // Waits for a callback running on another thread, so the flags below can no longer change.
    onStop_.reset();
    if (cancelledBefore_) throw CancellationError();
    // The flags were settled before the waiter was resumed.
    if (waiter_ && waiter_->cancelled) throw CancellationError();
    // Granted, yet a stop came too: without the release, later waiters would hang.
    if (cancellable_ && token_.stop_requested()) {
        lock_.release();
        throw CancellationError();
    }
}

}  // namespace quillbox::detail
