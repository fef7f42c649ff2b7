#include "QuillboxApp/AppShell/SingleInstance.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <exception>
#include <mutex>

#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace {

constexpr const char* lockName = "instance.lock";

// The user the process runs as (its real user id, from "Uid:" in its
// status: the owner of its /proc folder turns root when it changes user);
// none when it is gone or the line cannot be read.
std::optional<uid_t> userOf(int pid) {
    std::string status;
    try {
        status = readUserFile("/proc/" + std::to_string(pid) + "/status", 64 * 1024);
    } catch (const UserFileError&) {
        return std::nullopt;
    }
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        unsigned long uid = 0;
        if (std::sscanf(line.c_str(), "Uid: %lu", &uid) == 1) return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path SingleInstance::lockFile() { return Paths::application(Paths::Base::runtime) / lockName; }

SingleInstance::Claim SingleInstance::claim(std::string& problem) {
    static std::mutex mutex;
    static FileLock held;  // released when the process ends
    std::lock_guard guard(mutex);
    if (held.holds()) return Claim::held;
    std::filesystem::path file;
    try {
        file = Paths::ownApplicationRuntimeFolder() / lockName;
        held = FileLock::acquire(file, std::chrono::milliseconds(0));
    } catch (const std::exception& error) {
        problem = error.what();
        return Claim::unavailable;
    }
    if (held.holds()) return Claim::held;
    // Our own file in our own folder: only another process of this user,
    // or one of root, can hold it.
    if (const auto pid = FileLock::holderProcess(file)) {
        if (const auto owner = userOf(*pid); owner && *owner != ::getuid()) {
            problem = file.string() + " is held by process " + std::to_string(*pid) + " of user " +
                      std::to_string(*owner) + ", not by a Quillbox of this user";
            return Claim::unavailable;
        }
    }
    return Claim::alreadyRunning;
}

}  // namespace quillbox
