/*
 * Checks how silence is cut from the head and tail of a recording held as float samples. Loudness
 * is judged in frames of 160 samples, and the voiced range runs from the first loud frame to the
 * last, widened by a margin on both sides and clamped to the take. Trimming returns that range
 * plus the milliseconds removed at either end, counted at 16000 samples per second. A take with no
 * voiced range comes back whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QuillboxCore/Speech/SilenceTrimmer.hpp"

using namespace quillbox;

namespace {

using Range = SilenceTrimmer::Range;

// Silence with the value written over samples [from, to).
std::vector<float> withLoud(std::size_t count, std::size_t from, std::size_t to, float value = 0.5f) {
    // Requires to <= count, since the writes below are not bounds-checked.
    std::vector<float> samples(count, 0.0f);
    for (std::size_t i = from; i < to; ++i) samples[i] = value;
    return samples;
}

}  // namespace

TEST(SilenceTrimmer, TakesWithoutARangeAreReturnedUnchanged) {
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    // 159 samples are one short of a frame, so nothing can be measured even though they are loud.
    // The 0.0029 frame lies just under the 0.003 minimum, so being the loudest in the take does
    // not make it loud.
    const std::vector<Case> cases = {
        {"shorter than a frame", std::vector<float>(159, 0.5f)},
        {"all zero", std::vector<float>(48000, 0.0f)},
        {"loudest frame 0.0029", withLoud(48000, 1600, 1760, 0.0029f)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SilenceTrimmer::voicedRange(c.samples), std::nullopt) << c.name;
        EXPECT_EQ(SilenceTrimmer::trim(c.samples), (SilenceTrimmer::Result{c.samples, 0, 0})) << c.name;
    }
}

TEST(SilenceTrimmer, OneLoudFrameKeepsItsMargins) {
    const std::vector<float> samples = withLoud(48000, 16000, 16160);
    // The margins are 4000 samples (250 ms) before and 5600 (350 ms) after: 16000 - 4000 = 12000
    // and 16160 + 5600 = 21760.
    EXPECT_EQ(SilenceTrimmer::voicedRange(samples), (Range{12000, 21760}));
    const SilenceTrimmer::Result result = SilenceTrimmer::trim(samples);
    EXPECT_EQ(result.samples, std::vector<float>(samples.begin() + 12000, samples.begin() + 21760));
    // 12000 samples at 16 per millisecond are 750 ms. The tail loses 48000 - 21760 = 26240
    // samples, or 1640 ms.
    EXPECT_DOUBLE_EQ(result.headTrimmedMs, 750);
    EXPECT_DOUBLE_EQ(result.tailTrimmedMs, 1640);
}

TEST(SilenceTrimmer, RangeRunsFromTheFirstToTheLastLoudFrameAcrossPauses) {
    // Speech, a second's pause, speech again: one range over both.
    std::vector<float> samples = withLoud(80000, 16000, 24000);
    for (std::size_t i = 40000; i < 48000; ++i) samples[i] = 0.3f;
    // The pause from 24000 to 40000 is longer than both margins together and is still kept. The
    // end is 48000 + 5600 = 53600.
    EXPECT_EQ(SilenceTrimmer::voicedRange(samples), (Range{12000, 53600}));
}

TEST(SilenceTrimmer, ThresholdIsRelativeToTheLoudestFrameButNeverBelowTheMinimum) {
    // Loudest 0.04: 5 % is 0.002, raised to 0.003. A frame at 0.0025 is not
    // loud, one at 0.0031 is.
    std::vector<float> samples = withLoud(64000, 32000, 32160, 0.04f);
    for (std::size_t i = 8000; i < 8160; ++i) samples[i] = 0.0025f;
    EXPECT_EQ(SilenceTrimmer::voicedRange(samples), (Range{28000, 37760}));
    for (std::size_t i = 8000; i < 8160; ++i) samples[i] = 0.0031f;
    // Now the early frame opens the range, at 8000 - 4000 = 4000. The end stays at 32160 + 5600 =
    // 37760.
    EXPECT_EQ(SilenceTrimmer::voicedRange(samples), (Range{4000, 37760}));

    // Loudest 1.0: a quieter frame just over 5 % of it starts the speech,
    // one just under it does not.
    std::vector<float> loud = withLoud(64000, 32000, 32160, 1.0f);
    for (std::size_t i = 8000; i < 8160; ++i) loud[i] = 0.049f;
    EXPECT_EQ(SilenceTrimmer::voicedRange(loud), (Range{28000, 37760}));
    for (std::size_t i = 8000; i < 8160; ++i) loud[i] = 0.051f;
    EXPECT_EQ(SilenceTrimmer::voicedRange(loud), (Range{4000, 37760}));
}

TEST(SilenceTrimmer, SpeechNearBothEndsKeepsTheWholeTake) {
    const std::vector<float> samples = withLoud(32000, 3000, 27000);
    // Speech starts less than 4000 samples in and stops less than 5600 from the end, so both
    // margins are clamped to the take.
    EXPECT_EQ(SilenceTrimmer::voicedRange(samples), (Range{0, 32000}));
    EXPECT_EQ(SilenceTrimmer::trim(samples), (SilenceTrimmer::Result{samples, 0, 0}));
}

TEST(SilenceTrimmer, UnmeasuredTailAfterTheLastLoudFrameIsKept) {
    // 48100 samples are 300 full frames and 100 left over. The last full frame, 47840 to 48000, is
    // the loud one.
    const std::vector<float> samples = withLoud(48100, 47840, 48000);
    // The end margin would reach 53600 and is clamped to 48100, the take's real length, not to
    // 48000 where the measured frames stop.
    EXPECT_EQ(SilenceTrimmer::voicedRange(samples), (Range{43840, 48100}));
    const SilenceTrimmer::Result result = SilenceTrimmer::trim(samples);
    EXPECT_EQ(result.samples.size(), 48100u - 43840u);
    EXPECT_DOUBLE_EQ(result.headTrimmedMs, 43840 * 1000.0 / 16000);
    EXPECT_DOUBLE_EQ(result.tailTrimmedMs, 0);
}

TEST(SilenceTrimmer, ATakeHandedOverIsCutInItsOwnStorage) {
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    const std::vector<Case> cases = {
        {"one loud frame", withLoud(48000, 16000, 16160)},
        {"loud at the end", withLoud(48100, 47840, 48000)},
        {"the whole take", withLoud(32000, 3000, 27000)},
        {"silent", std::vector<float>(48000, 0.0f)},
    };
    for (const Case& c : cases) {
        std::vector<float> take = c.samples;
        // Read before the move, because afterwards the pointer can no longer be had from take.
        const float* storage = take.data();
        const SilenceTrimmer::Result cut = SilenceTrimmer::trim(std::move(take));
        // The span overload works on a copy of the samples, and both overloads have to agree on
        // the result.
        EXPECT_EQ(cut, SilenceTrimmer::trim(std::span<const float>(c.samples))) << c.name;
        // An unchanged address shows that the cut reused the vector's buffer and did not allocate
        // a second one for a long recording.
        EXPECT_EQ(cut.samples.data(), storage) << c.name;
    }
}

TEST(SilenceTrimmer, FramesThatAreNotNumbersAreNeverLoud) {
    std::vector<float> samples = withLoud(48000, 16000, 16160);
    // One NaN spoils its whole frame. If this frame counted as loud, the range would start at 0,
    // and the one at 47000 would stretch it to the end of the take.
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    samples[47000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(SilenceTrimmer::voicedRange(samples), (Range{12000, 21760}));
    // Nothing but NaN: silent.
    EXPECT_EQ(SilenceTrimmer::voicedRange(std::vector<float>(1600, std::numeric_limits<float>::quiet_NaN())),
              std::nullopt);
}
