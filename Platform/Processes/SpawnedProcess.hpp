#pragma once

// A child process that runs beside us for as long as we keep it: started by
// absolute path with an argument list and an explicit environment, never
// through a shell, in a process group of its own (or a session of its own),
// with each standard stream taken from this process, the null device, a file
// or a pipe to us. The handle waits for it with a time limit, signals it or
// its whole group, and stops it with the stop sequence: the stop signal to
// the group, a grace period, then SIGKILL to the group.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Processes/Process.hpp"

namespace quillbox {

// An owned file descriptor, closed when destroyed. Move-only.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    bool open() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept;

private:
    int fd_ = -1;
};

// Where one standard stream of a child goes.
class ProcessStream {
public:
    enum class Kind { inherited, nullDevice, pipe, file };

    // This process's own stream.
    static ProcessStream inherited() { return ProcessStream(Kind::inherited, {}); }
    static ProcessStream nullDevice() { return ProcessStream(Kind::nullDevice, {}); }
    // A pipe whose other end the handle holds.
    static ProcessStream pipe() { return ProcessStream(Kind::pipe, {}); }
    // Standard input reads the file; an output stream creates or truncates
    // it (mode 0600) and writes to it.
    static ProcessStream file(std::filesystem::path path) { return ProcessStream(Kind::file, std::move(path)); }

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    ProcessStream(Kind kind, std::filesystem::path path) : kind_(kind), path_(std::move(path)) {}

    Kind kind_;
    std::filesystem::path path_;
};

struct SpawnRequest {
    // Absolute path of the program; it is run as it is, PATH is not searched.
    std::filesystem::path executable = {};
    // The arguments after the program's own name (argv[0] is the executable's
    // path). Empty strings are passed as arguments of their own.
    std::vector<std::string> arguments = {};
    // A child sees exactly these variables.
    ProcessEnvironment environment = {};
    // The child's working directory; absent: this process's.
    std::optional<std::filesystem::path> workingDirectory = std::nullopt;
    ProcessStream standardInput = ProcessStream::nullDevice();
    ProcessStream standardOutput = ProcessStream::nullDevice();
    ProcessStream standardError = ProcessStream::nullDevice();
    // The child leads a session of its own, which is also a process group of
    // its own; false: only the process group. Signals sent to our group or
    // session then never reach it.
    bool newSession = false;
};

// How a child ended.
struct ProcessExit {
    // The exit status when the child exited, absent when a signal ended it.
    std::optional<int> exitCode = std::nullopt;
    // The signal that ended the child, absent when it exited.
    std::optional<int> terminatingSignal = std::nullopt;

    // From the status as waitpid() reports it.
    static ProcessExit fromWaitStatus(int status);
    // True when the child exited with status 0.
    bool succeeded() const { return exitCode == 0; }
    bool operator==(const ProcessExit&) const = default;
};

// The handle of one running child. The child starts with an empty signal
// mask, the default action for every signal and no descriptor of ours but
// its three standard streams. Destroying the handle while the child runs
// sends SIGKILL to its group and waits for it, so that nothing it started is
// left behind unwaited; release() lets the child go on instead. One thread at
// a time may use a handle. Move-only.
class SpawnedProcess {
public:
    using Duration = std::chrono::steady_clock::duration;

    // Starts the program. Throws ProcessLaunchError when it cannot be started
    // (not found, not executable, a missing working directory or stream file,
    // no resources, or a path that is not absolute).
    explicit SpawnedProcess(const SpawnRequest& request);
    SpawnedProcess(SpawnedProcess&& other) noexcept;
    SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;
    ~SpawnedProcess();

    // -1 once released or moved from.
    pid_t pid() const noexcept { return pid_; }
    // Readable once the child has ended: for poll() beside other descriptors.
    int pidfd() const noexcept { return pidfd_.get(); }

    // Our ends of the streams given as pipes (-1 for the others, and once
    // closed or taken). Standard input is written, the outputs are read.
    int standardInput() const noexcept { return input_.get(); }
    int standardOutput() const noexcept { return output_.get(); }
    int standardError() const noexcept { return error_.get(); }
    FileDescriptor takeStandardInput() noexcept { return std::move(input_); }
    FileDescriptor takeStandardOutput() noexcept { return std::move(output_); }
    FileDescriptor takeStandardError() noexcept { return std::move(error_); }
    // The child then sees the end of its input.
    void closeStandardInput() noexcept { input_.reset(); }

    // The signal to the child alone, or to every process of its group. Both
    // do nothing once the child has been waited for.
    void signal(int number) const noexcept;
    void signalGroup(int number) const noexcept;

    // How the child ended, waiting up to the timeout (absent: as long as it
    // takes); none when the time ran out first. Once it has ended the answer
    // stays the same.
    std::optional<ProcessExit> wait(std::optional<Duration> timeout = std::nullopt);
    // The same without waiting.
    std::optional<ProcessExit> exitStatus() { return wait(Duration::zero()); }

    // The stop sequence: `stopSignal` to the group, up to `grace` for the
    // child to end, then SIGKILL to the group, which also ends whatever the
    // child left running in it; waits for the child and says how it ended.
    ProcessExit stop(Duration grace, int stopSignal = SIGTERM);

    // Lets the child run on without this handle, which no longer waits for
    // or stops it; gives its process id.
    pid_t release() noexcept;

private:
    bool reaped() const noexcept { return exit_.has_value(); }
    // Waits for the end and reaps the child.
    void waitForEnd() noexcept;
    // What destruction does: SIGKILL to the group of a child still running,
    // then the wait.
    void end() noexcept;

    pid_t pid_ = -1;
    FileDescriptor pidfd_;
    FileDescriptor input_;
    FileDescriptor output_;
    FileDescriptor error_;
    std::optional<ProcessExit> exit_;
};

}  // namespace quillbox
