// The instance lock between real processes: a start while the running
// Quillbox quits waits for it and goes on as the instance.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Support/Files/Files.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

class SingleInstanceTest : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> child(const std::vector<std::string>& arguments, const std::string& errors) const {
        std::vector<std::string> command{QB_SINGLE_INSTANCE_CHILD};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProcess>(
            ChildProcess::Options{command, {{"XDG_RUNTIME_DIR", runtime.path().string()}}, runtime / errors});
    }
    std::optional<int> holder() const { return FileLock::holderProcess(runtime / "quillbox" / "instance.lock"); }

    // A start beside the running one that ends with status 1; what it said.
    std::string refusedStart(const std::string& errors) const {
        auto start = child({"start"}, errors);
        EXPECT_EQ(start->readLine(), "beside");
        EXPECT_EQ(start->readLine(), "status 1");
        return test::readText(runtime / errors);
    }

    static constexpr const char* stillQuitting =
        "Quillbox is already running\n"
        "quillbox: the running Quillbox is quitting and did not end within 5 s\n";

    test::TempDir runtime;
};

}  // namespace

// The running one quits for a while (a take being finished, the clipboard
// handed over) and ends once the start has found it: the start goes on as
// the instance, and says nothing of one already running.
TEST_F(SingleInstanceTest, AStartDuringAQuitWaitsForItAndGoesOn) {
    auto running = child({"hold"}, "running.err");
    ASSERT_EQ(running->readLine(), "held");
    ASSERT_EQ(running->readLine(), "quitting");
    auto start = child({"start"}, "start.err");
    ASSERT_EQ(start->readLine(), "beside");
    running->closeInput();  // the quit ends, while the start waits or before
    EXPECT_EQ(start->readLine(), "took over");
    EXPECT_EQ(holder(), start->pid());
    EXPECT_EQ(test::readText(runtime / "start.err"), "");
}

// One that is still quitting when the wait is over: the start says so and
// ends with status 1, and the running one keeps its lock.
TEST_F(SingleInstanceTest, AQuitLongerThanTheWaitEndsTheStartWithAWord) {
    auto running = child({"hold"}, "running.err");
    ASSERT_EQ(running->readLine(), "held");
    ASSERT_EQ(running->readLine(), "quitting");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(refusedStart("start.err"), stillQuitting);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, 5s) << "it waited";
    EXPECT_LT(waited, 10s) << "once";
    EXPECT_EQ(holder(), running->pid());
}

// A quit signal marks the instance as quitting at once, before its main loop
// has read it: a start that comes within that moment waits as well. Without
// a signal, the running one is not waited for.
TEST_F(SingleInstanceTest, AQuitSignalMarksTheInstanceAtOnce) {
    auto running = child({"signalled"}, "running.err");
    ASSERT_EQ(running->readLine(), "held");
    EXPECT_EQ(refusedStart("beside.err"),
              "Quillbox is already running\n"
              "quillbox: the running Quillbox did not bring its settings window forward\n");

    running->signal(SIGTERM);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (FileLock::holderProcess(runtime / "quillbox" / "quitting.lock") != running->pid() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(FileLock::holderProcess(runtime / "quillbox" / "quitting.lock"), running->pid());
    EXPECT_EQ(refusedStart("start.err"), stillQuitting);
}

}  // namespace quillbox
