/*
 * Finds cuts incrementally, carrying the quiet run between calls as frames arrive.
 */
#include "Platform/SpeechRuntime/Linux/UtteranceCuts.hpp"

namespace quillbox {

std::optional<std::size_t> UtteranceCuts::next(const HeldCepstra& cepstra) {
    for (const std::size_t frames = cepstra.frames(); scanned_ < frames; ++scanned_) {
        run_ = *cepstra.at(scanned_) <= quiet_ ? run_ + 1 : 0;
        if (run_ < pauseFrames) continue;
        const std::size_t cut = scanned_ + 1 - pauseFrames + pauseFrames / 2;
        start_ = cut;
        // Quiet frames 600 to 624 cut at 612; resuming at 1100 puts the next cut at 1112 or later.
        scanned_ = cut + minUtterance - pauseFrames / 2;
        run_ = 0;
        return cut;
    }
    return std::nullopt;
}

// An unfinished quiet run may become a pause, so count from its start.
std::size_t UtteranceCuts::frontier() const { return scanned_ - run_ + pauseFrames / 2; }

}  // namespace quillbox
