/*
 * Remembers, under a mutex, a hash of the state last reported for each subject, so a caller can
 * tell a new problem from a repeated one.
 */
#include "Support/Log/WarnOnce.hpp"

#include <functional>

namespace quillbox {

bool WarnOnce::first(std::string_view subject, std::string_view state) {
    // Hashed before locking, so a long state holds up no other thread.
    const std::size_t digest = std::hash<std::string_view>{}(state);
    std::lock_guard lock(mutex_);
    auto found = states_.find(subject);
    if (found != states_.end() && found->second == digest) return false;
    if (found != states_.end()) {
        found->second = digest;
    } else {
        states_.emplace(std::string(subject), digest);
    }
    return true;
}

void WarnOnce::forget(std::string_view subject) {
    std::lock_guard lock(mutex_);
    if (auto found = states_.find(subject); found != states_.end()) states_.erase(found);
}

}  // namespace quillbox
