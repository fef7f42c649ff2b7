/*
 * Turns each buffer of samples into four decibel levels in a single pass and hands them to readers
 * through atomics. update() loads the filter states into locals, runs the samples through them,
 * then stores states and levels back, so the sample loop writes no shared memory. The filter
 * states carry over between calls, while the energy sums start from 0 each time. update() and
 * reset() must not overlap, because a late store from one would bring back state the other had
 * replaced.
 */
#include "QuillboxApp/AudioCapture/LevelMeter.hpp"

#include <bit>
#include <cmath>

namespace quillbox {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Energy sum to mean, to root, to decibels: a sum of 4 over 400 samples gives an RMS of 0.1 and a
// level of -20. The count must not be 0; update() returns early for that case.
float levelOf(float sum, std::size_t count) noexcept {
    float rms = std::sqrt(sum / static_cast<float>(count));
    // The negated comparison also catches NaN, which a plain "less than" would let through.
    // 0.000001 corresponds to -120 dB, the floor, so log10 is not given 0.
    if (!(rms > 0.000001f)) rms = 0.000001f;
    const float level = 20.0f * std::log10(rms);
    if (std::isnan(level) || level < LevelReading::floorDb) return LevelReading::floorDb;
    return level;
}

}  // namespace

LevelMeter::LevelMeter()
    : dbBits_(bits(LevelReading::floorDb)),
      lowBits_(bits(LevelReading::floorDb)),
      midBits_(bits(LevelReading::floorDb)),
      highBits_(bits(LevelReading::floorDb)),
      lowStateA_(bits(0)),
      lowStateB_(bits(0)),
      highStateA_(bits(0)),
      highStateB_(bits(0)) {}

std::uint32_t LevelMeter::bits(float value) noexcept { return std::bit_cast<std::uint32_t>(value); }

float LevelMeter::value(const std::atomic<std::uint32_t>& field) noexcept {
    return std::bit_cast<float>(field.load(relaxed));
}

void LevelMeter::update(const float* samples, std::size_t count) noexcept {
    if (count == 0) return;
    float lowA = value(lowStateA_), lowB = value(lowStateB_);
    float highA = value(highStateA_), highB = value(highStateB_);
    float whole = 0, low = 0, mid = 0, high = 0;
    if (samples != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            // One NaN would otherwise poison the filter states for good.
            const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
            // Each stage moves towards its input by a fixed share: from cleared states a sample of
            // 1 takes highA to about 0.692 and highB to about 0.479.
            highA += (x - highA) * highCoefficient;
            highB += (highA - highB) * highCoefficient;
            lowA += (x - lowA) * lowCoefficient;
            lowB += (lowA - lowB) * lowCoefficient;
            // The bands are differences of the two low-passes: what the upper one removes is high,
            // what lies between them is mid, and the output of the lower one is low.
            high += (x - highB) * (x - highB);
            mid += (highB - lowB) * (highB - lowB);
            low += lowB * lowB;
            whole += x * x;
        }
    }
    lowStateA_.store(bits(lowA), relaxed);
    lowStateB_.store(bits(lowB), relaxed);
    highStateA_.store(bits(highA), relaxed);
    highStateB_.store(bits(highB), relaxed);
    dbBits_.store(bits(levelOf(whole, count)), relaxed);
    lowBits_.store(bits(levelOf(low, count)), relaxed);
    midBits_.store(bits(levelOf(mid, count)), relaxed);
    highBits_.store(bits(levelOf(high, count)), relaxed);
}

void LevelMeter::reset() noexcept {
    for (auto* level : {&dbBits_, &lowBits_, &midBits_, &highBits_}) level->store(bits(LevelReading::floorDb), relaxed);
    for (auto* state : {&lowStateA_, &lowStateB_, &highStateA_, &highStateB_}) state->store(bits(0), relaxed);
}

LevelReading LevelMeter::reading() const noexcept {
    const float db = value(dbBits_);
    const float low = value(lowBits_);
    const float mid = value(midBits_);
    const float high = value(highBits_);
    return LevelReading(db, low, mid, high);
}

}  // namespace quillbox
