/*
 * Keeps a take's audio in two held parts, head_ and tail_, around a stretch known only by its
 * checksum. Positions count from the first sample heard and stay the same when samples go. append
 * fills tail_; the first letGo moves its front into head_, and what follows goes into the
 * checksum. Nothing here locks, so callers must keep calls apart.
 */
#include "Platform/SpeechRuntime/Linux/HeardAudio.hpp"

#include <algorithm>

namespace quillbox {

void HeardAudio::append(const float* samples, std::size_t count) {
    tail_.reserve(tail_.size() + count);
    for (std::size_t i = 0; i < count; ++i) tail_.push_back(pcmSample(samples[i]));
    size_ += count;
}

bool HeardAudio::holds(std::size_t from, std::size_t to) const {
    if (from > to || to > size_) return false;
    if (from >= tailFrom()) return true;
    // A range must lie in one part: with a gap from 100 to 300, 50 to 100 is held but 50 to 101 is
    // not.
    return hasGap() && from >= headFrom() && to <= gapFrom_;
}

void HeardAudio::copy(std::size_t from, std::size_t to, std::vector<std::int16_t>& into) const {
    into.clear();
    if (!holds(from, to)) return;
    const bool inTail = from >= tailFrom();
    const auto& part = inTail ? tail_ : head_;
    const std::size_t offset = inTail ? tailFrom() : headFrom();
    into.assign(part.begin() + static_cast<std::ptrdiff_t>(from - offset),
                part.begin() + static_cast<std::ptrdiff_t>(to - offset));
}

void HeardAudio::forgetBefore(std::size_t sample) {
    sample = std::min(sample, size_);
    if (sample <= base_) return;
    if (hasGap() && sample >= gapTo_) {
        // tail_ starts at gapTo_, so base_ moves there first and the erase below counts from it.
        base_ = gapTo_;
        head_.clear();
        gapFrom_ = gapTo_ = 0;
        gapSum_ = emptySum;
    }
    if (hasGap()) {
        // A checksum cannot be shortened from its front, so a sample inside the gap forgets only
        // the head: with a gap from 100 to 300, 200 sets base_ to 100.
        const std::size_t end = std::min(sample, gapFrom_);
        head_.erase(head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(end - base_));
        base_ = end;
        return;
    }
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(sample - base_));
    base_ = sample;
}

void HeardAudio::letGo(std::size_t from, std::size_t to) {
    if (!hasGap()) {
        from = std::clamp(from, base_, size_);
        if (to <= from) return;
        head_.assign(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(from - base_));
        tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(from - base_));
        // An empty gap here lets the code below extend it as it does for later calls, whose from
        // is ignored.
        gapFrom_ = gapTo_ = from;
    }
    to = std::min(to, size_);
    if (to <= gapTo_) return;
    const std::size_t count = to - gapTo_;
    for (std::size_t i = 0; i < count; ++i) gapSum_ = checksum(gapSum_, tail_[i]);
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(count));
    gapTo_ = to;
}

bool HeardAudio::matches(const std::vector<float>& take, std::size_t at) const {
    if (at < base_ || at > size_) return false;
    // Only the overlap is compared: with 500 samples heard, a take of 300 at 400 is checked over
    // its first 100.
    const std::size_t end = at + std::min(take.size(), size_ - at);
    // The take's sample of a heard one.
    const auto sampleAt = [&](std::size_t heard) { return pcmSample(take[heard - at]); };
    const auto same = [&](const std::vector<std::int16_t>& part, std::size_t offset, std::size_t from, std::size_t to) {
        for (std::size_t heard = from; heard < to; ++heard)
            if (part[heard - offset] != sampleAt(heard)) return false;
        return true;
    };
    if (!hasGap()) return same(tail_, base_, at, end);
    if (end <= gapFrom_) return same(head_, base_, at, end);
    if (at >= gapTo_) return same(tail_, gapTo_, at, end);
    if (at > gapFrom_ || end < gapTo_) return false;
    std::uint64_t sum = emptySum;
    for (std::size_t heard = gapFrom_; heard < gapTo_; ++heard) sum = checksum(sum, sampleAt(heard));
    return sum == gapSum_ && same(head_, base_, at, gapFrom_) && same(tail_, gapTo_, gapTo_, end);
}

std::uint64_t HeardAudio::checksum(std::uint64_t sum, std::int16_t sample) {
    // Unsigned, so the shift brings in no sign bits: -2 becomes 0xfffe, hashed as 0xfe, then 0xff.
    const auto bits = static_cast<std::uint16_t>(sample);
    sum = (sum ^ (bits & 0xffu)) * 1099511628211ull;
    return (sum ^ (bits >> 8)) * 1099511628211ull;
}

}  // namespace quillbox
