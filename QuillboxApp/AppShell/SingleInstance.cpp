#include "QuillboxApp/AppShell/SingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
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
constexpr const char* quittingName = "quitting.lock";

// The instance's "quitting.lock", open (close-on-exec) from its claim on.
std::atomic<int> quittingFile{-1};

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

SingleInstance::Claim SingleInstance::claim(std::string& problem, std::chrono::milliseconds wait) {
    static std::mutex mutex;
    static FileLock held;  // released when the process ends
    std::lock_guard guard(mutex);
    if (held.holds()) return Claim::held;
    std::filesystem::path file;
    try {
        file = Paths::ownApplicationRuntimeFolder() / lockName;
        held = FileLock::acquire(file, wait);
        if (held.holds()) {
            // Kept open for the life of the process; a file that cannot be
            // opened only leaves a quit unannounced.
            try {
                quittingFile = openOwnPrivateFile(file.parent_path() / quittingName, O_RDWR);
            } catch (const std::exception&) {
            }
        }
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

void SingleInstance::markQuitting() noexcept {
    if (const int fd = quittingFile; fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
}

void SingleInstance::quitCalledOff() noexcept {
    if (const int fd = quittingFile; fd >= 0) ::flock(fd, LOCK_UN);
}

int SingleInstance::quittingDescriptor() noexcept { return quittingFile; }

bool SingleInstance::holderIsQuitting() {
    std::filesystem::path folder;
    try {
        folder = Paths::ownApplicationRuntimeFolder();
    } catch (const std::exception&) {
        return false;
    }
    const auto holder = FileLock::holderProcess(folder / lockName);
    return holder && FileLock::holderProcess(folder / quittingName) == holder;
}

bool SingleInstance::claimAfterQuit() {
    std::string problem;
    // The holder may have ended since.
    if (claim(problem) == Claim::held) return true;
    return holderIsQuitting() && claim(problem, quitWait) == Claim::held;
}

}  // namespace quillbox
