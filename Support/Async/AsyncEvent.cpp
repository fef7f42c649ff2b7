#include "Support/Async/AsyncEvent.hpp"

#include <atomic>

namespace quillbox {

void AsyncEvent::set() {
    std::vector<std::function<void()>> toTell;
    {
        std::lock_guard lock(mutex_);
        if (set_) return;
        set_ = true;
        toTell.swap(waiters_);
    }
    // Outside the lock: a waiter resumed right here may destroy the event.
    for (auto& tell : toTell) tell();
}

bool AsyncEvent::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool AsyncEvent::notifyWhenSet(std::function<void()> onSet) {
    std::lock_guard lock(mutex_);
    if (set_) return false;
    waiters_.push_back(std::move(onSet));
    return true;
}

namespace detail {

// Shared by the waiter, the event's list and the deadline's timer: the first
// of the event and the deadline settles the answer, the other finds it
// settled and does nothing.
struct EventWait::State {
    std::atomic<bool> settled{false};
    bool bySet = false;  // written by the settler before it lets the waiter go
    ResumeLatch latch;

    void settle(bool set) {
        if (settled.exchange(true, std::memory_order_acq_rel)) return;
        bySet = set;
        latch.arrive();
    }
};

bool EventWait::await_ready() {
    if (event_.isSet()) {
        setAtOnce_ = true;
        return true;
    }
    // A deadline already passed answers at once, without suspending.
    return deadline_ && *deadline_ <= scheduler_->clock().uptime();
}

bool EventWait::suspend(std::coroutine_handle<> handle, Executor* executor) {
    state_ = std::make_shared<State>();
    state_->latch.bind(handle, executor);
    if (deadline_) {
        timer_ = scheduler_->schedule(*deadline_ - scheduler_->clock().uptime(),
                                      [state = state_] { state->settle(false); });
    }
    if (!event_.notifyWhenSet([state = state_] { state->settle(true); })) state_->settle(true);
    return state_->latch.suspendDone();
}

bool EventWait::await_resume() {
    timer_.cancel();
    return state_ ? state_->bySet : setAtOnce_;
}

}  // namespace detail

}  // namespace quillbox
