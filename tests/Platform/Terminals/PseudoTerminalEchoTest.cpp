// The echo of real pseudo-terminals, each with a program as a terminal runs
// it below this process, which stands in for the terminal emulator.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Terminals/Linux/PseudoTerminalEcho.hpp"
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
