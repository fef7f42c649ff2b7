#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quillbox {

// The converted samples (16 kHz mono) of the current take and its counters,
// shared by the capture and the audio thread; every call takes the lock.
// Samples are kept in fixed chunks whose storage stays from take to take, so
// a take appends without moving what it holds; the storage of a take longer
// than keptChunks is handed back as it is drained, chunk by chunk, so that a
// long take is never held twice and leaves no more behind than a short one.
// A chunk (5 s, 320 kB) is larger than the allocator's mapping threshold
// that the program sets at its start (256 KiB): each has pages of its own,
// which go back to the system the moment the chunk is freed rather than
// staying in the heap while the drained take is built.
class CaptureBuffer {
public:
    static constexpr std::size_t chunkSize = 5 * 16000;
    static constexpr std::size_t keptChunks = 12;  // a minute

    struct Stats {
        int buffers = 0;
        long long inputFrames = 0;
        int conversionFailures = 0;
        std::optional<double> firstBufferDelay;  // seconds from the key press
        std::optional<double> firstSampleDelay;
        std::optional<double> firstSoundDelay;
        int inputFailures = 0;

        bool operator==(const Stats&) const = default;
    };

    // Empties the take (the storage stays), clears the counters and the
    // route-change mark, and opens the buffer.
    void reset(std::uint64_t startedAt);
    bool isOpen() const;
    void noteTimes(std::uint64_t sampleTime, std::optional<std::uint64_t> soundTime);
    // Appends one converted buffer and counts it.
    void append(const float* samples, std::size_t count, std::size_t inputFrames, std::uint64_t arrivalTime);
    // Appends what the converter held back at the end of a take, uncounted.
    void appendDrained(const float* samples, std::size_t count);
    void noteConversionFailure();
    // Sets the mark; returns whether it was already set.
    bool markRouteChanged();
    // Counts one failed render cycle; returns the new count.
    int noteInputFailure();
    Stats stats() const;
    bool firstSoundPending() const;
    // The samples and the route-change mark; the buffer is then empty, unmarked and closed.
    std::pair<std::vector<float>, bool> drain();
    // The samples the storage of the chunks holds room for.
    std::size_t storedSamples() const;
    // From the index on: empty at or past the end, everything for 0 or less.
    std::vector<float> samples(long long from) const;
    // The last `count` samples and the total; ([], 0) when closed or count < 1.
    std::pair<std::vector<float>, std::size_t> tail(long long count) const;

    // Seconds from startedAt to `time`, negative for a time before it.
    static double delay(std::uint64_t startedAt, std::uint64_t time);

private:
    void appendLocked(const float* samples, std::size_t count);
    std::vector<float> copyLocked(std::size_t from) const;

    mutable std::mutex lock_;
    std::vector<std::vector<float>> chunks_;  // each of capacity chunkSize
    std::size_t count_ = 0;
    Stats stats_;
    bool routeChanged_ = false;
    std::uint64_t startedAt_ = 0;
    bool isOpen_ = false;
};

}  // namespace quillbox
