/*
 * Runs real child processes, mostly small shell scripts written to a temporary folder, and checks
 * what runProcess reports about them. A test fills a ProcessRequest, runs it to its end and reads
 * the ProcessResult: exit code or signal, captured streams, and whether a deadline or output limit
 * cut the run short. Several scripts write process ids or their environment to files, so that
 * effects outside the result can be checked too. The last tests cover the helpers that find
 * executables and read the environment.
 */
#include "Platform/Processes/Process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/Scripts.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::readText;
using test::TempDir;
using test::writeScript;

// The argument list as a child received it: one line per argument, each
// between brackets so that empty ones show.
constexpr const char* kPrintArguments = "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done\n";

TEST(ProcessTest, PassesArgumentsEnvironmentAndWorkingDirectoryExactly) {
    TempDir dir;
    auto script = writeScript(dir / "child",
                              std::string(kPrintArguments) +
                                  "printf 'zero=%s\\n' \"$0\"\n"
                                  "printf 'pwd=%s\\n' \"$(/bin/pwd)\"\n"
                                  "/usr/bin/env | /usr/bin/sort > \"$OUT\"\n");
    std::filesystem::create_directory(dir / "work");

    ProcessRequest request;
    request.executable = script;
    // A shell anywhere between parent and child would split "two words", expand $HOME and the
    // star, and drop the empty ones. The brackets in the output show that each arrives unchanged.
    request.arguments = {"-p", "", "two words", "$HOME", "*", ""};
    // PATH has to be given because the request's environment replaces the test's own instead of
    // adding to it.
    request.environment = {{"OUT", (dir / "env").string()}, {"ONLY", "this"}, {"PATH", "/usr/bin:/bin"}};
    request.workingDirectory = dir / "work";
    ProcessResult result = runProcess(request);

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "[-p]\n[]\n[two words]\n[$HOME]\n[*]\n[]\nzero=" + script.string() +
                                         "\npwd=" + (dir / "work").string() + "\n");
    // The shell adds PWD of its own; nothing of the test's environment leaks in.
    std::string environment = readText(dir / "env");
    EXPECT_NE(environment.find("ONLY=this\n"), std::string::npos);
    EXPECT_NE(environment.find("OUT="), std::string::npos);
    EXPECT_EQ(environment.find("HOME="), std::string::npos);
    EXPECT_EQ(environment.find("QB_TEST_SOURCE_DIR="), std::string::npos);
}

// Exactly one of exit code and signal is set in each case. In the last one the shell signals
// itself and dies before it reaches the sleep.
TEST(ProcessTest, ReportsExitCodesAndSignals) {
    TempDir dir;
    struct Case {
        std::string body;
        std::optional<int> exitCode;
        std::optional<int> signal;
    } cases[] = {
        {"exit 0\n", 0, std::nullopt},
        {"exit 3\n", 3, std::nullopt},
        {"exit 255\n", 255, std::nullopt},
        {"kill -USR1 $$\nsleep 5\n", std::nullopt, SIGUSR1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.body);
        ProcessRequest request;
        request.executable = writeScript(dir / "child", testCase.body);
        ProcessResult result = runProcess(request);
        EXPECT_EQ(result.exitCode, testCase.exitCode);
        EXPECT_EQ(result.terminatingSignal, testCase.signal);
        EXPECT_EQ(result.succeeded(), testCase.exitCode == 0);
        // A signal is reported by its plain number, without the 128 a shell would add. The status
        // alone therefore cannot tell an exit code from a signal.
        EXPECT_EQ(result.status(), testCase.exitCode ? *testCase.exitCode : *testCase.signal);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST(ProcessTest, StandardStreamsCapturedOrNull) {
    TempDir dir;
    auto script = writeScript(dir / "child",
                              "if read line; then echo \"in:$line\"; else echo \"no input\"; fi\n"
                              "echo problem >&2\n");
    ProcessRequest request;
    request.executable = script;

    // With no input set, the script's read fails at once instead of waiting on the test's own
    // input, and the error text is dropped because capturing was not asked for.
    ProcessResult nothing = runProcess(request);
    EXPECT_EQ(nothing.standardOutput, "no input\n");
    EXPECT_EQ(nothing.standardError, "");

    request.standardInput = "hello\n";
    request.captureStandardError = true;
    ProcessResult captured = runProcess(request);
    EXPECT_EQ(captured.standardOutput, "in:hello\n");
    EXPECT_EQ(captured.standardError, "problem\n");
}

// cat ends when its input closes, so the parent has to close the writing end even with nothing to
// send, or this run would hang.
TEST(ProcessTest, EmptyInputIsAnImmediateEnd) {
    ProcessRequest request;
    request.executable = "/bin/cat";
    request.standardInput = "";
    ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "");
}

TEST(ProcessTest, ChildThatStopsReadingItsInputDoesNotHurtUs) {
    TempDir dir;
    ProcessRequest request;
    request.executable = writeScript(dir / "child", "exec 0<&-\necho closed\n");
    // 8 MiB is far more than a pipe holds by default, so the writer is still busy when the child
    // closes its end. The failed write must not turn the run into a failure.
    request.standardInput = std::string(8 << 20, 'x');
    ProcessResult result = runProcess(request);  // no SIGPIPE kills the test process
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "closed\n");
}

