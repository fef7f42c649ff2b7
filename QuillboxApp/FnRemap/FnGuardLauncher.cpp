#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "FnRemapKit/FnRemapMapping.hpp"
#include "Platform/Processes/Process.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// How long a stopped guard has to end before it gets SIGKILL.
constexpr std::chrono::seconds stopGrace{5};

}  // namespace

std::optional<fs::path> FnGuardLauncher::defaultExecutable() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) return std::nullopt;
    return self.parent_path() / "quillbox-fn-guard";
}

FnGuardLauncher::FnGuardLauncher(std::optional<fs::path> executable) : executable_(std::move(executable)) {}

FnGuardLauncher::~FnGuardLauncher() {
    if (guard_) guard_->release();
}

void FnGuardLauncher::start() {
    if (guard_) {
        if (!guard_->exitStatus()) return;  // still running
        guard_.reset();
    }
    if (!executable_ || !isExecutableFile(*executable_)) {
        if (!warnedMissing_) hotkeyLogger()->error("fn guard not found, the remap has no safety net");
        warnedMissing_ = true;
        return;
    }
    // The guard leads a session of its own, so signals aimed at our process
    // group do not reach it; it gets the default action for every signal and
    // no blocked ones, whatever ours are, so that stop() and the user can
    // always end it; it sees only the null device, and no other descriptor.
    try {
        guard_.emplace(SpawnRequest{
            .executable = *executable_,
            .arguments = {std::to_string(::getpid()), std::to_string(FnRemapMapping::fnSource),
                          std::to_string(FnRemapMapping::fnDestination)},
            .environment = currentEnvironment(),
            .newSession = true,
        });
    } catch (const ProcessLaunchError&) {
        hotkeyLogger()->error("fn guard did not start, the remap has no safety net");
        return;
    }
    hotkeyLogger()->info("fn guard started, pid {}", guard_->pid());
}

void FnGuardLauncher::stop() {
    if (!guard_) return;
    const pid_t child = guard_->pid();
    // Waited for in the background so that it does not stay a zombie.
    std::thread([guard = std::move(*guard_)]() mutable { guard.stop(stopGrace); }).detach();
    guard_.reset();
    hotkeyLogger()->info("fn guard stopped, pid {}", child);
}

}  // namespace quillbox
