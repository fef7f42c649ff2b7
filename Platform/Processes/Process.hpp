#pragma once

// Child processes: a program run by absolute path with an argument list and an
// explicit environment, never through a shell. The child gets its own process
// group, its standard input from a byte string (or the null device), its
// standard output captured up to a byte limit and its standard error captured
// or sent to the null device. A deadline bounds the whole run, reads included;
// when it passes, when the output limit is reached or when the caller stops
// the run, the child's group gets the stop sequence: the stop signal, a grace
// period, then SIGKILL.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <signal.h>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// The environment of a child: variable name to value. A child sees exactly
// these variables.
using ProcessEnvironment = std::map<std::string, std::string>;

struct ProcessRequest {
    // Absolute path of the program; it is run as it is, PATH is not searched.
    std::filesystem::path executable;
    // The arguments after the program's own name (argv[0] is the executable's
    // path). Empty strings are passed as arguments of their own.
    std::vector<std::string> arguments;
    ProcessEnvironment environment;
    // The child's working directory; absent: this process's.
    std::optional<std::filesystem::path> workingDirectory;
    // Written to the child's standard input from a thread of its own, then
    // closed, so the child sees the end of its input. Absent: the null device.
    std::optional<std::string> standardInput;
    // Standard output is kept until it holds this many bytes or more; the run
    // then stops the child and marks the output truncated. Output is read in
    // chunks of `readChunkBytes`, and the chunk that reaches the limit is kept
    // whole.
    std::size_t outputLimit = std::numeric_limits<std::size_t>::max();
    // False: standard error goes to the null device.
    bool captureStandardError = false;
    // Bounds the whole run from its start: spawning, writing, reading and
    // waiting. Absent: no limit.
    std::optional<std::chrono::steady_clock::duration> timeout;
    // The first signal of the stop sequence and the time the group has to end
    // before it gets SIGKILL.
    int stopSignal = SIGTERM;
    std::chrono::steady_clock::duration stopGrace = std::chrono::milliseconds(200);

    static constexpr std::size_t readChunkBytes = 65536;
};

struct ProcessResult {
    // The exit status when the child exited, absent when a signal ended it.
    std::optional<int> exitCode;
    // The signal that ended the child, absent when it exited.
    std::optional<int> terminatingSignal;
    std::string standardOutput;
    // Empty unless the request captured it.
    std::string standardError;
    // The output limit was reached and the child was stopped.
    bool outputTruncated = false;
    // The deadline passed and the child was stopped.
    bool timedOut = false;

    // True when the child exited with status 0.
    bool succeeded() const { return exitCode == 0; }
    // The exit code, or the number of the signal that ended the child.
    int status() const { return exitCode ? *exitCode : terminatingSignal.value_or(-1); }
};

// The program could not be started (not found, not executable, no resources).
// what() names the program and the system's reason.
class ProcessLaunchError : public QuillboxError {
public:
    ProcessLaunchError(const std::filesystem::path& executable, int errorNumber);
    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

// Runs the program to its end and reports how it ended. Blocks the calling
// thread: call it from blocking work (a pool thread), not from the main
// thread. A stop requested through `stopToken` stops the child (the stop
// sequence), waits for it and throws CancellationError; a stop requested
// before the start throws without starting anything. Throws ProcessLaunchError
// when the program cannot be started. The child has always been waited for
// when this returns or throws.
ProcessResult runProcess(const ProcessRequest& request, std::stop_token stopToken = {});

// runProcess on the executor (by default the shared thread pool), with the
// awaiting task's stop token; the awaiting task goes on where it was.
Task<ProcessResult> runProcessAsync(ProcessRequest request, Executor* executor = nullptr);

// This process's environment as it is now.
ProcessEnvironment currentEnvironment();

// Whether the path names a regular file (symbolic links followed) that this
// process may execute.
bool isExecutableFile(const std::filesystem::path& path);

// The first of the paths that names an executable file, in order.
std::optional<std::filesystem::path> firstExecutableFile(const std::vector<std::filesystem::path>& candidates);

// The first executable file called `name` in the folders of the environment's
// PATH, in order (empty parts are skipped), then in `laterFolders`.
std::optional<std::filesystem::path> findExecutable(std::string_view name, const ProcessEnvironment& environment,
                                                    const std::vector<std::filesystem::path>& laterFolders = {});

}  // namespace quillbox