TEST(ProcessTest, OutputLimitStopsTheChildAndKeepsTheChunkThatReachedIt) {
    ProcessRequest request;
    request.executable = "/usr/bin/yes";
    request.arguments = {"some/path"};
    request.outputLimit = 1'000'000;
    ProcessResult result = runProcess(request);

    EXPECT_TRUE(result.outputTruncated);
    EXPECT_FALSE(result.timedOut);
    EXPECT_GE(result.standardOutput.size(), 1'000'000u);
    // The limit is checked after a whole chunk has been added. Before the last read at most
    // 999,999 bytes are held, so the result stays below the limit plus one chunk.
    EXPECT_LT(result.standardOutput.size(), 1'000'000u + ProcessRequest::readChunkBytes);
    // Each line is 9 characters and a newline, so 20 bytes are two whole lines from the start of
    // the output.
    EXPECT_EQ(result.standardOutput.substr(0, 20), "some/path\nsome/path\n");
    EXPECT_FALSE(result.succeeded());
    // Ended by the stop signal, or by the pipe we closed.
    ASSERT_TRUE(result.terminatingSignal);
    EXPECT_TRUE(*result.terminatingSignal == SIGTERM || *result.terminatingSignal == SIGPIPE);
}

TEST(ProcessTest, OutputUnderTheLimitIsNotTruncated) {
    ProcessRequest request;
    request.executable = "/usr/bin/head";
    request.arguments = {"-c", "1000", "/dev/zero"};
    // One byte more than the child writes, so the limit is never reached. The zero bytes also show
    // that output is kept as raw data, not cut at the first NUL.
    request.outputLimit = 1000 + 1;
    ProcessResult result = runProcess(request);
    EXPECT_FALSE(result.outputTruncated);
    EXPECT_EQ(result.standardOutput, std::string(1000, '\0'));
    EXPECT_TRUE(result.succeeded());
}

TEST(ProcessTest, DeadlineStopsTheChildWithTheStopSignal) {
    TempDir dir;
    ProcessRequest request;
    // exec replaces the shell with sleep, so the process that gets the stop signal is the one
    // whose end is reported. What was printed before the deadline is kept.
    request.executable = writeScript(dir / "child", "echo started\nexec /bin/sleep 60\n");
    request.timeout = 300ms;
    ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminatingSignal, SIGTERM);
    EXPECT_EQ(result.standardOutput, "started\n");
}

TEST(ProcessTest, ChildIgnoringTheStopSignalIsKilledAfterTheGrace) {
    TempDir dir;
    // The shell waits in `wait`, which a trapped signal would interrupt; an
    // ignored one does not. The sleep child is in the same group and ignores
    // TERM too (inherited).
    ProcessRequest request;
    request.executable = writeScript(dir / "child",
                                     "trap '' TERM\n"
                                     "/bin/sleep 60 &\n"
                                     "echo $! > \"$PIDS\"\n"
                                     "echo ready\n"
                                     "wait\n");
    request.environment = {{"PIDS", (dir / "pids").string()}};
    request.timeout = 300ms;
    // The stop signal goes out at about 300 ms, is ignored, and SIGKILL follows some 200 ms later.
    request.stopGrace = 200ms;
    ProcessResult result = runProcess(request);

    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminatingSignal, SIGKILL);
    EXPECT_EQ(result.standardOutput, "ready\n");
    pid_t sleeper = std::stoi(readText(dir / "pids"));
    // The sleeper is a grandchild, which this process cannot wait for, so its end is watched by
    // id. Ten seconds is well short of its 60, so it cannot simply have run out.
    EXPECT_TRUE(test::ChildProcess::endsWithin(sleeper, 10s)) << "the whole group gets SIGKILL";
}

TEST(ProcessTest, DeadlineBoundsReadsHeldOpenByAGrandchild) {
    TempDir dir;
    // The child exits at once, but its background child keeps the output
    // pipe open: the reads end at the deadline, and the group is stopped.
    ProcessRequest request;
    request.executable = writeScript(dir / "child",
                                     "/bin/sleep 60 &\n"
                                     "echo $! > \"$PIDS\"\n"
                                     "echo bye\n"
                                     "exit 0\n");
    request.environment = {{"PIDS", (dir / "pids").string()}};
    request.timeout = 300ms;
    ProcessResult result = runProcess(request);

    // Timed out and exit code 0 go together here: the flag speaks of the reads, the code of the
    // child, which had ended normally long before.
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "bye\n");
    pid_t sleeper = std::stoi(readText(dir / "pids"));
    EXPECT_TRUE(test::ChildProcess::endsWithin(sleeper, 10s));
}

