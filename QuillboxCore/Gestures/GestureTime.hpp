#pragma once

#include <chrono>
#include <cstdint>

namespace quillbox {

// The time of a keyboard event. The gesture logic never reads a clock: every
// time point comes from the caller, normally the event's own timestamp (host
// clock nanoseconds, the same monotonic clock as the steady clock); only
// differences between time points matter.
using GestureTime = std::chrono::steady_clock::time_point;

// Lengths of time in seconds, with sub-second precision.
using GestureSeconds = std::chrono::duration<double>;

// The time point of an event timestamp in nanoseconds.
constexpr GestureTime gestureTime(std::uint64_t timestampNanos) {
    return GestureTime(std::chrono::duration_cast<GestureTime::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(timestampNanos))));
}

// Seconds as a duration of the time points, rounded to the nearest tick, so
// that comparisons of held times with limits are exact.
constexpr GestureTime::duration gestureDuration(GestureSeconds seconds) {
    return std::chrono::round<GestureTime::duration>(seconds);
}

}  // namespace quillbox
