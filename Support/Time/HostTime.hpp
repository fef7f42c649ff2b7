#pragma once

#include <cstdint>
#include <ctime>

namespace quillbox {

// The host clock of key presses and sample times: CLOCK_MONOTONIC in
// nanoseconds, the clock X11 stamps key events with. The keyboard layer, the
// sound server, the capture and the dictation clock all read this one.
inline std::uint64_t hostTimeNanos() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace quillbox
