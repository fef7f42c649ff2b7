#pragma once

#include <cstdint>

#include "QuillboxApp/Dictation/DictationPorts.hpp"

namespace quillbox {

// The host's uptime clock: the clock of key events, of the capture's key-down
// time and of the history's millisecond timings. Holds no state; usable from
// any thread.
class SystemDictationClock final : public DictationClock {
public:
    // The host's tick-to-nanosecond ratio.
    struct Timebase {
        std::uint32_t numerator = 1;
        std::uint32_t denominator = 1;
    };

    std::uint64_t now() const override;
    // Sleeps on the system's timers.
    Task<void> sleep(Clock::Duration duration) const override;

    // Raw host ticks in nanoseconds: the ticks themselves when the ratio is
    // 1/1, otherwise ticks × numerator / denominator in double precision,
    // rounded to the nearest integer.
    static std::uint64_t nanoseconds(std::uint64_t ticks, Timebase timebase);
    // The monotonic ticks of the host and their timebase, read once per process.
    static std::uint64_t hostTicks();
    static Timebase hostTimebase();
};

}  // namespace quillbox
