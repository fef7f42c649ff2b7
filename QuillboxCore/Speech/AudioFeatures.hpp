#pragma once

#include <span>

namespace quillbox {

// The level of a recorded take in four numbers, all levels in dB relative to
// full scale and never below silenceDb.
struct AudioFeatures {
    double rmsDb = 0;         // root mean square of all samples
    double peakDb = 0;        // largest absolute sample
    double noiseFloorDb = 0;  // the 10 ms frame level at the tenth percentile
    double voicedMs = 0;      // milliseconds of frames judged to hold voice, with a hangover

    static constexpr double silenceDb = -120;

    // Mono samples at full scale ±1 and their rate in hertz. A rate of zero or
    // below gives the result of an empty take. A sample that is not a number
    // counts as silence.
    static AudioFeatures compute(std::span<const float> samples, int sampleRate);

    bool operator==(const AudioFeatures&) const = default;
};

}  // namespace quillbox
