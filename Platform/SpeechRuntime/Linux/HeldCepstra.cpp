/*
 * Drops frames from the front while later ones keep their numbers.
 */
#include "Platform/SpeechRuntime/Linux/HeldCepstra.hpp"

#include <algorithm>

namespace quillbox {

void HeldCepstra::dropBefore(std::size_t frame) {
    // With first_ 10 and 30 frames made, frame 50 drops 20 and frame 5 none.
    const std::size_t dropped = std::min(frame, frames()) - std::min(frame, first_);
    if (dropped == 0) return;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(dropped * stride_));
    first_ += dropped;
}

}  // namespace quillbox
