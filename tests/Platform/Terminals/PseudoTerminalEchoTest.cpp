// The echo of real pseudo-terminals, each with a program as a terminal runs
// it below this process, which stands in for the terminal emulator.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Processes/Process.hpp"
#include "Platform/Terminals/Linux/PseudoTerminalEcho.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TerminalProgram.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using State = TerminalEchoReading::State;
using test::TerminalProgram;

// Reads until the state is `wanted` (a program sets its modes soon after it
// starts); the last reading.
TerminalEchoReading readUntil(State wanted) {
    PseudoTerminalEcho echo;
    TerminalEchoReading reading = echo.read(static_cast<std::int32_t>(::getpid()));
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         reading.state != wanted && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
        reading = echo.read(static_cast<std::int32_t>(::getpid()));
    return reading;
}

// Runs `script` under sh on a terminal of its own, once the file it writes
// when its modes are set exists.
std::unique_ptr<TerminalProgram> settled(const test::TempDir& folder, const std::string& script) {
    const auto done = folder.path() / "settled";
    std::filesystem::remove(done);
    auto program = std::make_unique<TerminalProgram>(
        folder.path(), std::vector<std::string>{"/bin/sh", "-c", script + "; : > settled; exec sleep 120"});
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !std::filesystem::exists(done) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(done)) << script;
    return program;
}

TEST(PseudoTerminalEcho, APasswordPromptReadsItsLineInSecret) {
    test::TempDir folder;
    TerminalProgram prompt(folder.path(), {"/bin/bash", "-c", "read -s -p 'Password: ' pw"});
    EXPECT_EQ(readUntil(State::hidden), (TerminalEchoReading{State::hidden, {}}));
}

// What does not count: a program that echoes, and one that reads key by
// key with echo off (a line editor, a full-screen program).
TEST(PseudoTerminalEcho, EchoOrKeyByKeyReadingIsNoPrompt) {
    for (const char* script : {":", "stty raw -echo", "stty -echo -icanon"}) {
        test::TempDir folder;
        const auto program = settled(folder, script);
        EXPECT_EQ(PseudoTerminalEcho().read(static_cast<std::int32_t>(::getpid())),
                  (TerminalEchoReading{State::shown, {}}))
            << script;
    }
}

// Of several terminals (tabs of one window), one at a prompt makes the
// window's answer.
TEST(PseudoTerminalEcho, OneTabAtAPromptIsEnough) {
    test::TempDir first, second;
    const auto shell = settled(first, ":");
    TerminalProgram prompt(second.path(), {"/bin/bash", "-c", "read -s -p 'Password: ' pw"});
    EXPECT_EQ(readUntil(State::hidden).state, State::hidden);
}

// A multiplexer's client on the terminal, its server (tmux or screen, with
// sockets in a folder of the test's own) running the windows; the server is
// ended with the fixture.
class Multiplexed {
public:
    // tmux with `commands` (new-session ... [\; new-window ...]).
    static std::unique_ptr<Multiplexed> tmux(const std::vector<std::string>& commands) {
        auto made = std::unique_ptr<Multiplexed>(new Multiplexed);
        made->quit_ = {"/usr/bin/tmux", "-L", "echo-test", "kill-server"};
        std::vector<std::string> command{"/usr/bin/env", "TMUX_TMPDIR=" + made->folder_.path().string(),
                                         "/usr/bin/tmux", "-f", "/dev/null", "-L", "echo-test"};
        command.insert(command.end(), commands.begin(), commands.end());
        made->client_ = std::make_unique<TerminalProgram>(made->folder_.path(), command);
        return made;
    }
    // screen with the windows of `screenrc` lines; with `detached`, a
    // detached session running it beside.
    static std::unique_ptr<Multiplexed> screen(const std::string& screenrc, const std::string& detached = {}) {
        auto made = std::unique_ptr<Multiplexed>(new Multiplexed);
        std::filesystem::create_directory(made->folder_ / "screens");
        std::filesystem::permissions(made->folder_ / "screens", std::filesystem::perms::owner_all);
        std::ofstream(made->folder_ / "screenrc") << screenrc;
        made->quit_ = {"/usr/bin/screen", "-S", "echo-test", "-X", "quit"};
        if (!detached.empty()) {
            made->detachedQuit_ = {"/usr/bin/screen", "-S", "echo-detached", "-X", "quit"};
            made->run({"/usr/bin/screen", "-dmS", "echo-detached", "-c", "/dev/null", "bash", "-c", detached});
        }
        made->client_ = std::make_unique<TerminalProgram>(
            made->folder_.path(),
            std::vector<std::string>{"/usr/bin/env", "SCREENDIR=" + (made->folder_ / "screens").string(),
                                     "/usr/bin/screen", "-S", "echo-test", "-c",
                                     (made->folder_ / "screenrc").string()});
        return made;
    }
    ~Multiplexed() {
        client_.reset();
        run(quit_);
        if (!detachedQuit_.empty()) run(detachedQuit_);
    }

