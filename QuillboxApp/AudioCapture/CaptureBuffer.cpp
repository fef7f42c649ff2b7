/*
 * Collects a take's samples, times and failure counts under one lock. reset() opens the buffer,
 * append() and appendDrained() fill chunk after chunk through appendLocked(), samples() and tail()
 * copy from it while it grows, and drain() hands everything out and closes it. The append calls do
 * not look at isOpen_; the delivery path checks it before converting. Two helpers for PCMBuffer
 * come first: one splits interleaved input into channels, the other finds where sound begins.
 */
#include "QuillboxApp/AudioCapture/CaptureBuffer.hpp"

#include <algorithm>

#include "QuillboxApp/AudioCapture/PCMBuffer.hpp"

namespace quillbox {

void PCMBuffer::fillInterleaved(const float* samples, std::size_t frames) noexcept {
    setFrameLength(frames);
    const std::uint32_t channels = format_.channels;
    // Channel c of frame f lies at f * channels + c: with two channels, frame 3 of channel 1 comes
    // from samples[7]. The inner loop is bound by frameLength_ as it stands after
    // setFrameLength(), not by the argument.
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* plane = channel(c);
        for (std::size_t f = 0; f < frameLength_; ++f) plane[f] = samples[f * channels + c];
    }
}

std::optional<std::size_t> firstNonzeroFrame(const PCMBuffer& buffer) noexcept {
    std::optional<std::size_t> first;
    for (std::uint32_t c = 0; c < buffer.format().channels; ++c) {
        const float* plane = buffer.channel(c);
        // Each later channel is searched only up to the earliest hit so far: after frame 120 in
        // channel 0, channel 1 is read from 0 to 119, so a hit there is earlier.
        const std::size_t limit = first.value_or(buffer.frameLength());
        for (std::size_t f = 0; f < limit; ++f) {
            if (plane[f] != 0.0f) {
                first = f;
                break;
            }
        }
    }
    return first;
}

double CaptureBuffer::delay(std::uint64_t startedAt, std::uint64_t time) {
    // The unsigned difference wraps for a time before startedAt, and the signed cast turns it back
    // into a negative: 4.9 s against a start at 5.0 s gives -0.1.
    return static_cast<double>(static_cast<std::int64_t>(time - startedAt)) / 1e9;
}

void CaptureBuffer::reset(std::uint64_t startedAt) {
    std::lock_guard guard(lock_);
    for (auto& chunk : chunks_) chunk.clear();
    count_ = 0;
    // The counters are cleared here and not in drain(), so stats() still answers for a finished
    // take.
    stats_ = {};
    routeChanged_ = false;
    startedAt_ = startedAt;
    isOpen_ = true;
}

bool CaptureBuffer::isOpen() const {
    std::lock_guard guard(lock_);
    return isOpen_;
}

void CaptureBuffer::noteTimes(std::uint64_t sampleTime, std::optional<std::uint64_t> soundTime) {
    std::lock_guard guard(lock_);
    // The first value of a take stays; a silent buffer sets the sample delay but leaves the sound
    // delay open.
    if (!stats_.firstSampleDelay) stats_.firstSampleDelay = delay(startedAt_, sampleTime);
    if (soundTime && !stats_.firstSoundDelay) stats_.firstSoundDelay = delay(startedAt_, *soundTime);
}

// The caller holds lock_. Chunks fill in order, so count_ alone tells which one to write to: with
// count_ at 79,000 and 2,000 new samples, chunk 0 takes 1,000 and chunk 1 the other 1,000.
void CaptureBuffer::appendLocked(const float* samples, std::size_t count) {
    while (count > 0) {
        const std::size_t chunk = count_ / chunkSize;
        if (chunk == chunks_.size()) chunks_.emplace_back().reserve(chunkSize);
        auto& target = chunks_[chunk];
        const std::size_t room = chunkSize - target.size();
        const std::size_t taken = std::min(room, count);
        target.insert(target.end(), samples, samples + taken);
        samples += taken;
        count -= taken;
        count_ += taken;
    }
}

