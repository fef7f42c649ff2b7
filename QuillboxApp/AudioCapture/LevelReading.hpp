#pragma once

#include <optional>

namespace quillbox {

// The meter's four loudness figures in dBFS: the whole signal and a low, a
// middle and a high band. -120 is the floor and stands for silence.
struct LevelReading {
    static constexpr float floorDb = -120.0f;

    float db = floorDb;
    float low = floorDb;
    float mid = floorDb;
    float high = floorDb;

    LevelReading() = default;
    // An absent band takes the whole-signal level.
    explicit LevelReading(float db, std::optional<float> low = std::nullopt,
                          std::optional<float> mid = std::nullopt,
                          std::optional<float> high = std::nullopt)
        : db(db), low(low.value_or(db)), mid(mid.value_or(db)), high(high.value_or(db)) {}

    static LevelReading silence() { return LevelReading(floorDb); }

    bool operator==(const LevelReading&) const = default;
};

}  // namespace quillbox
