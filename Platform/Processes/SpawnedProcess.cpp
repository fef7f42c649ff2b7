#include "Platform/Processes/SpawnedProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Platform/Processes/detail/PollTimeout.hpp"

namespace quillbox {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The file actions and attributes of one posix_spawn call, released
// whatever way the call goes.
class SpawnSetup {
public:
    SpawnSetup() {
        note(posix_spawn_file_actions_init(&actions));
        note(posix_spawnattr_init(&attributes));
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Keeps the first failure of the set-up calls; posix_spawn is not tried
    // after one.
    void note(int result) {
        if (failure == 0) failure = result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int failure = 0;
};

// Sets up one standard stream of the child; our end of a pipe goes to `ours`.
// The child's end stays open until the spawn is done.
void addStream(SpawnSetup& setup, const ProcessStream& stream, int target, const std::filesystem::path& executable,
               FileDescriptor& ours, FileDescriptor& childEnd) {
    const bool input = target == STDIN_FILENO;
    switch (stream.kind()) {
        case ProcessStream::Kind::inherited:
            return;
        case ProcessStream::Kind::nullDevice:
            setup.note(posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", input ? O_RDONLY : O_WRONLY,
                                                        0));
            return;
        case ProcessStream::Kind::file:
            setup.note(posix_spawn_file_actions_addopen(&setup.actions, target, stream.path().c_str(),
                                                        input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600));
            return;
        case ProcessStream::Kind::pipe: {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) throw ProcessLaunchError(executable, errno);
            FileDescriptor read(ends[0]), write(ends[1]);
            ours = input ? std::move(write) : std::move(read);
            childEnd = input ? std::move(read) : std::move(write);
            setup.note(posix_spawn_file_actions_adddup2(&setup.actions, childEnd.get(), target));
            return;
        }
    }
}

std::vector<std::string> environmentLines(const ProcessEnvironment& environment) {
    std::vector<std::string> lines;
    lines.reserve(environment.size());
    for (const auto& [name, value] : environment) lines.push_back(name + "=" + value);
    return lines;
}

}  // namespace

void FileDescriptor::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ProcessExit ProcessExit::fromWaitStatus(int status) {
    ProcessExit exit;
    if (WIFEXITED(status))
        exit.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit.terminatingSignal = WTERMSIG(status);
    return exit;
}

SpawnedProcess::SpawnedProcess(const SpawnRequest& request) {
    const auto& executable = request.executable;
    if (!executable.is_absolute()) throw ProcessLaunchError(executable, EINVAL);

    SpawnSetup setup;
    FileDescriptor childInput, childOutput, childError;
    addStream(setup, request.standardInput, STDIN_FILENO, executable, input_, childInput);
    addStream(setup, request.standardOutput, STDOUT_FILENO, executable, output_, childOutput);
    addStream(setup, request.standardError, STDERR_FILENO, executable, error_, childError);
    if (request.workingDirectory)
        setup.note(posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDirectory->c_str()));
    // Descriptors that another thread opened without close-on-exec stay here.
    setup.note(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3));

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= request.newSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    setup.note(posix_spawnattr_setflags(&setup.attributes, flags));
    setup.note(posix_spawnattr_setpgroup(&setup.attributes, 0));
    sigset_t none, all;
    sigemptyset(&none);
    setup.note(posix_spawnattr_setsigmask(&setup.attributes, &none));
    // Ignored signals would be inherited across exec: the child starts with
    // the default action for every signal.
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    setup.note(posix_spawnattr_setsigdefault(&setup.attributes, &all));
    if (setup.failure != 0) throw ProcessLaunchError(executable, setup.failure);

    std::string path = executable.string();
    std::vector<std::string> arguments = request.arguments;
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> lines = environmentLines(request.environment);
    std::vector<char*> envp;
    for (auto& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (failure != 0) throw ProcessLaunchError(executable, failure);
    pid_ = pid;

    // Through syscall(): the C library's header lacks C linkage in C++ here.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) {
        const int error = errno;
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw ProcessLaunchError(executable, error);
    }
    pidfd_ = FileDescriptor(pidfd);
    // The child's ends of the pipes close here, so that our reads see the end
    // of its output once it is gone.
}

SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      exit_(std::exchange(other.exit_, std::nullopt)) {}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        end();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
        error_ = std::move(other.error_);
        exit_ = std::exchange(other.exit_, std::nullopt);
    }
    return *this;
}

SpawnedProcess::~SpawnedProcess() { end(); }

void SpawnedProcess::end() noexcept {
    if (pid_ > 0 && !reaped()) {
        signalGroup(SIGKILL);
        waitForEnd();
    }
}

void SpawnedProcess::signal(int number) const noexcept {
    if (pid_ > 0 && !reaped()) ::kill(pid_, number);
}

void SpawnedProcess::signalGroup(int number) const noexcept {
    if (pid_ > 0 && !reaped()) ::kill(-pid_, number);
}

namespace {

// Whether the child behind the pidfd ended before the instant (none: waits
// as long as it takes). It is not waited for here, so that its process id
// and group stay its own.
bool endsBefore(int pidfd, std::optional<SteadyClock::time_point> until) {
    for (;;) {
        pollfd entry{pidfd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, detail::pollTimeout(until));
        if (ready > 0) return true;
        if (ready == 0 && until && SteadyClock::now() >= *until) return false;
        if (ready < 0 && errno != EINTR) {
            // Cannot poll (no memory): look again a little later.
            if (until && SteadyClock::now() >= *until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

void SpawnedProcess::waitForEnd() noexcept {
    endsBefore(pidfd_.get(), std::nullopt);
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    // Someone else reaped it (SIGCHLD ignored): how it ended is not known.
    exit_ = result == pid_ ? ProcessExit::fromWaitStatus(status) : ProcessExit{};
}

std::optional<ProcessExit> SpawnedProcess::wait(std::optional<Duration> timeout) {
    if (reaped() || pid_ <= 0) return exit_;
    std::optional<SteadyClock::time_point> until;
    if (timeout) until = SteadyClock::now() + *timeout;
    if (!endsBefore(pidfd_.get(), until)) return std::nullopt;
    waitForEnd();
    return exit_;
}

ProcessExit SpawnedProcess::stop(Duration grace, int stopSignal) {
    if (pid_ <= 0) return exit_.value_or(ProcessExit{});
    if (!reaped()) {
        signalGroup(stopSignal);
        endsBefore(pidfd_.get(), SteadyClock::now() + grace);
        // Sent while the child is not yet waited for, so that its group is
        // still the one it started.
        signalGroup(SIGKILL);
        waitForEnd();
    }
    return *exit_;
}

pid_t SpawnedProcess::release() noexcept {
    const pid_t pid = std::exchange(pid_, -1);
    pidfd_.reset();
    input_.reset();
    output_.reset();
    error_.reset();
    exit_.reset();
    return pid;
}

}  // namespace quillbox