TEST(ProcessTest, ChildRunsInItsOwnProcessGroup) {
    TempDir dir;
    ProcessRequest request;
    // The empty title after pgid= suppresses the header of ps, leaving two numbers: the shell's
    // own id and its group.
    request.executable = writeScript(dir / "child", "echo $$\n/bin/ps -o pgid= -p $$\n");
    request.environment = {{"PATH", "/usr/bin:/bin"}};
    ProcessResult result = runProcess(request);
    ASSERT_TRUE(result.succeeded()) << result.standardOutput;
    std::istringstream lines(result.standardOutput);
    pid_t pid = 0, group = 0;
    // Extraction skips the newline and any padding that ps puts before the number.
    lines >> pid >> group;
    // Equal ids mean the child leads its group. Signals to that group reach its descendants, and
    // as the group differs from ours, not the test itself.
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
}

TEST(ProcessTest, ChildStartsWithDefaultSignalActions) {
    TempDir dir;
    // A host that ignores SIGPIPE must not pass that on.
    auto previous = ::signal(SIGPIPE, SIG_IGN);
    // Unlike a handler, an ignored signal stays ignored across exec, so the child has it reset
    // only if runProcess does so.
    ProcessRequest request;
    request.executable = writeScript(dir / "child", "/bin/grep SigIgn /proc/$$/status\n");
    ProcessResult result = runProcess(request);
    ::signal(SIGPIPE, previous);
    // Finding the prefix at position 0 is a starts-with test. It must hold before the next line
    // skips those 8 characters, the tab included.
    ASSERT_EQ(result.standardOutput.rfind("SigIgn:\t", 0), 0u) << result.standardOutput;
    // A hexadecimal mask in which signal n is bit n - 1. An inherited ignored SIGPIPE (13) would
    // show as 0x1000.
    unsigned long long ignored = std::stoull(result.standardOutput.substr(8), nullptr, 16);
    // Signals 1 to 31; the C library keeps its own real-time signals above them.
    EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << result.standardOutput;
}

// Failing to start is an exception, not a result. The relative path gives EINVAL, where a lookup
// of a missing file would have given ENOENT, so it is refused for its form.
TEST(ProcessTest, LaunchFailuresNameTheProgramAndTheReason) {
    TempDir dir;
    auto plain = writeScript(dir / "plain", "echo hi\n", /*executable=*/false);
    struct Case {
        std::filesystem::path executable;
        int errorNumber;
    } cases[] = {
        {dir / "missing", ENOENT},
        {plain, EACCES},
        {"relative/tool", EINVAL},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.executable);
        ProcessRequest request;
        request.executable = testCase.executable;
        try {
            runProcess(request);
            ADD_FAILURE() << "started";
        } catch (const ProcessLaunchError& error) {
            EXPECT_EQ(error.errorNumber(), testCase.errorNumber);
            EXPECT_EQ(std::string(error.what()),
                      "could not start " + testCase.executable.string() + ": " + std::strerror(testCase.errorNumber));
        }
    }
}

TEST(ProcessTest, MissingWorkingDirectoryIsALaunchFailure) {
    TempDir dir;
    ProcessRequest request;
    // This program exists, so the failure can come only from the working directory.
    request.executable = "/bin/true";
    request.workingDirectory = dir / "gone";
    EXPECT_THROW(runProcess(request), ProcessLaunchError);
}

TEST(ProcessTest, ExecutableFiles) {
    TempDir dir;
    auto tool = writeScript(dir / "tool", "exit 0\n");
    auto plain = writeScript(dir / "plain", "exit 0\n", false);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(tool, dir / "link");
    EXPECT_TRUE(isExecutableFile(tool));
    // The link is followed and its target judged.
    EXPECT_TRUE(isExecutableFile(dir / "link"));
    EXPECT_FALSE(isExecutableFile(plain));
    EXPECT_FALSE(isExecutableFile(dir / "folder"));
    EXPECT_FALSE(isExecutableFile(dir / "missing"));
}

TEST(ProcessTest, FirstExecutableFileInOrder) {
    TempDir dir;
    auto tool = writeScript(dir / "tool", "exit 0\n");
    writeScript(dir / "plain", "exit 0\n", false);
    // Its execute bits are set explicitly below, whatever the umask, so the folder is passed over
    // for being a folder and not for its permissions.
    std::filesystem::create_directory(dir / "folder");
    ::chmod((dir / "folder").c_str(), 0755);
    // The three entries before the tool each fail for a different reason: absent, not executable,
    // not a file.
    EXPECT_EQ(firstExecutableFile({dir / "missing", dir / "plain", dir / "folder", tool}), tool);
    EXPECT_EQ(firstExecutableFile({dir / "missing", dir / "plain"}), std::nullopt);
}

TEST(ProcessTest, CurrentEnvironmentReadsThisProcess) {
    ::setenv("QB_PROCESS_TEST_VALUE", "a=b c", 1);
    auto environment = currentEnvironment();
    ::unsetenv("QB_PROCESS_TEST_VALUE");
    // The variable is already unset, so the map is a copy of the environment at the time of the
    // call. The value keeps its own equals sign: the split is at the first one.
    EXPECT_EQ(environment["QB_PROCESS_TEST_VALUE"], "a=b c");
    EXPECT_FALSE(currentEnvironment().contains("QB_PROCESS_TEST_VALUE"));
}

}  // namespace
}  // namespace quillbox
