#include "QuillboxCore/Speech/AudioFeatures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quillbox {

namespace {

// 20 × log10 of the amplitude raised to at least 1e-9, then raised to at least
// silenceDb. Written so that a NaN amplitude gives silenceDb: every level stays
// a number and the frame levels can be sorted.
double level(double amplitude) {
    const double raised = amplitude > 1e-9 ? amplitude : 1e-9;
    const double db = 20 * std::log10(raised);
    return db > AudioFeatures::silenceDb ? db : AudioFeatures::silenceDb;
}

// Squares of NaN samples would make every sum NaN; they add nothing instead.
double square(float sample) {
    const double value = sample;
    return std::isnan(value) ? 0.0 : value * value;
}

}  // namespace

AudioFeatures AudioFeatures::compute(std::span<const float> samples, int sampleRate) {
    if (samples.empty() || sampleRate <= 0) return {silenceDb, silenceDb, silenceDb, 0};

    double sumOfSquares = 0;
    double peak = 0;
    for (float sample : samples) {
        sumOfSquares += square(sample);
        const double magnitude = std::fabs(static_cast<double>(sample));
        if (magnitude > peak) peak = magnitude;
    }
    const double rmsDb = level(std::sqrt(sumOfSquares / static_cast<double>(samples.size())));
    const double peakDb = level(peak);

    const std::size_t frameLength = sampleRate < 100 ? 1 : static_cast<std::size_t>(sampleRate / 100);
    const std::size_t frames = samples.size() / frameLength;
    if (frames == 0) return {rmsDb, peakDb, rmsDb, 0};

    std::vector<double> levels(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double frameSum = 0;
        for (float sample : samples.subspan(frame * frameLength, frameLength)) frameSum += square(sample);
        levels[frame] = level(std::sqrt(frameSum / static_cast<double>(frameLength)));
    }

    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double noiseFloor = sorted[std::min(frames / 10, frames - 1)];
    const double loudest = sorted.back();
    const double threshold = std::max(std::min(loudest - 20, noiseFloor + 12), -45.0);

    std::size_t voicedFrames = 0;
    int hangover = 0;
    for (double frameLevel : levels) {
        if (frameLevel > threshold) {
            ++voicedFrames;
            hangover = 3;
        } else if (hangover > 0) {
            ++voicedFrames;
            --hangover;
        }
    }
    const double voicedMs =
        static_cast<double>(voicedFrames) * static_cast<double>(frameLength) * 1000.0 / static_cast<double>(sampleRate);
    return {rmsDb, peakDb, noiseFloor, voicedMs};
}

}  // namespace quillbox