    // The detached session's server read as a terminal, once it is at the
    // state of its prompt (hidden) or 20 s passed.
    State detachedAtPrompt() const {
        const std::string name = "echo-detached";
        State state = State::unknown;
        for (const auto until = std::chrono::steady_clock::now() + 20s;
             state != State::hidden && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder_ / "screens")) {
                const std::string socket = entry.path().filename().string();
                if (socket.ends_with("." + name))
                    state = PseudoTerminalEcho().read(std::stoi(socket.substr(0, socket.find('.')))).state;
            }
        }
        return state;
    }

private:
    Multiplexed() = default;
    void run(const std::vector<std::string>& command) const {
        ProcessRequest request;
        request.executable = command.front();
        request.arguments.assign(command.begin() + 1, command.end());
        request.environment = {{"TMUX_TMPDIR", folder_.path().string()},
                               {"SCREENDIR", (folder_ / "screens").string()}, {"PATH", "/usr/bin:/bin"}};
        request.timeout = std::chrono::seconds(10);
        runProcess(request);
    }

    test::TempDir folder_;
    std::vector<std::string> quit_, detachedQuit_;
    std::unique_ptr<TerminalProgram> client_;
};

// The terminal shows a multiplexer's client, whose own terminal never reads
// a line: what counts is the window behind it. For tmux, the pane the
// client shows, as its server says; a prompt in a window it does not show
// does not count.
TEST(PseudoTerminalEcho, ThroughTmuxThePaneTheClientShowsCounts) {
    if (!std::filesystem::exists("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
    const std::string prompt = "bash -c 'read -s -p Password: pw'", shell = "sleep 120";
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        State shown;
    };
    const Case cases[] = {
        {"a prompt in the only pane", {"new-session", prompt}, State::hidden},
        {"a prompt in the window shown", {"new-session", shell, ";", "new-window", prompt}, State::hidden},
        {"a prompt in a window not shown", {"new-session", prompt, ";", "new-window", shell}, State::shown},
    };
    for (const Case& c : cases) {
        const auto session = Multiplexed::tmux(c.commands);
        // The prompt is up once the tmux server, read as a terminal with
        // every pane a tab, is at a prompt.
        const auto server = [] {
            std::int32_t found = 0;
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                const std::string name = entry.path().filename().string();
                if (name.find_first_not_of("0123456789") == std::string::npos &&
                    test::readText(entry.path() / "comm") == "tmux: server\n")
                    found = std::stoi(name);
            }
            return found;
        };
        TerminalEchoReading behind;
        for (const auto until = std::chrono::steady_clock::now() + 20s;
             behind.state != State::hidden && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms))
            behind = PseudoTerminalEcho().read(server());
        ASSERT_EQ(behind.state, State::hidden) << c.name;
        EXPECT_EQ(readUntil(c.shown).state, c.shown) << c.name;
    }
}

// For screen any window of the attached session counts, as a tab does; a
// detached session's prompt does not.
TEST(PseudoTerminalEcho, ThroughScreenAnyWindowOfTheAttachedSessionCounts) {
    if (!std::filesystem::exists("/usr/bin/screen")) GTEST_SKIP() << "screen is not installed";
    const auto shown = Multiplexed::screen("screen -t shell sleep 120\n", "bash -c 'read -s -p Password: pw'");
    EXPECT_EQ(readUntil(State::shown).state, State::shown);
    EXPECT_EQ(shown->detachedAtPrompt(), State::hidden) << "the detached session is at its prompt";
    EXPECT_EQ(readUntil(State::shown).state, State::shown);

    const auto hidden = Multiplexed::screen("screen -t prompt bash -c 'read -s -p Password: pw'\n"
                                            "screen -t shell sleep 120\n");
    EXPECT_EQ(readUntil(State::hidden).state, State::hidden);
}

TEST(PseudoTerminalEcho, WithoutATerminalBelowItTheAnswerIsUnknownAndSaysWhy) {
    const auto self = static_cast<std::int32_t>(::getpid());
    const TerminalEchoReading none = PseudoTerminalEcho().read(self);
    EXPECT_EQ(none.state, State::unknown);
    EXPECT_EQ(none.problem, "no program with a terminal runs below process " + std::to_string(self));

    const TerminalEchoReading gone = PseudoTerminalEcho().read(0x3fffffff);
    EXPECT_EQ(gone.state, State::unknown);
    EXPECT_EQ(gone.problem, "the children of process 1073741823 cannot be read");
}

}  // namespace
}  // namespace quillbox
