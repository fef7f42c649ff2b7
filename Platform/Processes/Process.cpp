/*
 * Runs a child program to its end while collecting its output, and finds executables by name.
 * runProcess builds a Run, whose execute() spawns the child, feeds its input from a second thread
 * and sits in one poll loop over the output pipes, the child's pidfd and an eventfd that stands
 * for a stop request. A deadline, the output limit or a stop request starts the stop sequence,
 * tracked in phase_. The child is reaped after the loop, so its process group can still be
 * signalled until then.
 */
#include "Platform/Processes/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "Platform/Processes/SpawnedProcess.hpp"
#include "Platform/Processes/detail/PollTimeout.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/ThreadPool.hpp"

extern char** environ;

namespace quillbox {

namespace {

using Clock = std::chrono::steady_clock;

std::string errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns the message (possibly not in the buffer).
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

FileDescriptor makeEvent(const std::filesystem::path& executable) {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) throw ProcessLaunchError(executable, errno);
    return FileDescriptor(fd);
}

// The counter is not read back anywhere, so an event stays readable once signalled, even if the
// waiting side polls later.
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
void writeInput(FileDescriptor fd, const std::string& input, int abort) {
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
            // The pipe is full: wait until the child reads or the run gives up. No time limit is
            // needed, since stopInput() signals the abort event.
            pollfd entries[2] = {{fd.get(), POLLOUT, 0}, {abort, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 && errno != EINTR) break;
            if (entries[1].revents != 0) break;
            continue;
        }
        // Of the failures that end the writing, EPIPE alone leaves a SIGPIPE pending on this
        // thread to be taken back.
        brokenPipe = written < 0 && errno == EPIPE;
        break;
    }
    fd.reset();
    if (brokenPipe) {
        // A zero timeout takes the pending signal without waiting for one.
        timespec now{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
}

// One run: the child, its pipes and the input thread. Whatever path leaves
// it, the child's handle makes sure that no child outlives the run unwaited.
class Run {
public:
    explicit Run(const ProcessRequest& request) : request_(request) {}

    // Also covers a throw out of execute(): destroying a thread that is still joinable would
    // terminate the program.
    ~Run() { stopInput(); }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    ProcessResult execute(const std::stop_token& stopToken) {
        const auto start = Clock::now();
        // Counted from before the spawn, so the time to start the child is part of the limit.
        if (request_.timeout) deadline_ = start + *request_.timeout;
        if (!request_.executable.is_absolute()) throw ProcessLaunchError(request_.executable, EINVAL);

        stopEvent_ = makeEvent(request_.executable);
        // Registered before the check below, so a stop arriving between the two still signals the
        // event. The callback is removed when execute() is left, while stopEvent_ stays open until
        // the Run is destroyed, so it does not write to a closed descriptor.
        std::stop_callback onStop(stopToken, [fd = stopEvent_.get()] { signalEvent(fd); });
        if (stopToken.stop_requested()) throw CancellationError();

        spawn();
        loop();
        reap();
        stopInput();
        // A cancelled run throws away the output read so far, whereas a timeout or a truncation is
        // reported in the result along with it.
        if (cancelled_) throw CancellationError();
        return std::move(result_);
    }

private:
    void spawn() {
        const auto& executable = request_.executable;
        process_.emplace(SpawnRequest{
            .executable = executable,
            .arguments = request_.arguments,
            .environment = request_.environment,
            .workingDirectory = request_.workingDirectory,
            .standardInput = request_.standardInput ? ProcessStream::pipe() : ProcessStream::nullDevice(),
            .standardOutput = ProcessStream::pipe(),
            .standardError = request_.captureStandardError ? ProcessStream::pipe() : ProcessStream::nullDevice(),
        });
        output_ = process_->takeStandardOutput();
        // drain() reads until nothing is there; on a blocking descriptor it would hang while some
        // other process still holds the pipe's write end.
        setNonBlocking(output_.get());
        if (request_.captureStandardError) {
            error_ = process_->takeStandardError();
            setNonBlocking(error_.get());
        }
        if (request_.standardInput) {
            FileDescriptor input = process_->takeStandardInput();
            setNonBlocking(input.get());
            inputAbort_ = makeEvent(executable);
            // The thread gets a reference to the input string, not a copy, so it has to be joined
            // before the request goes away.
            inputThread_ = std::thread(writeInput, std::move(input), std::cref(*request_.standardInput),
                                       inputAbort_.get());
        }
    }

    // Moves forward only: startStop() leads from running to stopping, kill() to killed, which a
    // failed poll can reach straight from running.
    enum class Phase { running, stopping, killed };

    void startStop() {
        // The first cause sets the grace period and later ones do not extend it. With a grace of
        // 200 ms, a timeout at 10.0 s means SIGKILL at about 10.2 s, even if a stop request comes
        // at 10.1 s.
        if (phase_ != Phase::running) return;
        process_->signalGroup(request_.stopSignal);
        phase_ = Phase::stopping;
        graceEnd_ = Clock::now() + request_.stopGrace;
    }

    void kill() {
        process_->signalGroup(SIGKILL);
        phase_ = Phase::killed;
    }

    // Reads what one descriptor has; closes it at its end. Returns whether
    // anything was read.
    bool readFrom(FileDescriptor& fd, std::string& into) {
        char buffer[ProcessRequest::readChunkBytes];
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        // A count of zero is the end of the stream. Other errors close the descriptor too, or poll
        // could report it again and again.
        fd.reset();
        return false;
    }

    void readOutput() {
        if (!readFrom(output_, result_.standardOutput)) return;
        // The check follows the append, so the result may exceed the limit by part of a chunk:
        // with a limit of 100000, two full reads of 65536 leave 131072 bytes. Standard error has
        // no such limit.
        if (result_.standardOutput.size() >= request_.outputLimit) {
            result_.outputTruncated = true;
            output_.reset();
            startStop();
        }
    }

    void loop() {
        for (;;) {
            // The child's exit alone does not end the loop: output may still be in the pipes, and
            // a descendant that holds one open keeps the run going, up to the deadline if there is
            // one.
            if (exited_ && !output_.open() && !error_.open()) return;
            // Once the group has had SIGKILL and the child is gone, what is
            // left holding a pipe is not waited for.
            if (exited_ && phase_ == Phase::killed) {
                drain();
                return;
            }

            // Stays empty once killed, or while running without a deadline; then only a descriptor
            // can end the wait.
            std::optional<Clock::time_point> wakeAt;
            if (phase_ == Phase::running)
                wakeAt = deadline_;
            else if (phase_ == Phase::stopping)
                wakeAt = graceEnd_;

            pollfd entries[4];
            nfds_t count = 0;
            // Closed descriptors are left out of the array, so positions vary; -1 marks one that
            // is not polled this time.
            int outputIndex = -1, errorIndex = -1, childIndex = -1, stopIndex = -1;
            if (output_.open()) {
                outputIndex = static_cast<int>(count);
                entries[count++] = {output_.get(), POLLIN, 0};
            }
            if (error_.open()) {
                errorIndex = static_cast<int>(count);
                entries[count++] = {error_.get(), POLLIN, 0};
            }
            // A pidfd stays readable after the exit, so polling it again would make the loop spin.
            // The same goes for the stop event below.
            if (!exited_) {
                childIndex = static_cast<int>(count);
                entries[count++] = {process_->pidfd(), POLLIN, 0};
            }
            if (!stopSeen_) {
                stopIndex = static_cast<int>(count);
                entries[count++] = {stopEvent_.get(), POLLIN, 0};
            }

            int ready = ::poll(entries, count, detail::pollTimeout(wakeAt));
            if (ready < 0 && errno != EINTR) {
                // Cannot wait any more: end the child rather than leave it
                // (the reap waits for it).
                kill();
                return;
            }
            if (ready > 0) {
                // Tests for any event, not just POLLIN: a pipe whose writers are gone may report a
                // hang-up alone, and the read is what then closes it.
                if (outputIndex >= 0 && entries[outputIndex].revents != 0) readOutput();
                if (errorIndex >= 0 && entries[errorIndex].revents != 0) readFrom(error_, result_.standardError);
                if (childIndex >= 0 && entries[childIndex].revents != 0) exited_ = true;
                if (stopIndex >= 0 && entries[stopIndex].revents != 0) {
                    stopSeen_ = true;
                    cancelled_ = true;
                    startStop();
                }
            }

            // Checked after every wake-up, not just when poll runs out of time, so a child that
            // writes without pause cannot put off its deadline.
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

    // False when nothing was added or the limit closed the output, which ends the loop in drain().
    bool readFromOutputOnce() {
        std::size_t before = result_.standardOutput.size();
        readOutput();
        return output_.open() && result_.standardOutput.size() > before;
    }

    void reap() {
        // If the status was lost because something else reaped the child, both fields stay absent
        // and status() gives -1.
        const ProcessExit exit = process_->wait().value_or(ProcessExit{});
        result_.exitCode = exit.exitCode;
        result_.terminatingSignal = exit.terminatingSignal;
    }

    void stopInput() {
        // Called by execute() and again by the destructor; after the first join there is nothing
        // left to do.
        if (!inputThread_.joinable()) return;
        // Wakes a writer waiting on a full pipe, which happens when a descendant keeps the read
        // end open without reading.
        signalEvent(inputAbort_.get());
        inputThread_.join();
    }

    const ProcessRequest& request_;
    ProcessResult result_;
    std::optional<Clock::time_point> deadline_;
    Clock::time_point graceEnd_;
    Phase phase_ = Phase::running;
    bool exited_ = false;
    bool stopSeen_ = false;
    bool cancelled_ = false;
    std::optional<SpawnedProcess> process_;
    FileDescriptor output_;
    FileDescriptor error_;
    FileDescriptor stopEvent_;
    FileDescriptor inputAbort_;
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

// The request is taken by value, so it lives in the coroutine's frame while the run refers to it
// on the executor.
Task<ProcessResult> runProcessAsync(ProcessRequest request, Executor* executor) {
    std::stop_token token = co_await currentStopToken();
    co_await resumeOn(executor ? *executor : ThreadPool::shared());
    co_return runProcess(request, token);
}

ProcessEnvironment currentEnvironment() {
    ProcessEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view line(*entry);
        // Splits at the first equals sign: "A=b=c" gives A the value "b=c". Entries without one
        // are skipped, and of two with the same name the first is kept.
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return environment;
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    // The file type is checked as well because access() also grants X_OK for a directory that may
    // be searched.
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
    // With PATH "/usr/bin::/bin" and the name "ls" this becomes /usr/bin/ls, /bin/ls, then the
    // later folders. A relative folder gives a relative path, which runProcess refuses.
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
