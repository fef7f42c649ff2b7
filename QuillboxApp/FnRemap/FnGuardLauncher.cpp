#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <string>
#include <thread>

#include "FnRemapKit/FnGuard.hpp"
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

FnGuardLauncher::FnGuardLauncher(std::optional<fs::path> executable, Watch watch)
    : executable_(std::move(executable)), watch_(watch) {}

FnGuardLauncher::~FnGuardLauncher() {
    if (guard_) guard_->release();
}

void FnGuardLauncher::start() {
    if (guard_) {
        if (!guard_->exitStatus()) return;  // still running
        guard_.reset();
        pendingInput_.reset();
    }
    const bool outputOnly = watch_ == Watch::outputOnly;
    const char* name = outputOnly ? "output guard" : "fn guard";
    const char* guarded = outputOnly ? "the output mute" : "the remap";
    if (!executable_ || !isExecutableFile(*executable_)) {
        if (!warnedMissing_) hotkeyLogger()->error("{} not found, {} has no safety net", name, guarded);
        warnedMissing_ = true;
        return;
    }
    // The guard leads a session of its own, so signals aimed at our process
    // group do not reach it; it gets the default action for every signal and
    // no blocked ones, whatever ours are, so that stop() and the user can
    // always end it; it sees the null device, and no other descriptor but
    // the pipe of the saved copy (ours is closed on exec, so no other child
    // keeps it open).
    std::vector<std::string> arguments{std::to_string(::getpid())};
    if (outputOnly) {
        arguments.emplace_back(FnGuardArguments::outputOnlyOption);
    } else {
        arguments.push_back(std::to_string(FnRemapMapping::fnSource));
        arguments.push_back(std::to_string(FnRemapMapping::fnDestination));
    }
    if (!outputOnly) arguments.emplace_back(FnGuardArguments::savedMapOption);
    try {
        guard_.emplace(SpawnRequest{
            .executable = *executable_,
            .arguments = std::move(arguments),
            .environment = currentEnvironment(),
            .standardInput = outputOnly ? ProcessStream::nullDevice() : ProcessStream::pipe(),
            .newSession = true,
        });
    } catch (const ProcessLaunchError&) {
        hotkeyLogger()->error("{} did not start, {} has no safety net", name, guarded);
        return;
    }
    if (!outputOnly) pendingInput_ = guard_->takeStandardInput();
    hotkeyLogger()->info("{} started, pid {}", name, guard_->pid());
}

void FnGuardLauncher::handOver(const std::optional<std::string>& savedMap) {
    if (!pendingInput_.open()) return;
    FileDescriptor input = std::move(pendingInput_);
    if (savedMap && !write(input, *savedMap))
        hotkeyLogger()->error("fn guard not handed the saved key map, it restores from the X server's record");
}

bool FnGuardLauncher::write(const FileDescriptor& input, const std::string& savedMap) {
    // The copy is far smaller than a pipe holds: the write does not wait for
    // the guard, which reads it at once. A guard already gone would raise
    // SIGPIPE: blocked here, the write fails with EPIPE instead, and the
    // pending signal is taken back.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t written = 0;
    bool brokenPipe = false;
    while (written < savedMap.size()) {
        const ssize_t count = ::write(input.get(), savedMap.data() + written, savedMap.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            brokenPipe = count < 0 && errno == EPIPE;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (brokenPipe) {
        timespec now{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written == savedMap.size();
}

void FnGuardLauncher::stop() {
    pendingInput_.reset();
    if (!guard_) return;
    const pid_t child = guard_->pid();
    // Waited for in the background so that it does not stay a zombie.
    std::thread([guard = std::move(*guard_)]() mutable { guard.stop(stopGrace); }).detach();
    guard_.reset();
    hotkeyLogger()->info("{} stopped, pid {}", watch_ == Watch::outputOnly ? "output guard" : "fn guard", child);
}

}  // namespace quillbox