void CaptureBuffer::append(const float* samples, std::size_t count, std::size_t inputFrames,
                           std::uint64_t arrivalTime) {
    std::lock_guard guard(lock_);
    if (!stats_.firstBufferDelay) stats_.firstBufferDelay = delay(startedAt_, arrivalTime);
    stats_.buffers += 1;
    stats_.inputFrames += static_cast<long long>(inputFrames);
    appendLocked(samples, count);
}

void CaptureBuffer::appendDrained(const float* samples, std::size_t count) {
    std::lock_guard guard(lock_);
    appendLocked(samples, count);
}

void CaptureBuffer::noteConversionFailure() {
    std::lock_guard guard(lock_);
    stats_.conversionFailures += 1;
}

bool CaptureBuffer::markRouteChanged() {
    std::lock_guard guard(lock_);
    return std::exchange(routeChanged_, true);
}

int CaptureBuffer::noteInputFailure() {
    std::lock_guard guard(lock_);
    return ++stats_.inputFailures;
}

CaptureBuffer::Stats CaptureBuffer::stats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

bool CaptureBuffer::firstSoundPending() const {
    std::lock_guard guard(lock_);
    return !stats_.firstSoundDelay.has_value();
}

// The caller holds lock_. From 170,000 on, the copy begins in chunk 2 at 10,000 and takes later
// chunks whole; kept chunks that are still empty add nothing.
std::vector<float> CaptureBuffer::copyLocked(std::size_t from) const {
    std::vector<float> copy;
    if (from >= count_) return copy;
    copy.reserve(count_ - from);
    for (std::size_t index = from / chunkSize; index < chunks_.size(); ++index) {
        const auto& chunk = chunks_[index];
        const std::size_t start = index == from / chunkSize ? from % chunkSize : 0;
        if (start < chunk.size()) copy.insert(copy.end(), chunk.begin() + static_cast<long>(start), chunk.end());
    }
    return copy;
}

std::pair<std::vector<float>, bool> CaptureBuffer::drain() {
    std::lock_guard guard(lock_);
    std::vector<float> samples;
    samples.reserve(count_);
    for (std::size_t index = 0; index < chunks_.size(); ++index) {
        samples.insert(samples.end(), chunks_[index].begin(), chunks_[index].end());
        // A chunk past the kept ones goes the moment it is copied, so that
        // the take is held once while it is drained. (`chunk = {}` would
        // only empty it: braces pick the assignment of an initializer list,
        // which keeps the storage.)
        if (index < keptChunks) chunks_[index].clear();
        else std::vector<float>().swap(chunks_[index]);
    }
    // At most 12 chunks of 80,000 samples, 960,000 in all or 60 s, keep their storage for the next
    // take.
    chunks_.resize(std::min(chunks_.size(), keptChunks));
    count_ = 0;
    isOpen_ = false;
    return {std::move(samples), std::exchange(routeChanged_, false)};
}

std::size_t CaptureBuffer::storedSamples() const {
    std::lock_guard guard(lock_);
    std::size_t room = 0;
    for (const auto& chunk : chunks_) room += chunk.capacity();
    return room;
}

std::vector<float> CaptureBuffer::samples(long long from) const {
    std::lock_guard guard(lock_);
    return copyLocked(from > 0 ? static_cast<std::size_t>(from) : 0);
}

std::pair<std::vector<float>, std::size_t> CaptureBuffer::tail(long long count) const {
    std::lock_guard guard(lock_);
    if (!isOpen_ || count < 1) return {{}, 0};
    const auto wanted = static_cast<std::size_t>(count);
    // Samples and total are read under the same lock, so they belong together: 16,000 wanted of
    // 40,000 held are copied from 24,000 on.
    return {copyLocked(count_ > wanted ? count_ - wanted : 0), count_};
}

}  // namespace quillbox
