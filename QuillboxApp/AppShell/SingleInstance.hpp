#pragma once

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

    static std::filesystem::path lockFile();

    // Takes the lock without waiting and keeps it for the life of the
    // process (a later claim answers held). For unavailable, `problem` says
    // why.
    static Claim claim(std::string& problem);
};

}  // namespace quillbox
