#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "FnRemapKit/FnRemapMapping.hpp"
#include "Platform/Processes/Process.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"

extern char** environ;

namespace quillbox {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> hotkeyLogger() { return Log::category("hotkey"); }

}  // namespace

std::optional<fs::path> FnGuardLauncher::defaultExecutable() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) return std::nullopt;
    return self.parent_path() / "quillbox-fn-guard";
}

FnGuardLauncher::FnGuardLauncher(std::optional<fs::path> executable) : executable_(std::move(executable)) {}

void FnGuardLauncher::start() {
    if (pid_) {
        int status = 0;
        if (::waitpid(*pid_, &status, WNOHANG) == 0) return;  // still running
        pid_.reset();
    }
    if (!executable_ || !isExecutableFile(*executable_)) {
        if (!warnedMissing_) hotkeyLogger()->error("fn guard not found, the remap has no safety net");
        warnedMissing_ = true;
        return;
    }
    pid_ = spawn(*executable_, ::getpid());
    if (!pid_) hotkeyLogger()->error("fn guard did not start, the remap has no safety net");
    else hotkeyLogger()->info("fn guard started, pid {}", *pid_);
}

std::optional<pid_t> FnGuardLauncher::spawn(const fs::path& executable, pid_t parent) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return std::nullopt;
    }

    // The guard gets the default action for SIGTERM and SIGINT and no blocked
    // signals, whatever ours are, so that stop() and the user can always end
    // it; it leads a session of its own, so signals aimed at our process group
    // do not reach it; it sees only the null device, and no other descriptor.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigemptyset(&none);
    bool ready = posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                 posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                 posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                                          POSIX_SPAWN_SETSID)) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;

    std::vector<std::string> arguments = {executable.string(), std::to_string(parent),
                                          std::to_string(FnRemapMapping::fnSource),
                                          std::to_string(FnRemapMapping::fnDestination)};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::optional<pid_t> result;
    pid_t child = 0;
    if (ready && ::posix_spawn(&child, arguments[0].c_str(), &actions, &attributes, argv.data(), environ) == 0)
        result = child;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result;
}

void FnGuardLauncher::stop() {
    if (!pid_) return;
    pid_t child = *pid_;
    pid_.reset();
    ::kill(child, SIGTERM);
    // Reaped in the background so that it does not stay a zombie.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    hotkeyLogger()->info("fn guard stopped, pid {}", child);
}

}  // namespace quillbox
