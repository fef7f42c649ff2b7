#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "QuillboxApp/AudioCapture/LevelReading.hpp"

namespace quillbox {

// The live level of a take: each delivered buffer of 16 kHz mono samples
// replaces the four RMS levels (whole, low below ~400 Hz, mid, high above
// ~3 kHz). The band filters are two cascaded one-pole low-passes each, whose
// state carries from one buffer to the next. Lock-free: update() runs on the
// delivery path (one writer at a time), reading() on any thread; every field
// is a relaxed 32-bit atomic holding a float's bits.
class LevelMeter {
public:
    // One-pole coefficients at 16 kHz, 1 - e^(-2π·fc/16000).
    static constexpr float highCoefficient = 0.692136f;  // fc = 3 kHz
    static constexpr float lowCoefficient = 0.1453640f;  // fc = 400 Hz

    LevelMeter();
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    // Folds `count` samples into the filters and replaces the levels. No
    // allocation, lock, log or system call. A count of 0 changes nothing; a
    // null pointer with a count reads as silence and keeps the filters. A
    // sample that is not finite counts as 0.
    void update(const float* samples, std::size_t count) noexcept;
    // Back to silence, filters cleared.
    void reset() noexcept;
    // The four levels, each loaded on its own (a reading may mix two buffers).
    LevelReading reading() const noexcept;

private:
    static std::uint32_t bits(float value) noexcept;
    static float value(const std::atomic<std::uint32_t>& field) noexcept;

    std::atomic<std::uint32_t> dbBits_;
    std::atomic<std::uint32_t> lowBits_;
    std::atomic<std::uint32_t> midBits_;
    std::atomic<std::uint32_t> highBits_;
    std::atomic<std::uint32_t> lowStateA_;
    std::atomic<std::uint32_t> lowStateB_;
    std::atomic<std::uint32_t> highStateA_;
    std::atomic<std::uint32_t> highStateB_;
};

}  // namespace quillbox
