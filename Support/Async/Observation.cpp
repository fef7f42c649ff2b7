/*
 * Runs the stop function at most once, whether through cancel(), destruction or being assigned
 * over; an empty function leaves the handle inactive from the start.
 */
#include "Support/Async/Observation.hpp"

namespace quillbox {

Observation::Observation(std::function<void()> stop) {
    if (!stop) return;
    state_ = std::make_unique<State>();
    state_->stop = std::move(stop);
}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Observation::cancel() noexcept {
    if (!state_ || state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    state_->stop();
}

}  // namespace quillbox
