/*
 * Resamples input buffers to mono at the target rate, with one soxr converter kept for each input
 * format met. convert() mixes the channels, runs the converter and passes the result to the
 * CaptureBuffer and the meter. entry() keeps the converter used last at the back of entries_, and
 * finish() relies on that to run out the right one. reset() belongs before a take, drain() or
 * flush() after it. lock_ is held while the CaptureBuffer takes its own lock, so code that needs
 * both must take them in this order.
 */
#include "QuillboxApp/AudioCapture/ConverterCache.hpp"

#include <soxr.h>

#include "QuillboxApp/AudioCapture/CaptureBuffer.hpp"
#include "QuillboxApp/AudioCapture/LevelMeter.hpp"

namespace quillbox {

// Held by unique_ptr, so reordering entries_ moves only the pointer, and the soxr handle keeps a
// single owner to delete it.
struct ConverterCache::Entry {
    PCMFormat format;
    soxr_t converter = nullptr;
    std::vector<float> output;  // its size is the capacity; only grows
    std::vector<float> mono;    // the averaged input of a two-channel format; only grows

    ~Entry() {
        if (converter != nullptr) soxr_delete(converter);
    }
};

ConverterCache::ConverterCache(PCMFormat targetFormat) : targetFormat_(targetFormat) {}

// Defined here because destroying the entries needs the complete Entry.
ConverterCache::~ConverterCache() = default;

std::size_t ConverterCache::neededCapacity(double targetRate, double inputRate, std::size_t frames) {
    // For 480 frames at 48,000 Hz and a target of 16,000 Hz this is 160 + 64 = 224; the margin
    // also covers the fraction that the cast cuts off.
    return static_cast<std::size_t>(targetRate / inputRate * static_cast<double>(frames)) + 64;
}

// The caller holds lock_. A converter that cannot be created is not stored, so the next buffer of
// that format tries again.
ConverterCache::Entry* ConverterCache::entry(const PCMFormat& format) {
    if (!entries_.empty() && entries_.back()->format == format) return entries_.back().get();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->format == format) {
            auto found = std::move(*it);
            entries_.erase(it);
            entries_.push_back(std::move(found));
            return entries_.back().get();
        }
    }
    if (format.channels == 0) return nullptr;
    auto made = std::make_unique<Entry>();
    made->format = format;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // One channel whatever the format has, since convert() mixes down first.
    made->converter = soxr_create(format.sampleRate, targetFormat_.sampleRate, 1, &error, &io, nullptr, nullptr);
    if (error != nullptr || made->converter == nullptr) return nullptr;
    made->output.resize(initialOutputFrames);
    entries_.push_back(std::move(made));
    return entries_.back().get();
}

bool ConverterCache::convert(const PCMBuffer& buffer, CaptureBuffer& into, std::uint64_t arrivalTime,
                             LevelMeter& meter) {
    std::lock_guard guard(lock_);
    const PCMFormat& format = buffer.format();
    // Written as a negation so that NaN is refused too.
    if (!(format.sampleRate > 0)) return false;
    Entry* found = entry(format);
    if (found == nullptr) return false;
    const std::size_t frames = buffer.frameLength();
    const std::size_t needed = neededCapacity(targetFormat_.sampleRate, format.sampleRate, frames);
    if (found->output.size() < needed) found->output.resize(needed);
    const float* input = buffer.channel(0);
    // The first two channels are averaged, 0.5 and 0.1 to 0.3; further ones are ignored.
    if (format.channels >= 2) {
        if (found->mono.size() < frames) found->mono.resize(frames);
        const float* left = buffer.channel(0);
        const float* right = buffer.channel(1);
        for (std::size_t f = 0; f < frames; ++f) found->mono[f] = (left[f] + right[f]) * 0.5f;
        input = found->mono.data();
    }
    std::size_t produced = 0;
    std::size_t consumed = 0;
    std::size_t inputDone = 0;
    std::size_t outputDone = 0;
    // One call may take only part of the input. The loop goes on until all of it is consumed, a
    // call makes no progress or the output is full.
    do {
        const soxr_error_t error =
            soxr_process(found->converter, input + consumed, frames - consumed, &inputDone,
                         found->output.data() + produced, found->output.size() - produced, &outputDone);
        if (error != nullptr) return false;
        consumed += inputDone;
        produced += outputDone;
    } while (consumed < frames && (inputDone > 0 || outputDone > 0) && produced < found->output.size());
    // produced can be 0 while the resampler holds its output back; the buffer is counted all the
    // same.
    into.append(found->output.data(), produced, frames, arrivalTime);
    meter.update(found->output.data(), produced);
    return true;
}

void ConverterCache::reset() {
    std::lock_guard guard(lock_);
    for (auto& entry : entries_) soxr_clear(entry->converter);
}

void ConverterCache::finish(CaptureBuffer* into) {
    std::lock_guard guard(lock_);
    if (entries_.empty()) return;
    Entry& last = *entries_.back();
    // Null input tells soxr that the input has ended. A full output may mean that more is waiting,
    // so it is called again, at most 16 times in all; a shorter one ends the loop.
    for (int round = 0; round < 16; ++round) {
        std::size_t outputDone = 0;
        const soxr_error_t error =
            soxr_process(last.converter, nullptr, 0, nullptr, last.output.data(), last.output.size(), &outputDone);
        if (error != nullptr) break;
        if (into != nullptr && outputDone > 0) into->appendDrained(last.output.data(), outputDone);
        if (outputDone < last.output.size()) break;
    }
    // The end of input was signalled: the next take starts the converter afresh.
    soxr_clear(last.converter);
}

void ConverterCache::drain(CaptureBuffer& into) { finish(&into); }

void ConverterCache::flush() { finish(nullptr); }

std::size_t ConverterCache::entryCount() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

std::size_t ConverterCache::outputCapacity(const PCMFormat& format) const {
    std::lock_guard guard(lock_);
    for (const auto& entry : entries_)
        if (entry->format == format) return entry->output.size();
    return 0;
}

}  // namespace quillbox
