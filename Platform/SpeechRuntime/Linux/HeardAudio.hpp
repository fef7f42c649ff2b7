#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillbox {

// A sample as the recogniser's front end reads it: 16-bit, clipped, and zero
// where the sample is not a number.
inline std::int16_t pcmSample(float sample) {
    if (!std::isfinite(sample)) return 0;
    return static_cast<std::int16_t>(std::lround((sample < -1.0f ? -1.0f : sample > 1.0f ? 1.0f : sample) * 32767.0f));
}

// The audio of a take as it was heard, 16-bit, counted from the take's first
// sample. What no search reads again is let go: the samples before the
// searches' start are forgotten, and one stretch after it (the gap) is
// remembered only by a checksum, so that the take handed over at the release
// can still be matched against everything that was heard while a take of
// any length holds only its start and the samples not yet searched.
class HeardAudio {
public:
    void append(const float* samples, std::size_t count);

    // The samples heard.
    std::size_t size() const { return size_; }
    // The samples held in memory.
    std::size_t held() const { return head_.size() + tail_.size(); }

    // Whether the samples from `from` to `to` are held, and a copy of them.
    bool holds(std::size_t from, std::size_t to) const;
    void copy(std::size_t from, std::size_t to, std::vector<std::int16_t>& into) const;

    // Forgets the samples before `sample` for good, the gap with them; once
    // there is a gap, only up to its start or from its end on.
    void forgetBefore(std::size_t sample);
    // Lets go of the samples from `from` to `to`, held as the gap: its start
    // is that of the first call, and later calls carry its end on (up to the
    // samples heard).
    void letGo(std::size_t from, std::size_t to);

    // Whether the take's samples are those heard from `at` on, as far as they
    // were heard. False when that stretch starts among the samples forgotten
    // or cuts the gap, which can be matched only whole.
    bool matches(const std::vector<float>& take, std::size_t at) const;

private:
    // FNV-1a over the samples' bytes, from `sum` on.
    static std::uint64_t checksum(std::uint64_t sum, std::int16_t sample);
    static constexpr std::uint64_t emptySum = 14695981039346656037ull;

    bool hasGap() const { return gapTo_ > gapFrom_; }
    std::size_t headFrom() const { return base_; }
    std::size_t tailFrom() const { return hasGap() ? gapTo_ : base_; }

    std::size_t size_ = 0;
    std::size_t base_ = 0;        // the first sample not forgotten
    std::vector<std::int16_t> head_;  // from base_ to the gap's start, once there is a gap
    std::size_t gapFrom_ = 0;
    std::size_t gapTo_ = 0;
    std::uint64_t gapSum_ = emptySum;
    std::vector<std::int16_t> tail_;  // from tailFrom() to size_
};

}  // namespace quillbox
