#include "QuillboxApp/AppShell/SingleInstance.hpp"

#include <chrono>
#include <exception>
#include <mutex>

#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

std::filesystem::path SingleInstance::lockFile() {
    return Paths::application(Paths::Base::runtime) / "instance.lock";
}

SingleInstance::Claim SingleInstance::claim(std::string& problem) {
    static std::mutex mutex;
    static FileLock held;  // released when the process ends
    std::lock_guard guard(mutex);
    if (held.holds()) return Claim::held;
    try {
        held = FileLock::acquire(lockFile(), std::chrono::milliseconds(0));
    } catch (const std::exception& error) {
        problem = error.what();
        return Claim::unavailable;
    }
    return held.holds() ? Claim::held : Claim::alreadyRunning;
}

}  // namespace quillbox
