#pragma once

#include <cstddef>
#include <optional>

#include "Platform/SpeechRuntime/Linux/HeldCepstra.hpp"

namespace quillbox {

// Where a long take's search ends one utterance and starts the next. The
// recogniser links an utterance's word lattice at its end, at a cost that
// grows with the square of the utterance's length, so a take is searched as
// utterances of at least `minUtterance` frames, each cut at the first pause
// after that: once `pauseFrames` frames in a row have a log energy (the
// first cepstrum) `quietBelow` or more under the take's mean, the cut lies
// `pauseFrames / 2` frames after the pause began. (Speech lies some 10 above
// that mean and a pause some 20 under it.) A search held back at most that
// half pause behind the audio is never past a cut still to be found, and
// the release leaves it only the utterance since the last pause. The cuts
// depend on the frames alone, so a take searched while it is recorded and
// one searched whole are cut alike.
class UtteranceCuts {
public:
    static constexpr std::size_t minUtterance = 500;  // 5 s
    static constexpr std::size_t pauseFrames = 25;
    static constexpr float quietBelow = 8.0f;

    // `meanEnergy`: the take's mean first cepstrum, over its normalisation.
    explicit UtteranceCuts(float meanEnergy) : quiet_(meanEnergy - quietBelow) {}

    // Looks at the frames made so far (the energy first in each) for the
    // next cut: the frame the next utterance starts at. Once a cut is
    // answered, the next scan looks for the one after it.
    std::optional<std::size_t> next(const HeldCepstra& cepstra);

    // The first frame a scan will read: the frames before it may be let go.
    std::size_t firstUnread() const { return scanned_; }

    // The first frame a cut not found yet may lie at: a search that goes no
    // further never has to go back.
    std::size_t frontier() const;

    // The frame the utterance under way started at.
    std::size_t utteranceStart() const { return start_; }

private:
    float quiet_;
    std::size_t start_ = 0;
    std::size_t scanned_ = minUtterance - pauseFrames / 2;  // the first frame not looked at
    std::size_t run_ = 0;  // the quiet frames in a row just before scanned_
};

}  // namespace quillbox
