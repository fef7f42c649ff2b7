#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"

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

TEST(EnergyVoiceActivity, NonFiniteSamplesCountAsSilence) {
    std::vector<float> samples(4096, std::nanf(""));
    EXPECT_EQ(activeChunks(EnergyVoiceActivityDetector::chunks(samples)), 0);
}

}  // namespace
}  // namespace quillbox
