#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillbox {

// One finished take: the samples of the microphone (or of a file standing in
// for it) and what is known about the device and the timing of the start.
// Milliseconds count from the key press.
struct CapturedAudio {
    std::vector<float> samples;  // 32-bit floats at 16 kHz, one channel
    double sampleRate = 16000;
    std::optional<std::string> deviceUID;
    std::optional<std::string> deviceName;
    std::string deviceTransport;
    std::optional<double> firstSampleMs;
    std::optional<double> firstNonzeroMs;
    double captureStartMs = 0;
    double audioMs = 0;  // the take's length

    bool operator==(const CapturedAudio&) const = default;
};

}  // namespace quillbox
