/*
 * Checks the conversion of in-memory audio buffers to 16 kHz mono through the FFmpeg converters.
 * Generated sine tones go in at several rates and channel counts; the length of the result shows
 * that the rate was changed correctly, and its RMS level that the signal survived. A buffer
 * already in the target format has to come back unchanged, and an impossible one has to raise an
 * error naming its format.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "QuillboxCore/Speech/AudioLoading.hpp"
#include "support/AudioTestFiles.hpp"

namespace quillbox {
namespace {

// Gives interleaved samples with the same value in every channel of a frame. The peak is 0.5, so
// the RMS is 0.5 / √2, about 0.354, which the tests expect after conversion too.
std::vector<float> tone(std::size_t frames, int channels, double rate, double frequency = 440) {
    std::vector<float> samples;
    samples.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(frame) / rate));
        for (int channel = 0; channel < channels; ++channel) samples.push_back(value);
    }
    return samples;
}

// Buffers through the FFmpeg converters.
class AudioLoadingTest : public ::testing::Test {
protected:
    FfmpegAudioFiles files;
};

TEST_F(AudioLoadingTest, BuffersAreConvertedOrPassedThrough) {
    const std::vector<float> ready = tone(20'000, 1, 16'000);
    EXPECT_EQ(AudioLoading::samples16kMono(AudioBuffer{{16'000, 1}, ready}, files), ready);

    // 48,000 frames at 48 kHz: about one second at 16 kHz, the tone kept.
    const auto mono48k = AudioLoading::samples16kMono(AudioBuffer{{48'000, 1}, tone(48'000, 1, 48'000)}, files);
    EXPECT_NEAR(static_cast<double>(mono48k.size()), 16'000, 16);
    EXPECT_NEAR(test::rms(mono48k), 0.5 / std::sqrt(2.0), 0.01);

    // Stereo of equal channels mixes down to the same level, in many chunks.
    const auto stereo = AudioLoading::samples16kMono(AudioBuffer{{44'100, 2}, tone(441'000, 2, 44'100)}, files);
    // 441,000 frames at 44.1 kHz are 10 s, hence 160,000 samples; the tolerance of 16 samples is 1
    // ms.
    EXPECT_NEAR(static_cast<double>(stereo.size()), 160'000, 16);
    EXPECT_NEAR(test::rms(stereo), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(AudioLoadingTest, AFormatWithoutConverterIsNamed) {
    try {
        (void)AudioLoading::samples16kMono(AudioBuffer{{0, 2}, std::vector<float>(100, 0)}, files);
        FAIL() << "a rate of 0 cannot be converted";
    } catch (const AudioLoadingError& error) {
        EXPECT_EQ(error.kind(), AudioLoadingError::Kind::converterUnavailable);
        EXPECT_STREQ(error.what(), "No converter from 2 ch, 0 Hz, Float32, interleaved to 16 kHz mono Float32");
    }
    EXPECT_STREQ(AudioLoadingError::conversionFailed("unknown error").what(), "Audio conversion failed: unknown error");
}

}  // namespace
}  // namespace quillbox
