#pragma once

// A program as a terminal runs it, for tests and benchmarks of the terminal
// working directory: the leader of a session whose controlling terminal is a
// new pseudo-terminal, in the foreground, in a folder of the test's choice,
// as a child of this process (which stands in for the terminal).

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxApp/Dictation/TerminalWorkingDirectory.hpp"

namespace quillbox::test {

class TerminalProgram {
public:
    TerminalProgram(const std::filesystem::path& folder, const std::vector<std::string>& command) {
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        const std::string where = folder.string();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::tcsetpgrp(slave, ::getpid());
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            if (::chdir(where.c_str()) != 0) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(slave);
        // The program is ready once it has its own terminal and its folder.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const auto entries = ProcfsProcessTable().processes();
            const auto self = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.pid == pid_; });
            std::error_code error;
            if (self != entries.end() && self->isForeground && self->hasTTY &&
                std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/cwd", error) == folder)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw std::runtime_error("the program did not start in its terminal");
    }
    ~TerminalProgram() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(master_);
    }
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    pid_t pid() const { return pid_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

}  // namespace quillbox::test
