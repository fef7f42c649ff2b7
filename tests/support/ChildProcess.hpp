#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillbox::test {

// A real child process for integration tests: spawned without a shell, with
// extra environment variables, a pipe to its standard input and from its
// standard output, and standard error written to a file. Killed and reaped
// when destroyed if it is still running. Every wait has a generous deadline so
// that a fault fails the test instead of hanging it.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;  // program path first
        std::map<std::string, std::string> environment;  // added to (or replacing) ours
        std::optional<std::filesystem::path> standardError;  // default: inherited
    };

    explicit ChildProcess(const Options& options) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        if (options.standardError)
            posix_spawn_file_actions_addopen(&actions, 2, options.standardError->c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);

        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=');
            if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : options.environment) variables[name] = value;
        std::vector<std::string> environmentText;
        for (const auto& [name, value] : variables) environmentText.push_back(name + "=" + value);

        std::vector<char*> argv, envp;
        for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const auto& text : environmentText) envp.push_back(const_cast<char*>(text.c_str()));
        envp.push_back(nullptr);

        int result = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        if (result != 0) {
            pid_ = -1;
            throw std::runtime_error("posix_spawn " + options.arguments[0] + " failed");
        }
    }

    ~ChildProcess() {
        closeInput();
        if (output_ >= 0) ::close(output_);
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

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
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    void signal(int number) const { ::kill(pid_, number); }

    // The wait status (as waitpid gives it) once the child has ended.
    std::optional<int> wait(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        if (!status_) status_ = waitForChild(pid_, deadline);
        return status_;
    }

    // Waits for any child of this process, reaped ones included when this
    // process is their subreaper.
    static std::optional<int> waitForChild(pid_t pid, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            pid_t result = ::waitpid(pid, &status, WNOHANG);
            if (result == pid) return status;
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
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

}  // namespace quillbox::test
