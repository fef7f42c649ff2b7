#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "support/VoiceThresholdCases.hpp"

namespace quillbox {
namespace {

std::vector<float> tone(std::size_t count, float amplitude) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 16000.0));
    return samples;
}

int activeChunks(const std::vector<VoiceChunk>& chunks) {
    int count = 0;
    for (const auto& chunk : chunks) count += chunk.isVoiceActive ? 1 : 0;
    return count;
}

TEST(EnergyVoiceActivity, SilenceAndNothingHoldNoVoice) {
    EXPECT_TRUE(EnergyVoiceActivityDetector::chunks({}).empty());
    const auto silent = EnergyVoiceActivityDetector::chunks(std::vector<float>(16000, 0.0f));
    ASSERT_EQ(silent.size(), 4u);  // 16,000 samples in chunks of 4,096
    EXPECT_EQ(activeChunks(silent), 0);
    EXPECT_DOUBLE_EQ(silent.back().end, 1.0);
    // A steady faint hum stays under the -45 dB floor of the threshold.
    EXPECT_EQ(activeChunks(EnergyVoiceActivityDetector::chunks(tone(16000, 0.003f))), 0);
}

TEST(EnergyVoiceActivity, OnlyTheChunksWithTheLoudPartHoldVoice) {
    // Half a second of silence, a quarter second of tone, half a second of silence.
    std::vector<float> samples(8000, 0.0f);
    const auto burst = tone(4096, 0.3f);
    samples.insert(samples.end(), burst.begin(), burst.end());
    samples.insert(samples.end(), 8000, 0.0f);
    const auto chunks = EnergyVoiceActivityDetector::chunks(samples);
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_FALSE(chunks[0].isVoiceActive);
    EXPECT_TRUE(chunks[1].isVoiceActive);
    EXPECT_TRUE(chunks[2].isVoiceActive);
    EXPECT_FALSE(chunks[4].isVoiceActive);
}

// A 100 Hz hum (one whole cycle per 10 ms frame) whose frames all have the
// RMS level given in dB.
std::vector<float> hum(std::size_t count, double db) {
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, db / 20);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 100.0 * static_cast<double>(i) / 16000.0));
    return samples;
}

// Overwrites the frame of 160 samples that starts a few frames into the
// chunk with hum at the level.
void setFrameInChunk(std::vector<float>& samples, std::size_t chunk, double db) {
    const std::size_t start = (chunk * EnergyVoiceActivityDetector::chunkSamples / 160 + 5) * 160;
    const auto frame = hum(160, db);
    std::copy(frame.begin(), frame.end(), samples.begin() + static_cast<std::ptrdiff_t>(start));
}

TEST(EnergyVoiceActivity, EachBoundOfTheThresholdDecidesWhenItIsTheLower) {
    // Eight chunks of hum under a 0 dB burst in chunk 1, with a frame just
    // above and one just below the threshold in chunks 3 and 5.
    for (const test::VoiceThresholdCase& c : test::voiceThresholdCases) {
        std::vector<float> samples = hum(8 * EnergyVoiceActivityDetector::chunkSamples, c.floorDb);
        setFrameInChunk(samples, 1, 0);
        setFrameInChunk(samples, 3, c.aboveDb);
        setFrameInChunk(samples, 5, c.belowDb);
        const auto chunks = EnergyVoiceActivityDetector::chunks(samples);
        ASSERT_EQ(chunks.size(), 8u);
        std::vector<bool> active;
        for (const auto& chunk : chunks) active.push_back(chunk.isVoiceActive);
        EXPECT_EQ(active, (std::vector<bool>{false, true, false, true, false, false, false, false})) << c.name;
    }
}

TEST(EnergyVoiceActivity, NonFiniteSamplesCountAsSilence) {
    std::vector<float> samples(4096, std::nanf(""));
    EXPECT_EQ(activeChunks(EnergyVoiceActivityDetector::chunks(samples)), 0);
}

}  // namespace
}  // namespace quillbox
