/*
 * Keeps one flag and a queue under a mutex; a release with finals waiting leaves the flag set, so
 * the gate never looks free during a hand-over.
 */
#include "QuillboxCore/Speech/ParakeetInferenceGate.hpp"

namespace quillbox {

void ParakeetInferenceGate::release() {
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (finals_.empty()) {
            occupied_ = false;
            return;
        }
        next = std::move(finals_.front());
        finals_.pop_front();
    }
    // Woken after the lock is dropped, so the resumed final can call the gate again without
    // deadlock.
    next->latch.arrive();
}

bool ParakeetInferenceGate::isOccupied() const {
    std::lock_guard lock(mutex_);
    return occupied_;
}

bool ParakeetInferenceGate::tryOccupy() {
    std::lock_guard lock(mutex_);
    if (occupied_) return false;
    occupied_ = true;
    return true;
}

bool ParakeetInferenceGate::occupyOrQueue(std::coroutine_handle<> handle, Executor* executor) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (!occupied_) {
            occupied_ = true;
            return false;
        }
        waiter = std::make_shared<Waiter>();
        waiter->latch.bind(handle, executor);
        finals_.push_back(waiter);
    }
    // A release on another thread may already have popped this waiter; the latch settles whether
    // to suspend.
    return waiter->latch.suspendDone();
}

}  // namespace quillbox
