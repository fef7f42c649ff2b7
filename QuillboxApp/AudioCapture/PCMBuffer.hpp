#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillbox {

// 32-bit float samples at a rate, one or more channels, not interleaved.
struct PCMFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;

    bool operator==(const PCMFormat&) const = default;
};

// A buffer of a fixed capacity in one format, one plane per channel; the
// storage is made once, so filling it allocates nothing.
class PCMBuffer {
public:
    PCMBuffer(PCMFormat format, std::size_t frameCapacity)
        : format_(format), frameCapacity_(frameCapacity), data_(frameCapacity * format.channels) {}

    const PCMFormat& format() const noexcept { return format_; }
    std::size_t frameCapacity() const noexcept { return frameCapacity_; }
    std::size_t frameLength() const noexcept { return frameLength_; }
    // At most the capacity.
    void setFrameLength(std::size_t frames) noexcept { frameLength_ = frames < frameCapacity_ ? frames : frameCapacity_; }
    float* channel(std::uint32_t index) noexcept { return data_.data() + index * frameCapacity_; }
    const float* channel(std::uint32_t index) const noexcept { return data_.data() + index * frameCapacity_; }

    // Copies `frames` interleaved frames of this buffer's channel count in.
    void fillInterleaved(const float* samples, std::size_t frames) noexcept;

private:
    PCMFormat format_;
    std::size_t frameCapacity_;
    std::size_t frameLength_ = 0;
    std::vector<float> data_;
};

// The first frame holding a sample that is not exactly 0 in any channel (a
// negative zero is 0); none for silence or a buffer without channels.
std::optional<std::size_t> firstNonzeroFrame(const PCMBuffer& buffer) noexcept;

}  // namespace quillbox
