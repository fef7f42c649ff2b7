/*
 * Runs an observation's stop callback at most once, emptying the slot first so that a repeated
 * cancel does nothing.
 */
#include "QuillboxCore/Support/Async/Observation.hpp"

namespace quillbox {

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // The callback held so far must run before it is overwritten.
        cancel();
        stop_ = std::exchange(other.stop_, nullptr);
    }
    return *this;
}

void Observation::cancel() noexcept {
    if (auto stop = std::exchange(stop_, nullptr)) stop();
}

}  // namespace quillbox
