/*
 * Runs real child processes through runProcess and runProcessAsync and checks what depends on
 * several threads at once. The calls happen on std::async threads or on the shared thread pool,
 * while the test thread asks for the stop. Where a running child must be stopped, its script first
 * writes its process id to a file in a temporary directory. The test waits for that file before
 * the stop, so the request meets a child that has really started, and later looks the id up to see
 * that the process ended.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "Platform/Processes/Process.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/ChildProcess.hpp"
#include "support/Scripts.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::readText;
using test::TempDir;
using test::writeScript;

bool waitForFile(const std::filesystem::path& path) {
    // 6000 attempts with 5 ms of sleep between them give the child at least 30 seconds before the
    // wait counts as failed.
    for (int attempt = 0; attempt < 6000; ++attempt) {
        // The shell creates the file when it opens the redirection, before echo writes to it. An
        // existing but empty file is therefore not ready yet, and std::stoi would throw on its
        // text.
        if (std::filesystem::exists(path) && !readText(path).empty()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Input and output far larger than a pipe's buffer move at once: the input is
// written from its own thread while the output is read.
TEST(ProcessThreadsTest, LargeInputEchoedWithoutDeadlock) {
    std::string input;
    // At least 6 MiB of numbered lines, so a piece lost, repeated or out of order would change the
    // text.
    for (int line = 0; input.size() < (6u << 20); ++line) input += "line " + std::to_string(line) + "\n";
    ProcessRequest request;
    request.executable = "/bin/cat";
    request.standardInput = input;
    request.captureStandardError = true;
    ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput.size(), input.size());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(result.standardOutput == input);
}

TEST(ProcessThreadsTest, StopRequestStopsTheChildAndThrowsCancellation) {
    TempDir dir;
    ProcessRequest request;
    // exec replaces the shell without changing its process id, so the id written by echo is also
    // that of the sleep.
    request.executable = writeScript(dir / "child", "echo $$ > \"$PIDS\"\nexec /bin/sleep 60\n");
    request.environment = {{"PIDS", (dir / "pids").string()}};
    request.standardInput = std::string(1 << 20, 'x');  // an input thread that never finishes writing

    std::stop_source stop;
    // The lambda reads request and stop by reference. Both are declared before the future, whose
    // destructor waits for the thread, so they outlive the run even when an assertion leaves the
    // test early.
    auto running = std::async(std::launch::async, [&] { return runProcess(request, stop.get_token()); });
    ASSERT_TRUE(waitForFile(dir / "pids"));
    pid_t child = std::stoi(readText(dir / "pids"));
    stop.request_stop();
    EXPECT_THROW(running.get(), CancellationError);
    // The child was waited for before the throw: it is gone, not a zombie.
    EXPECT_EQ(test::ChildProcess::processState(child), 0);
}

TEST(ProcessThreadsTest, StopRequestedBeforeTheStartStartsNothing) {
    TempDir dir;
    ProcessRequest request;
    request.executable = writeScript(dir / "child", "touch \"$MARK\"\n");
    request.environment = {{"MARK", (dir / "mark").string()}};
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(runProcess(request, stop.get_token()), CancellationError);
    // The mark would exist if the script had run at all.
    EXPECT_FALSE(std::filesystem::exists(dir / "mark"));
}

TEST(ProcessThreadsTest, AsyncRunGivesTheResult) {
    ProcessRequest request;
    request.executable = "/bin/echo";
    request.arguments = {"from the pool"};
    ProcessResult result = blockingWait(runProcessAsync(request));
    EXPECT_EQ(result.standardOutput, "from the pool\n");
}

TEST(ProcessThreadsTest, AsyncRunStopsWithItsTask) {
    TempDir dir;
    ProcessRequest request;
    request.executable = writeScript(dir / "child", "echo $$ > \"$PIDS\"\nexec /bin/sleep 60\n");
    request.environment = {{"PIDS", (dir / "pids").string()}};

    auto outcome = std::make_shared<std::promise<std::string>>();
    // The lambda captures nothing and takes its arguments by value, so the coroutine frame owns
    // the request and a share of the promise. A failed assertion can then leave the test while the
    // task still runs.
    auto body = [](ProcessRequest request, std::shared_ptr<std::promise<std::string>> outcome) -> Task<> {
        try {
            co_await runProcessAsync(std::move(request));
            outcome->set_value("finished");
        } catch (const CancellationError&) {
            outcome->set_value("cancelled");
        }
    };
    auto future = outcome->get_future();
    TaskHandle handle = spawn(ThreadPool::shared(), body(request, outcome));
    ASSERT_TRUE(waitForFile(dir / "pids"));
    pid_t child = std::stoi(readText(dir / "pids"));
    handle.requestStop();
    // A bounded wait turns a cancellation that never arrives into a failure instead of a hang.
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(future.get(), "cancelled");
    EXPECT_TRUE(test::ChildProcess::endsWithin(child, 10s));
}

TEST(ProcessThreadsTest, RunsSideBySide) {
    TempDir dir;
    auto script = writeScript(dir / "child", "read word\necho \"$word-$1\"\n");
    std::vector<std::future<ProcessResult>> runs;
    for (int index = 0; index < 8; ++index) {
        // index is copied because the loop goes on changing it while the thread runs; script stays
        // the same and may be shared.
        runs.push_back(std::async(std::launch::async, [&, index] {
            ProcessRequest request;
            request.executable = script;
            request.arguments = {std::to_string(index)};
            // Run 3 reads "w3" from its input and has "3" as its argument, so it must print
            // "w3-3". Input or output that reached another run would break the pair.
            request.standardInput = "w" + std::to_string(index) + "\n";
            return runProcess(request);
        }));
    }
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(runs[index].get().standardOutput,
                  "w" + std::to_string(index) + "-" + std::to_string(index) + "\n");
}

}  // namespace
}  // namespace quillbox
