#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace quillbox::detail {

// The timeout of a poll() that is to wake at the instant (none: never), in
// milliseconds rounded up, so that the wake-up is never before the instant.
inline int pollTimeout(std::optional<std::chrono::steady_clock::time_point> until) {
    if (!until) return -1;
    auto left = *until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(milliseconds, 1'000'000'000));
}

}  // namespace quillbox::detail
