/*
 * Reads the host's monotonic time in nanoseconds and sleeps on one scheduler shared by the
 * process. The current time is the raw ticks passed through the ratio conversion.
 */
#include "QuillboxApp/Dictation/SystemDictationClock.hpp"

#include <cmath>

#include "Support/Async/Scheduler.hpp"
#include "Support/Time/HostTime.hpp"

namespace quillbox {

std::uint64_t SystemDictationClock::nanoseconds(std::uint64_t ticks, Timebase timebase) {
    // Equal terms skip the double, which is exact only up to 2^53 (about 104 days in nanoseconds).
    // With 125/3, 10 ticks give 416.67, rounded to 417.
    if (timebase.numerator == timebase.denominator) return ticks;
    const double scaled = static_cast<double>(ticks) * static_cast<double>(timebase.numerator) /
                          static_cast<double>(timebase.denominator);
    return static_cast<std::uint64_t>(std::round(scaled));
}

std::uint64_t SystemDictationClock::hostTicks() {
    return hostTimeNanos();
}

SystemDictationClock::Timebase SystemDictationClock::hostTimebase() {
    // The monotonic clock counts nanoseconds already.
    static const Timebase timebase{1, 1};
    return timebase;
}

std::uint64_t SystemDictationClock::now() const { return nanoseconds(hostTicks(), hostTimebase()); }

Task<void> SystemDictationClock::sleep(Clock::Duration duration) const {
    static SystemScheduler scheduler;
    co_await scheduler.sleepFor(duration);
}

}  // namespace quillbox
