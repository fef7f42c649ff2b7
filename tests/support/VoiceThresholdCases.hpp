#pragma once

// Takes that pin the voice threshold max(min(loudest - 20, floor + 12), -45)
// dB shared by the audio features and the energy voice-activity detector:
// a 0 dB burst over a steady floor, and a level just above and one just below
// the threshold, once for each of the two bounds being the lower one.

#include <vector>

namespace quillbox::test {

struct VoiceThresholdCase {
    const char* name;
    double floorDb;
    double aboveDb;
    double belowDb;
};

inline const std::vector<VoiceThresholdCase> voiceThresholdCases = {
    // A loud floor: floor + 12 would be -12 dB, so loudest - 20 = -20 dB decides.
    {"loudest - 20 dB", -24, -19.5, -20.5},
    // A quiet floor: floor + 12 = -38 dB is below loudest - 20 and decides.
    {"floor + 12 dB", -50, -37.5, -38.5},
};

}  // namespace quillbox::test
