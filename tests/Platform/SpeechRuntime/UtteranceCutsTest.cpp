#include "Platform/SpeechRuntime/Linux/UtteranceCuts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quillbox {
namespace {

constexpr std::size_t stride = 13;
constexpr float loud = 1.0f;
constexpr float quiet = -UtteranceCuts::quietBelow - 1.0f;

// Frames of a take: the first cepstrum of each as given, the rest noise.
struct Take {
    std::vector<float> cepstra;

    Take& with(std::size_t frames, float energy) {
        for (std::size_t i = 0; i < frames; ++i) {
            cepstra.push_back(energy);
            for (std::size_t j = 1; j < stride; ++j) cepstra.push_back(static_cast<float>((i * 7 + j) % 5));
        }
        return *this;
    }
    std::size_t frames() const { return cepstra.size() / stride; }
};

// Every cut of the take, scanning it in pieces of `piece` frames as a search
// does that follows the frontier and lets go of the frames that neither it
// nor the cuts read again; the frontier before each scan never lies past a
// cut found later. `mostHeld`: the most frames held after a scan.
std::vector<std::size_t> cutsOf(const Take& take, std::size_t piece, std::size_t* mostHeld = nullptr) {
    UtteranceCuts cuts(0.0f);
    HeldCepstra cepstra(stride);
    std::vector<std::size_t> found;
    std::size_t frontier = 0;
    for (std::size_t frames = std::min(piece, take.frames());; frames = std::min(frames + piece, take.frames())) {
        cepstra.append(take.cepstra.data() + cepstra.frames() * stride, (frames - cepstra.frames()) * stride);
        EXPECT_GE(cuts.frontier(), frontier) << "the frontier moved back";
        frontier = cuts.frontier();
        while (const auto cut = cuts.next(cepstra)) {
            EXPECT_GE(*cut, frontier) << "a cut lies before the frontier a search may have reached";
            EXPECT_EQ(cuts.utteranceStart(), *cut);
            found.push_back(*cut);
            frontier = cuts.frontier();
        }
        const std::size_t searched = std::min(frames, cuts.frontier());
        cepstra.dropBefore(std::min(searched, cuts.firstUnread()));
        if (mostHeld) *mostHeld = std::max(*mostHeld, cepstra.held());
        if (frames == take.frames()) return found;
    }
}

TEST(UtteranceCuts, ATakeIsCutInThePausesThatFollowTheShortestUtterance) {
    const std::size_t pause = UtteranceCuts::pauseFrames;
    const std::size_t shortest = UtteranceCuts::minUtterance;
    struct Case {
        const char* name;
        Take take;
        std::vector<std::size_t> cuts;
    };
    const std::vector<Case> cases = {
        {"speech without a pause", Take().with(3000, loud), {}},
        {"a pause too short", Take().with(800, loud).with(pause - 1, quiet).with(800, loud), {}},
        {"a pause too early", Take().with(shortest - pause, loud).with(pause, quiet).with(800, loud), {}},
        {"a pause just late enough",
         Take().with(shortest - pause / 2, loud).with(pause, quiet).with(800, loud),
         {shortest}},
        {"a long pause, cut once at its start's middle",
         Take().with(700, loud).with(400, quiet).with(300, loud),
         {700 + pause / 2}},
        {"one cut a shortest utterance after another",
         Take().with(600, loud).with(pause, quiet).with(200, loud).with(pause, quiet).with(400, loud).with(pause, quiet)
             .with(100, loud),
         {600 + pause / 2, 600 + pause + 200 + pause + 400 + pause / 2}},
        {"a pause the take ends in", Take().with(600, loud).with(400, quiet), {600 + pause / 2}},
        {"a pause with one loud frame in it",
         Take().with(600, loud).with(pause - 1, quiet).with(1, loud).with(pause - 1, quiet).with(100, loud),
         {}},
        {"a take shorter than one utterance", Take().with(200, loud).with(pause, quiet).with(200, loud), {}},
        {"a quiet frame at the margin is quiet",
         Take().with(600, loud).with(pause, -UtteranceCuts::quietBelow).with(100, loud),
         {600 + pause / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scanned whole, as a take decoded at once, and in the pieces a
        // take decoded while recorded has: cut alike.
        for (const std::size_t piece : {c.take.frames(), std::size_t{1}, std::size_t{37}, std::size_t{100}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(cutsOf(c.take, piece), c.cuts);
        }
    }
}

TEST(UtteranceCuts, ASearchHoldsTheSameFramesWhateverTheTakesLength) {
    // Ten minutes of speech in sentences of 3-9 s with pauses between them,
    // and ten minutes without a pause: a search that keeps up holds no more
    // than the frames since its last step and a pause, at the start as at
    // the end.
    Take sentences;
    for (std::size_t i = 0; sentences.frames() < 60'000; ++i)
        sentences.with(300 + (i * 170) % 600, loud).with(UtteranceCuts::pauseFrames + (i * 13) % 40, quiet);
    Take unbroken = Take().with(60'000, loud);
    for (const Take* take : {&sentences, &unbroken}) {
        for (const std::size_t piece : {std::size_t{5}, std::size_t{100}}) {
            SCOPED_TRACE(piece);
            std::size_t held = 0;
            const auto cuts = cutsOf(*take, piece, &held);
            EXPECT_EQ(cuts.empty(), take == &unbroken);
            EXPECT_LE(held, piece + UtteranceCuts::pauseFrames);
        }
    }
}

TEST(UtteranceCuts, QuietIsMeasuredFromTheTakesMean) {
    // The same pause under a louder mean is no pause at all.
    Take take = Take().with(600, 12.0f).with(UtteranceCuts::pauseFrames, 2.0f).with(100, 12.0f);
    UtteranceCuts louder(UtteranceCuts::quietBelow + 1.0f);
    EXPECT_EQ(louder.next(HeldCepstra(stride, take.cepstra)), std::nullopt);
    UtteranceCuts softer(UtteranceCuts::quietBelow + 2.0f);
    EXPECT_EQ(softer.next(HeldCepstra(stride, take.cepstra)), 600 + UtteranceCuts::pauseFrames / 2);
}

}  // namespace
}  // namespace quillbox
