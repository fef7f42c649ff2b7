#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QuillboxCore/Speech/AudioFeatures.hpp"
#include "support/VoiceThresholdCases.hpp"

using namespace quillbox;

namespace {

constexpr double silence = AudioFeatures::silenceDb;

// `frames` frames of 10 ms at 16 kHz, each filled with the value given for it.
std::vector<float> framesOf(const std::vector<float>& perFrame) {
    std::vector<float> samples;
    for (float value : perFrame) samples.insert(samples.end(), 160, value);
    return samples;
}

double db(double amplitude) { return 20 * std::log10(amplitude); }

}  // namespace

TEST(AudioFeatures, EmptySilentAndDegenerateTakes) {
    const AudioFeatures empty{silence, silence, silence, 0};
    EXPECT_EQ(AudioFeatures::compute({}, 16000), empty);
    // Digital silence: no frame gets above the -45 dB floor of the threshold.
    EXPECT_EQ(AudioFeatures::compute(std::vector<float>(16000, 0.0f), 16000), empty);
    // A rate of zero or below is treated as no input rather than divided by.
    const std::vector<float> loud(1600, 0.5f);
    EXPECT_EQ(AudioFeatures::compute(loud, 0), empty);
    EXPECT_EQ(AudioFeatures::compute(loud, -16000), empty);
}

TEST(AudioFeatures, ConstantFullScaleSignalIsAllVoice) {
    const AudioFeatures features = AudioFeatures::compute(std::vector<float>(16000, 1.0f), 16000);
    EXPECT_DOUBLE_EQ(features.rmsDb, 0);
    EXPECT_DOUBLE_EQ(features.peakDb, 0);
    EXPECT_DOUBLE_EQ(features.noiseFloorDb, 0);
    // Threshold -20 dB; every one of the 100 frames is above it.
    EXPECT_DOUBLE_EQ(features.voicedMs, 1000);
}

TEST(AudioFeatures, LessThanOneFrameHasItsRmsAsNoiseFloor) {
    std::vector<float> samples(100, 0.1f);
    samples[7] = -0.5f;
    const AudioFeatures features = AudioFeatures::compute(samples, 16000);
    const double rms = std::sqrt((99 * 0.1f * 0.1f + 0.25) / 100.0);
    EXPECT_NEAR(features.rmsDb, db(rms), 1e-6);
    EXPECT_NEAR(features.peakDb, db(0.5), 1e-9);
    EXPECT_EQ(features.noiseFloorDb, features.rmsDb);
    EXPECT_EQ(features.voicedMs, 0);
}

TEST(AudioFeatures, VoicedFramesCountWithAThreeFrameHangover) {
    struct Case {
        const char* name;
        std::vector<float> frames;
        double voicedMs;
    };
    const std::vector<Case> cases = {
        // A burst and the three quiet frames after it.
        {"burst in silence", {0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0}, 40},
        // The hangover ends with the take.
        {"burst at the end", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0}, 20},
        // A second burst inside the hangover restarts it.
        {"two bursts", {0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0}, 60},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(AudioFeatures::compute(framesOf(c.frames), 16000).voicedMs, c.voicedMs) << c.name;
    }
}

TEST(AudioFeatures, ThresholdStaysBetweenTheFloorAndTwentyBelowTheLoudest) {
    // A very quiet take: loudest frame -60 dB, floor silence. The threshold is
    // raised to -45 dB, so nothing is voice.
    std::vector<float> quiet(20, 0.0f);
    quiet[5] = 0.001f;
    EXPECT_EQ(AudioFeatures::compute(framesOf(quiet), 16000).voicedMs, 0);

    // Loud noise floor (-6 dB) under a 0 dB frame: floor + 12 would be +6 dB,
    // so the cap loudest - 20 = -20 dB decides and every frame is voice.
    std::vector<float> noisy(20, 0.5f);
    noisy[3] = 1.0f;
    const AudioFeatures features = AudioFeatures::compute(framesOf(noisy), 16000);
    EXPECT_NEAR(features.noiseFloorDb, db(0.5), 1e-9);
    EXPECT_DOUBLE_EQ(features.voicedMs, 200);

    // Floor at the tenth percentile: with 20 frames, index 2 of the sorted levels.
    std::vector<float> graded = {0.001f, 0.002f, 0.004f, 0.008f};
    graded.resize(20, 0.1f);
    EXPECT_NEAR(AudioFeatures::compute(framesOf(graded), 16000).noiseFloorDb, db(0.004), 1e-4);
}

TEST(AudioFeatures, EachBoundOfTheThresholdDecidesWhenItIsTheLower) {
    // 40 frames of floor, a 0 dB frame first and a probe frame in the middle:
    // 40 ms of voice for the burst and its hangover, 40 ms more when the
    // probe is above the threshold.
    auto voicedMs = [](double floorDb, double probeDb) {
        std::vector<float> frames(40, static_cast<float>(std::pow(10.0, floorDb / 20)));
        frames[0] = 1.0f;
        frames[20] = static_cast<float>(std::pow(10.0, probeDb / 20));
        return AudioFeatures::compute(framesOf(frames), 16000).voicedMs;
    };
    for (const test::VoiceThresholdCase& c : test::voiceThresholdCases) {
        EXPECT_DOUBLE_EQ(voicedMs(c.floorDb, c.aboveDb), 80) << c.name;
        EXPECT_DOUBLE_EQ(voicedMs(c.floorDb, c.belowDb), 40) << c.name;
    }
}

TEST(AudioFeatures, LowRatesUseOneSampleFrames) {
    // Below 100 Hz every sample is a frame of its own; 50 samples at 50 Hz is one second.
    std::vector<float> samples(50, 0.0f);
    samples[10] = 0.5f;
    EXPECT_DOUBLE_EQ(AudioFeatures::compute(samples, 50).voicedMs, 4 * 1000.0 / 50);
    // At 44.1 kHz frames are 441 samples; the tail after the last whole frame is not a frame.
    const std::vector<float> loud(441 * 3 + 100, 0.5f);
    EXPECT_DOUBLE_EQ(AudioFeatures::compute(loud, 44100).voicedMs, 3 * 441 * 1000.0 / 44100);
}

TEST(AudioFeatures, SamplesThatAreNotNumbersCountAsSilence) {
    std::vector<float> samples = framesOf({0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0});
    std::fill(samples.begin(), samples.begin() + 160, std::numeric_limits<float>::quiet_NaN());
    const AudioFeatures features = AudioFeatures::compute(samples, 16000);
    EXPECT_FALSE(std::isnan(features.rmsDb));
    EXPECT_NEAR(features.peakDb, db(0.5), 1e-9);
    EXPECT_EQ(features.noiseFloorDb, silence);
    EXPECT_DOUBLE_EQ(features.voicedMs, 40);
}
