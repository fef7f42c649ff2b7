/*
 * Turns level readings into the heights of the pill's bars. Each update cleans the reading, lets
 * the adapter learn the room's noise and the speaker's loudness, and puts the reading into a short
 * history. Every bar then takes a reading of its own age from that history, scales it between the
 * learned floor and ceiling and eases towards the result. Adapter, history and smoothed heights
 * carry over between calls, so dt has to be the seconds since the last one.
 */
#include "QuillboxApp/Pill/BarModel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillbox {

namespace {

float cleanLevel(float value) {
    if (!std::isfinite(value)) return LevelReading::floorDb;
    return std::clamp(value, LevelReading::floorDb, 0.0f);
}

LevelReading cleaned(const LevelReading& reading) {
    LevelReading result;
    result.db = cleanLevel(reading.db);
    result.low = cleanLevel(reading.low);
    result.mid = cleanLevel(reading.mid);
    result.high = cleanLevel(reading.high);
    return result;
}

// The share of the remaining distance to cover in dt, which keeps the easing independent of the
// frame rate: dt equal to tau covers about 63 percent.
double approach(double dt, double tau) { return 1.0 - std::exp(-dt / tau); }

}  // namespace

void MeterAdapter::observe(float db, double dt) {
    if (!(dt > 0)) return;
    windowMin = std::min(windowMin, db);
    windowAge += dt;
    float target;
    // The noise estimate follows the minimum of the current and the last full window, so an old
    // quiet moment is forgotten after at most two windows of about 4 seconds.
    if (windowAge >= 4.0) {
        previousWindowMin = windowMin;
        windowMin = std::numeric_limits<float>::infinity();
        windowAge = 0;
        target = previousWindowMin;
    } else {
        target = std::min(previousWindowMin, windowMin);
    }
    target = std::isinf(target) ? -42.0f : std::clamp(target, -75.0f, -42.0f);
    // Falls quickly to a quieter room but rises slowly, so steady speech is not soon taken for
    // noise.
    const double floorTau = target < noiseDb ? 0.5 : 2.5;
    noiseDb += static_cast<float>((target - noiseDb) * approach(dt, floorTau));

    const float f = noiseDb + 3;
    // The threshold is 8 dB above f, with f held between -55 and -45: f = -60 needs more than -47,
    // f = -50 more than -42. Anything quieter leaves loudDb alone.
    const bool speech = f <= -55 ? db > -47 : f > -45 ? db > -37 : db > f + 8;
    if (!speech) return;
    const double loudTau = db > loudDb ? 5.0 : 2.5;
    loudDb += static_cast<float>((db - loudDb) * approach(dt, loudTau));
}

const BarModel::Bars& BarModel::weights() {
    static const Bars table = [] {
        Bars w{};
        const float pi = std::numbers::pi_v<float>;
        for (int i = 0; i < barCount; ++i) w[i] = 0.3f + 0.7f * std::cos(std::fabs(i - 4.5f) * pi / 10);
        const float largest = *std::max_element(w.begin(), w.end());
        for (float& value : w) value /= largest;
        return w;
    }();
    return table;
}

const std::array<double, BarModel::barCount>& BarModel::delays() {
    static const std::array<double, barCount> table = [] {
        std::array<double, barCount> d{};
        // The outermost bars lag by 0.081 s and the middle two by 0.009 s, so a sound spreads
        // outwards.
        for (int i = 0; i < barCount; ++i) d[i] = std::fabs(i - 4.5) * 0.018;
        return d;
    }();
    return table;
}

void BarModel::reset() {
    // The adapter is left as it is, so the learned noise and loudness survive a reset.
    smoothed.fill(0);
    history.clear();
}

const BarModel::Bars& BarModel::update(const LevelReading& raw, double dt) {
    const LevelReading reading = cleaned(raw);
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    adapter.observe(reading.db, dt);

    for (Entry& entry : history) entry.age += dt;
    history.push_back({0, reading});
    const double maxAge = delays()[0] + 0.05;
    while (!history.empty() && history.front().age > maxAge) history.pop_front();

    const float floor = std::clamp(adapter.noiseDb + 3, -55.0f, -45.0f);
    // The 12 dB minimum span keeps the division below away from zero. With noiseDb -60 and loudDb
    // -30 the range is -55 to -12.
    const float ceiling = std::max(std::clamp(adapter.loudDb + 18, -30.0f, -6.0f), floor + 12);

    for (int i = 0; i < barCount; ++i) {
        LevelReading source = LevelReading::silence();
        if (!history.empty()) {
            source = history.front().reading;
            // Searches from the newest entry for the first one old enough; if none is, the oldest
            // reading stays in use.
            for (auto it = history.rbegin(); it != history.rend(); ++it) {
                if (it->age >= delays()[i]) {
                    source = it->reading;
                    break;
                }
            }
        }
        const float p = i / 9.0f;
        const float band = p < 0.5f ? source.low + 2 * p * (source.mid - source.low)
                                    : source.mid + 2 * (p - 0.5f) * (source.high - source.mid);
        // A band can lower a bar but not raise it: db -20 with band -30 gives -24.
        const float level = source.db > LevelReading::floorDb
                                ? source.db + std::clamp((band - source.db) * 0.4f, -8.0f, 0.0f)
                                : source.db;
        float v = (level - floor) / (ceiling - floor);
        if (v <= 0) v = 0;
        // Bends smoothly above 0.75 and stays below 1: an input of 1.0 gives about 0.94.
        if (v > 0.75f) v = 0.75f + 0.25f * std::tanh(4 * (v - 0.75f));
        v *= weights()[i];

        float& s = smoothed[i];
        // Rises within about 25 ms and falls more slowly, from 0.07 s in the middle to 0.11 s at
        // the edges.
        const double tau = s < v ? 0.025 : 0.07 + 0.01 * (std::fabs(i - 4.5) - 0.5);
        s += static_cast<float>((v - s) * approach(dt, tau));
        if (s < 0.002f && v == 0) s = 0;
    }
    return smoothed;
}

}  // namespace quillbox
