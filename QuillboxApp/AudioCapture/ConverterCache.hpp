#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QuillboxApp/AudioCapture/PCMBuffer.hpp"

namespace quillbox {

class CaptureBuffer;
class LevelMeter;

// Converts delivered buffers to the target format (16 kHz mono) with one
// streaming libsoxr resampler per input format seen since launch, most
// recently used last; two channels are averaged before resampling. Every
// call takes the cache's lock, and inside it the capture buffer's.
class ConverterCache {
public:
    static constexpr std::size_t initialOutputFrames = 4096;

    struct Entry;

    explicit ConverterCache(PCMFormat targetFormat);
    ~ConverterCache();
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;

    // Converts one buffer, appends it to the capture buffer and feeds the
    // meter. False when its format has no rate or no converter can be made.
    bool convert(const PCMBuffer& buffer, CaptureBuffer& into, std::uint64_t arrivalTime, LevelMeter& meter);
    // Starts every converter afresh.
    void reset();
    // Moves what the most recently used converter still holds into the buffer.
    void drain(CaptureBuffer& into);
    // The same, throwing the output away.
    void flush();

    // What the tests look at: the number of entries, and the output capacity
    // of the entry for a format (0 when there is none).
    std::size_t entryCount() const;
    std::size_t outputCapacity(const PCMFormat& format) const;
    // Output frames needed for `frames` input frames at `inputRate`.
    static std::size_t neededCapacity(double targetRate, double inputRate, std::size_t frames);

private:
    Entry* entry(const PCMFormat& format);
    void finish(CaptureBuffer* into);

    PCMFormat targetFormat_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace quillbox
