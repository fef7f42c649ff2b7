/*
 * Turns a timed wait for a file lock into a lock that either holds or names the holder.
 */
#include <cstdio>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"

namespace quillbox {

KeyMappingLock KeyMappingLock::busy(std::string reason) {
    KeyMappingLock lock;
    lock.busyReason_ = std::move(reason);
    return lock;
}

KeyMappingLock KeyMappingLock::acquire(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    FileLock held = FileLock::acquire(file, wait);
    if (held.holds()) return KeyMappingLock(std::move(held));
    char waited[32];
    // Dividing as double keeps the fraction: 1500 ms gives "1.5 s", 2000 ms "2.0 s".
    std::snprintf(waited, sizeof waited, "%.1f s", static_cast<double>(wait.count()) / 1000);
    return busy("key-mapping lock " + file.string() + " held by " + FileLock::holder(file) + " for " + waited);
}

}  // namespace quillbox
