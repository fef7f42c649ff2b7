#pragma once

// The level meter's model: ten bar heights in 0...1 from the stream of level
// readings, scaled between a tracked noise floor and the typical loudness of
// speech, rippling from the centre outwards and tilted by the bands.

#include <array>
#include <deque>
#include <limits>

#include "QuillboxApp/AudioCapture/LevelReading.hpp"

namespace quillbox {

struct MeterAdapter {
    float noiseDb = -58;
    float loudDb = -30;
    float windowMin = std::numeric_limits<float>::infinity();
    float previousWindowMin = std::numeric_limits<float>::infinity();
    double windowAge = 0;

    // Advances the floor and loudness estimates by one step of `dt` seconds.
    void observe(float db, double dt);
};

struct BarModel {
    static constexpr int barCount = 10;
    using Bars = std::array<float, barCount>;

    struct Entry {
        double age = 0;
        LevelReading reading;
    };

    MeterAdapter adapter;
    Bars smoothed{};
    std::deque<Entry> history;

    // Feeds one reading with its time step and returns the new heights.
    const Bars& update(const LevelReading& reading, double dt);

    // Empties the history and zeroes the bars; the adapter keeps its estimates.
    void reset();

    static const Bars& weights();
    static const std::array<double, barCount>& delays();
};

}  // namespace quillbox
