#pragma once

#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace quillbox {

// The cepstra of a take that its search still needs, counted from the take's
// first frame. Frames are appended as the front end makes them and let go
// once the search has read past them, so that a take of any length holds
// only the frames its search has yet to read.
class HeldCepstra {
public:
    // `stride`: the values of one frame.
    explicit HeldCepstra(std::size_t stride) : stride_(stride) {}
    // Holding the frames given (whole frames).
    HeldCepstra(std::size_t stride, std::vector<float> values) : stride_(stride), held_(std::move(values)) {}

    // Appends whole frames: `count` values, a multiple of the stride.
    void append(const float* values, std::size_t count) { held_.insert(held_.end(), values, values + count); }

    std::size_t stride() const { return stride_; }
    // The frames made so far.
    std::size_t frames() const { return first_ + held_.size() / stride_; }
    // The first frame still held, and how many are.
    std::size_t first() const { return first_; }
    std::size_t held() const { return held_.size() / stride_; }
    // The values of a held frame, followed by those of the frames after it.
    const float* at(std::size_t frame) const {
        assert(frame >= first_ && frame <= frames());
        return held_.data() + (frame - first_) * stride_;
    }

    // Lets go of the frames before `frame` (those held, up to the last).
    void dropBefore(std::size_t frame);

private:
    std::size_t stride_;
    std::size_t first_ = 0;
    std::vector<float> held_;
};

}  // namespace quillbox
