#include "Platform/Processes/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "QuillboxCore/Support/Async/Cancellation.hpp"
#include "QuillboxCore/Support/Async/ResumeOn.hpp"
#include "QuillboxCore/Support/Async/ThreadPool.hpp"

extern char** environ;

namespace quillbox {

namespace {

using Clock = std::chrono::steady_clock;

std::string errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns the message (possibly not in the buffer).
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const noexcept { return fd_; }
    bool open() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe(const std::filesystem::path& executable) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw ProcessLaunchError(executable, errno);
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

Fd makeEvent(const std::filesystem::path& executable) {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) throw ProcessLaunchError(executable, errno);
    return Fd(fd);
}

void signalEvent(int fd) noexcept {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes the input to the child's standard input and closes it. Runs on its
// own thread so that a child busy writing a full output pipe never waits for
// us while we wait for it. Ends early when the child stops reading (closed
// pipe) or when `abort` is signalled.
void writeInput(Fd fd, const std::string& input, int abort) {
    // A write to a pipe whose reader is gone raises SIGPIPE in the writing
    // thread: blocked here, the write fails with EPIPE instead, and the
    // pending signal is taken back before the thread ends.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::size_t offset = 0;
    bool brokenPipe = false;
    while (offset < input.size()) {
        std::size_t count = std::min<std::size_t>(input.size() - offset, ProcessRequest::readChunkBytes);
        ssize_t written = ::write(fd.get(), input.data() + offset, count);
        if (written > 0) {
            offset += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd entries[2] = {{fd.get(), POLLOUT, 0}, {abort, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 && errno != EINTR) break;
            if (entries[1].revents != 0) break;
            continue;
        }
        brokenPipe = written < 0 && errno == EPIPE;
        break;
    }
    fd.reset();
    if (brokenPipe) {
        timespec now{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
}

std::vector<std::string> environmentLines(const ProcessEnvironment& environment) {
    std::vector<std::string> lines;
    lines.reserve(environment.size());
    for (const auto& [name, value] : environment) lines.push_back(name + "=" + value);
    return lines;
}

int pollMilliseconds(std::optional<Clock::time_point> until) {
    if (!until) return -1;
    auto left = *until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that the wake-up is never before the instant.
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(milliseconds, 1'000'000'000));
}

// One run: the child, its pipes and the input thread. The destructor makes
// sure that no child outlives the run unwaited, whatever path left it.
class Run {
public:
    explicit Run(const ProcessRequest& request) : request_(request) {}

    ~Run() {
        if (pid_ > 0 && !reaped_) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        stopInput();
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    ProcessResult execute(const std::stop_token& stopToken) {
        const auto start = Clock::now();
        if (request_.timeout) deadline_ = start + *request_.timeout;
        if (!request_.executable.is_absolute()) throw ProcessLaunchError(request_.executable, EINVAL);

        stopEvent_ = makeEvent(request_.executable);
        std::stop_callback onStop(stopToken, [fd = stopEvent_.get()] { signalEvent(fd); });
        if (stopToken.stop_requested()) throw CancellationError();

        spawn();
        loop();
        reap();
        stopInput();
        if (cancelled_) throw CancellationError();
        return std::move(result_);
    }

private:
    void spawn() {
        const auto& executable = request_.executable;
        Pipe input, output, error;
        if (request_.standardInput) input = makePipe(executable);
        output = makePipe(executable);
        if (request_.captureStandardError) error = makePipe(executable);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input.read.open())
            posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
        if (error.write.open())
            posix_spawn_file_actions_adddup2(&actions, error.write.get(), STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (request_.workingDirectory)
            posix_spawn_file_actions_addchdir_np(&actions, request_.workingDirectory->c_str());
        // Descriptors that another thread opened without close-on-exec stay here.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none, all;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Ignored signals would be inherited across exec: the child starts with
        // the default action for every signal.
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes, &all);

        std::string path = executable.string();
        std::vector<char*> argv;
        argv.push_back(path.data());
        std::vector<std::string> arguments = request_.arguments;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> lines = environmentLines(request_.environment);
        std::vector<char*> envp;
        for (auto& line : lines) envp.push_back(line.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        int failure = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failure != 0) throw ProcessLaunchError(executable, failure);
        pid_ = pid;

        // Through syscall(): the C library's header lacks C linkage in C++ here.
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) throw ProcessLaunchError(executable, errno);  // the destructor kills and reaps
        pidfd_ = Fd(pidfd);

        output_ = std::move(output.read);
        setNonBlocking(output_.get());
        if (error.read.open()) {
            error_ = std::move(error.read);
            setNonBlocking(error_.get());
        }
        if (input.write.open()) {
            setNonBlocking(input.write.get());
            inputAbort_ = makeEvent(executable);
            inputThread_ = std::thread(writeInput, std::move(input.write), std::cref(*request_.standardInput),
                                       inputAbort_.get());
        }
        // The child's ends close here (the Pipe objects go out of scope), so
        // that the reads see the end of the output once the child is gone.
    }

    enum class Phase { running, stopping, killed };

    void startStop() {
        if (phase_ != Phase::running) return;
        ::kill(-pid_, request_.stopSignal);
        phase_ = Phase::stopping;
        graceEnd_ = Clock::now() + request_.stopGrace;
    }

    void kill() {
        ::kill(-pid_, SIGKILL);
        phase_ = Phase::killed;
    }

    // Reads what one descriptor has; closes it at its end. Returns whether
    // anything was read.
    bool readFrom(Fd& fd, std::string& into) {
        char buffer[ProcessRequest::readChunkBytes];
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        fd.reset();
        return false;
    }

    void readOutput() {
        if (!readFrom(output_, result_.standardOutput)) return;
        if (result_.standardOutput.size() >= request_.outputLimit) {
            result_.outputTruncated = true;
            output_.reset();
            startStop();
        }
    }

    void loop() {
        for (;;) {
            if (exited_ && !output_.open() && !error_.open()) return;
            // Once the group has had SIGKILL and the child is gone, what is
            // left holding a pipe is not waited for.
            if (exited_ && phase_ == Phase::killed) {
                drain();
                return;
            }

            std::optional<Clock::time_point> wakeAt;
            if (phase_ == Phase::running)
                wakeAt = deadline_;
            else if (phase_ == Phase::stopping)
                wakeAt = graceEnd_;

            pollfd entries[4];
            nfds_t count = 0;
            int outputIndex = -1, errorIndex = -1, childIndex = -1, stopIndex = -1;
            if (output_.open()) {
                outputIndex = static_cast<int>(count);
                entries[count++] = {output_.get(), POLLIN, 0};
            }
            if (error_.open()) {
                errorIndex = static_cast<int>(count);
                entries[count++] = {error_.get(), POLLIN, 0};
            }
            if (!exited_) {
                childIndex = static_cast<int>(count);
                entries[count++] = {pidfd_.get(), POLLIN, 0};
            }
            if (!stopSeen_) {
                stopIndex = static_cast<int>(count);
                entries[count++] = {stopEvent_.get(), POLLIN, 0};
            }

            int ready = ::poll(entries, count, pollMilliseconds(wakeAt));
            if (ready < 0 && errno != EINTR) {
                // Cannot wait any more: end the child rather than leave it.
                kill();
                waitForExit();
                return;
            }
            if (ready > 0) {
                if (outputIndex >= 0 && entries[outputIndex].revents != 0) readOutput();
                if (errorIndex >= 0 && entries[errorIndex].revents != 0) readFrom(error_, result_.standardError);
                if (childIndex >= 0 && entries[childIndex].revents != 0) exited_ = true;
                if (stopIndex >= 0 && entries[stopIndex].revents != 0) {
                    stopSeen_ = true;
                    cancelled_ = true;
                    startStop();
                }
            }

            auto now = Clock::now();
            if (phase_ == Phase::running && deadline_ && now >= *deadline_) {
                result_.timedOut = true;
                startStop();
            } else if (phase_ == Phase::stopping && now >= graceEnd_) {
                kill();
            } else if (phase_ == Phase::stopping && exited_ && !output_.open() && !error_.open()) {
                // The child ended within the grace period and nothing holds its
                // pipes; the rest of its group, if any, goes too.
                kill();
            }
        }
    }

    // Takes what the pipes hold right now, without waiting.
    void drain() {
        while (output_.open() && readFromOutputOnce()) {
        }
        while (error_.open() && readFrom(error_, result_.standardError)) {
        }
        output_.reset();
        error_.reset();
    }

    bool readFromOutputOnce() {
        std::size_t before = result_.standardOutput.size();
        readOutput();
        return output_.open() && result_.standardOutput.size() > before;
    }

    void waitForExit() {
        pollfd entry{pidfd_.get(), POLLIN, 0};
        while (!exited_) {
            if (::poll(&entry, 1, -1) > 0) exited_ = true;
            else if (errno != EINTR) break;
        }
    }

    void reap() {
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        reaped_ = true;
        if (result != pid_) return;
        if (WIFEXITED(status))
            result_.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result_.terminatingSignal = WTERMSIG(status);
    }

    void stopInput() {
        if (!inputThread_.joinable()) return;
        signalEvent(inputAbort_.get());
        inputThread_.join();
    }

    const ProcessRequest& request_;
    ProcessResult result_;
    std::optional<Clock::time_point> deadline_;
    Clock::time_point graceEnd_;
    Phase phase_ = Phase::running;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool reaped_ = false;
    bool stopSeen_ = false;
    bool cancelled_ = false;
    Fd pidfd_;
    Fd output_;
    Fd error_;
    Fd stopEvent_;
    Fd inputAbort_;
    std::thread inputThread_;
};

}  // namespace

ProcessLaunchError::ProcessLaunchError(const std::filesystem::path& executable, int errorNumber)
    : QuillboxError("could not start " + executable.string() + ": " + errorText(errorNumber)),
      errorNumber_(errorNumber) {}

ProcessResult runProcess(const ProcessRequest& request, std::stop_token stopToken) {
    Run run(request);
    return run.execute(stopToken);
}

Task<ProcessResult> runProcessAsync(ProcessRequest request, Executor* executor) {
    std::stop_token token = co_await currentStopToken();
    co_await resumeOn(executor ? *executor : ThreadPool::shared());
    co_return runProcess(request, token);
}

ProcessEnvironment currentEnvironment() {
    ProcessEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view line(*entry);
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return environment;
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> firstExecutableFile(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> findExecutable(std::string_view name, const ProcessEnvironment& environment,
                                                    const std::vector<std::filesystem::path>& laterFolders) {
    std::vector<std::filesystem::path> candidates;
    if (auto path = environment.find("PATH"); path != environment.end()) {
        std::string_view rest = path->second;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            if (!folder.empty()) candidates.push_back(std::filesystem::path(folder) / name);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const std::filesystem::path& folder : laterFolders) candidates.push_back(folder / name);
    return firstExecutableFile(candidates);
}

}  // namespace quillbox
