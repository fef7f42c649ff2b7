#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

// One Quillbox per user session: a start that will touch the history, the key
// map or the output first holds an flock on "instance.lock" in the
// application's runtime folder ($XDG_RUNTIME_DIR/quillbox, mode 0700; the
// private fallback of Paths without XDG_RUNTIME_DIR) and keeps it until the
// process ends. Programs we start do not inherit it. Only the user's own
// folders and file count (Paths::ownApplicationRuntimeFolder,
// openOwnPrivateFile): a lock that cannot be had there leaves nothing to
// keep a second instance out, and the start does not go on.
class SingleInstance {
public:
    enum class Claim {
        held,            // this process runs the session's instance
        alreadyRunning,  // another process of this user holds the lock
        unavailable,     // the lock cannot be had: the folder or the file
                         // cannot be used, or another user's process holds it
    };

    // What a second start says on standard error.
    static constexpr std::string_view alreadyRunningText = "Quillbox is already running";

    // How long a start waits for a Quillbox that is quitting.
    static constexpr std::chrono::seconds quitWait{5};

    static std::filesystem::path lockFile();

    // Takes the lock, waiting at most `wait` while another process holds it,
    // and keeps it for the life of the process (a later claim answers held).
    // For unavailable, `problem` says why. A process that holds it also
    // opens "quitting.lock" beside it, for markQuitting().
    static Claim claim(std::string& problem, std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    // The instance says that it has begun to quit: it holds "quitting.lock"
    // until it ends (or quitCalledOff()). Only system calls on a descriptor
    // opened before, so a signal handler may call it; nothing before a
    // claim.
    static void markQuitting() noexcept;
    // The quit did not go on after all.
    static void quitCalledOff() noexcept;
    // The descriptor markQuitting() locks; -1 before a claim.
    static int quittingDescriptor() noexcept;
    // Whether the process that holds the instance lock is one that has begun
    // to quit.
    static bool holderIsQuitting();
    // For a start that found the lock held: claims it when its holder has
    // ended since, or, when the holder has begun to quit, waits at most
    // quitWait for it. True when this process now holds the lock.
    static bool claimAfterQuit();
};

}  // namespace quillbox
