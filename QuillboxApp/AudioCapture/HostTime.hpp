#pragma once

#include <cstdint>
#include <ctime>

namespace quillbox {

// The host clock of key presses and sample times: CLOCK_MONOTONIC in
// nanoseconds, the clock the keyboard layer stamps key events with.
inline std::uint64_t hostTimeNanos() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace quillbox
