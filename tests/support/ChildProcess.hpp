#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Processes/SpawnedProcess.hpp"

namespace quillbox::test {

// A real child process for integration tests, on the process layer's spawn:
// no shell, its own process group, this process's environment with extra
// variables, a pipe to its standard input and from its standard output, and
// standard error written to a file. Killed (with its group) and waited for
// when destroyed if it is still running. Every wait has a generous deadline
// so that a fault fails the test instead of hanging it.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;  // program path first
        std::map<std::string, std::string> environment;  // added to (or replacing) ours
        std::optional<std::filesystem::path> standardError;  // default: inherited
    };

    explicit ChildProcess(const Options& options) : process_(request(options)) {}

    pid_t pid() const { return process_.pid(); }

    // One line of standard output without its newline; nullopt at the end of
    // the output or when the deadline passes.
    std::optional<std::string> readLine(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd entry{process_.standardOutput(), POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            ssize_t count = ::read(process_.standardOutput(), chunk, sizeof chunk);
            if (count <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Writes a line (a newline is added) to the child's standard input.
    bool writeLine(const std::string& line) {
        const std::string whole = line + "\n";
        std::size_t written = 0;
        while (written < whole.size()) {
            ssize_t count = ::write(process_.standardInput(), whole.data() + written, whole.size() - written);
            if (count <= 0) return false;
            written += static_cast<std::size_t>(count);
        }
        return true;
    }

    void closeInput() { process_.closeStandardInput(); }

    void signal(int number) const { process_.signal(number); }

    // How the child ended, once it has.
    std::optional<ProcessExit> wait(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        return process_.wait(deadline);
    }

    // Waits for any child of this process, reaped ones included when this
    // process is their subreaper.
    static std::optional<ProcessExit> waitForChild(pid_t pid, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            pid_t result = ::waitpid(pid, &status, WNOHANG);
            if (result == pid) return ProcessExit::fromWaitStatus(status);
            if (result < 0) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Makes this process the reaper of its orphaned descendants, so that a
    // grandchild whose parent died can be waited for.
    static void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    // Waits until the process runs `executable` and sleeps (blocked in a
    // wait); false when the deadline passes first.
    static bool waitUntilBlocked(pid_t pid, const std::filesystem::path& executable,
                                 std::chrono::seconds deadline = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
        while (std::chrono::steady_clock::now() < until) {
            std::error_code error;
            auto exe = std::filesystem::read_symlink(proc / "exe", error);
            if (!error && std::filesystem::equivalent(exe, executable, error) && !error &&
                processState(pid) == 'S')
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Whether the process is gone or a zombie waiting to be reaped.
    static bool hasEnded(pid_t pid) {
        char state = processState(pid);
        return state == 0 || state == 'Z' || state == 'X';
    }

    // The state letter of /proc/<pid>/stat; 0 when the process is gone (also
    // when it goes while the file is read, which fails with ESRCH).
    static char processState(pid_t pid) {
        int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        char buffer[1024];
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (count <= 0) return 0;
        std::string text(buffer, static_cast<std::size_t>(count));
        auto close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) return 0;
        return text[close + 2];
    }

    // Waits until hasEnded(); false when the deadline passes first.
    static bool endsWithin(pid_t pid, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            if (hasEnded(pid)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    static SpawnRequest request(const Options& options) {
        ProcessEnvironment environment = currentEnvironment();
        for (const auto& [name, value] : options.environment) environment[name] = value;
        return SpawnRequest{
            .executable = options.arguments.at(0),
            .arguments = std::vector<std::string>(options.arguments.begin() + 1, options.arguments.end()),
            .environment = std::move(environment),
            .workingDirectory = std::nullopt,
            .standardInput = ProcessStream::pipe(),
            .standardOutput = ProcessStream::pipe(),
            .standardError = options.standardError ? ProcessStream::file(*options.standardError)
                                                   : ProcessStream::inherited(),
        };
    }

    SpawnedProcess process_;
    std::string buffered_;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

}  // namespace quillbox::test
