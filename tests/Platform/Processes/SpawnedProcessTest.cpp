/*
 * Starts real programs through SpawnedProcess and checks the whole life of a child: its launch,
 * environment and streams, its process group, and its end by exit, signal, stop or release. The
 * tests read a child's output through the pipe the handle offers, and several use a printed line
 * as the sign that the child has reached a known state before they act on it. The exit is then
 * compared with a ProcessExit, which holds either an exit code or a signal number. Results are
 * confirmed from outside the handle with kill, getpgid, getsid and waitpid.
 */
#include "Platform/Processes/SpawnedProcess.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::readText;
using test::TempDir;

// The child sees no variables except those in its request, so a script that calls cat by its bare
// name needs this PATH.
const ProcessEnvironment plainPath = {{"PATH", "/usr/bin:/bin"}};

// `/bin/sh -c <script>` with standard output to us.
SpawnRequest shell(std::string script) {
    return SpawnRequest{
        .executable = "/bin/sh",
        .arguments = {"-c", std::move(script)},
        .environment = plainPath,
        .standardOutput = ProcessStream::pipe(),
    };
}

// Everything the descriptor gives until its end.
std::string readAll(int fd) {
    // The end comes once all write ends of the pipe are closed. A child that keeps its output open
    // therefore keeps this call waiting, and an error other than EINTR returns the text read so
    // far.
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

// One line without its newline, read a byte at a time so that nothing after
// it is taken.
std::string readLine(int fd) {
    // The end of the stream or an error also ends the line, so a child that died early gives an
    // empty string.
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

TEST(SpawnedProcessTest, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        ProcessExit expected;
    };
    // The third shell kills itself, so it has a signal and no exit code; the first two have a code
    // and no signal.
    const Case cases[] = {
        {"exit 0", {0, std::nullopt}},
        {"exit 7", {7, std::nullopt}},
        {"kill -KILL $$", {std::nullopt, SIGKILL}},
    };
    for (const Case& c : cases) {
        SpawnedProcess child(shell(c.script));
        EXPECT_EQ(child.wait(30s), c.expected) << c.script;
        EXPECT_EQ(child.exitStatus(), c.expected) << "the answer stays: " << c.script;
    }
    EXPECT_TRUE(ProcessExit{0}.succeeded());
    EXPECT_FALSE((ProcessExit{std::nullopt, SIGTERM}).succeeded());
}

TEST(SpawnedProcessTest, WaitWithATimeoutLeavesARunningChildAlone) {
    SpawnedProcess sleeper(SpawnRequest{.executable = "/bin/sleep", .arguments = {"30"}});
    // The sleep lasts 30 seconds, so 20 ms must run out first, and nullopt stands for "not ended
    // yet".
    EXPECT_EQ(sleeper.wait(20ms), std::nullopt);
    EXPECT_EQ(sleeper.exitStatus(), std::nullopt);
    // Signal 0 delivers nothing and just asks whether the process id exists.
    EXPECT_EQ(::kill(sleeper.pid(), 0), 0) << "still running";
    EXPECT_EQ(sleeper.stop(10s), (ProcessExit{std::nullopt, SIGTERM}));
}

TEST(SpawnedProcessTest, StopSequenceEndsInSigkillForAChildThatIgnoresTheStopSignal) {
    SpawnedProcess stubborn(shell("trap '' TERM; echo ready; while :; do /bin/sleep 1; done"));
    // The line is printed after the trap is set. Without waiting for it, SIGTERM could arrive
    // first and end the shell, and the expected SIGKILL would not be seen.
    ASSERT_EQ(readLine(stubborn.standardOutput()), "ready");
    EXPECT_EQ(stubborn.stop(200ms), (ProcessExit{std::nullopt, SIGKILL}));
}

// A grandchild that ignores SIGTERM outlives its parent's end by the stop
// signal, and gets SIGKILL with the rest of the group: from the stop sequence
// and from a handle destroyed while its child runs.
TEST(SpawnedProcessTest, GroupKillReachesAGrandchild) {
    for (const bool byStop : {true, false}) {
        SCOPED_TRACE(byStop ? "stop" : "destruction");
        pid_t grandchild = -1;
        {
            // An ignored signal stays ignored across exec, so the sleep ignores SIGTERM too. exec
            // also keeps the process id, which makes $! the id of the sleep itself. The final wait
            // keeps the parent alive until it is signalled.
            SpawnedProcess parent(shell("(trap '' TERM; exec /bin/sleep 1000) & echo $!; wait"));
            grandchild = std::stoi(readLine(parent.standardOutput()));
            // Once the grandchild is inside /bin/sleep its trap is in place. Signalled any earlier
            // it could die of SIGTERM, and the test would pass without a SIGKILL.
            ASSERT_TRUE(ChildProcess::waitUntilBlocked(grandchild, "/bin/sleep"));
            // The group carries the parent's process id, which is what lets one signal reach both
            // processes.
            EXPECT_EQ(::getpgid(grandchild), parent.pid());
            if (byStop) {
                EXPECT_EQ(parent.stop(5s), (ProcessExit{std::nullopt, SIGTERM}));
            }
        }
        // The handle is gone by now, and in the second round its destructor was the one thing that
        // could end the sleep. The grandchild is not our own child, so its end is watched for
        // instead of collected with waitpid.
        EXPECT_TRUE(ChildProcess::endsWithin(grandchild, 10s));
    }
}

TEST(SpawnedProcessTest, EnvironmentIsExactlyTheOneGiven) {
    ::setenv("QB_SPAWN_TEST_LEAK", "1", 1);
    // The extra variable is set in our own environment while the child starts, so an inherited
    // environment would show up in the output.
    SpawnedProcess env(SpawnRequest{
        .executable = "/usr/bin/env",
        .environment = {{"ONE", "1"}, {"TWO", "two words"}, {"EMPTY", ""}},
        .standardOutput = ProcessStream::pipe(),
    });
    ::unsetenv("QB_SPAWN_TEST_LEAK");
    // The variables were given as ONE, TWO, EMPTY and are expected sorted by name. An empty value
    // still has to arrive as a variable.
    EXPECT_EQ(readAll(env.standardOutput()), "EMPTY=\nONE=1\nTWO=two words\n");
    EXPECT_EQ(env.wait(30s), ProcessExit{0});
}

TEST(SpawnedProcessTest, StreamsGoToFilesPipesOrTheNullDevice) {
    TempDir dir;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the child opens it.
    std::ofstream(dir / "in") << "from a file\n";
    {
        SpawnedProcess child(SpawnRequest{
            .executable = "/bin/sh",
            .arguments = {"-c", "cat; echo to standard error >&2"},
            .environment = plainPath,
            .standardInput = ProcessStream::file(dir / "in"),
            .standardOutput = ProcessStream::file(dir / "out"),
            .standardError = ProcessStream::pipe(),
        });
        // A stream joined to a file leaves no descriptor on our side, hence -1; standard error
        // alone is a pipe here.
        EXPECT_EQ(child.standardInput(), -1);
        EXPECT_EQ(child.standardOutput(), -1);
        EXPECT_EQ(readAll(child.standardError()), "to standard error\n");
        EXPECT_EQ(child.wait(30s), ProcessExit{0});
    }
    EXPECT_EQ(readText(dir / "out"), "from a file\n");
    // The output file is created for its owner alone, mode 0600, whatever the usual umask would
    // have left to others.
    EXPECT_EQ(std::filesystem::status(dir / "out").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    SpawnedProcess echo(SpawnRequest{
        .executable = "/bin/cat",
        .standardInput = ProcessStream::pipe(),
        .standardOutput = ProcessStream::pipe(),
    });
    ASSERT_EQ(::write(echo.standardInput(), "through a pipe", 14), 14);
    // cat runs until its input ends. With this end still open, readAll below would wait forever.
    echo.closeStandardInput();
    EXPECT_EQ(readAll(echo.standardOutput()), "through a pipe");
    EXPECT_EQ(echo.wait(30s), ProcessExit{0});

    // No standard input is named here, and cat must meet the end of its input at once, otherwise
    // the read below would not return.
    SpawnedProcess nothing(SpawnRequest{.executable = "/bin/cat", .standardOutput = ProcessStream::pipe()});
    EXPECT_EQ(readAll(nothing.standardOutput()), "");
    EXPECT_EQ(nothing.wait(30s), ProcessExit{0});
}

TEST(SpawnedProcessTest, ChildLeadsItsOwnGroupOrSession) {
    SpawnedProcess grouped(SpawnRequest{.executable = "/bin/sleep", .arguments = {"30"}});
    EXPECT_EQ(::getpgid(grouped.pid()), grouped.pid());
    // By default the child gets a group of its own but stays in our session; newSession below
    // makes it the leader of both.
    EXPECT_EQ(::getsid(grouped.pid()), ::getsid(0));
    SpawnedProcess leader(SpawnRequest{.executable = "/bin/sleep", .arguments = {"30"}, .newSession = true});
    EXPECT_EQ(::getsid(leader.pid()), leader.pid());
    EXPECT_EQ(::getpgid(leader.pid()), leader.pid());
}

TEST(SpawnedProcessTest, ProgramsThatCannotStartAreClearErrors) {
    TempDir dir;
    std::ofstream(dir / "notes") << "not a program\n";
    struct Case {
        std::filesystem::path executable;
        int errorNumber;
        std::string message;
    };
    // A bare name such as "sleep" is refused with EINVAL and not searched for on the PATH. The
    // notes file exists but has no execute permission, which gives EACCES.
    const Case cases[] = {
        {"/nonexistent/quillbox-tool", ENOENT, "could not start /nonexistent/quillbox-tool: No such file or directory"},
        {"sleep", EINVAL, "could not start sleep: Invalid argument"},
        {dir / "notes", EACCES, "could not start " + (dir / "notes").string() + ": Permission denied"},
    };
    for (const Case& c : cases) {
        try {
            SpawnedProcess child(SpawnRequest{.executable = c.executable});
            // Reached when the constructor returns, which would mean that the launch was not
            // reported as an error.
            ADD_FAILURE() << "started " << c.executable;
        } catch (const ProcessLaunchError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber) << c.executable;
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(SpawnedProcessTest, ReleasedChildRunsOn) {
    SpawnedProcess sleeper(SpawnRequest{.executable = "/bin/sleep", .arguments = {"30"}});
    // After the release the handle answers -1 and nullopt, and ending and collecting the child
    // falls to this test.
    const pid_t pid = sleeper.release();
    EXPECT_EQ(sleeper.pid(), -1);
    EXPECT_EQ(sleeper.wait(0s), std::nullopt);
    { SpawnedProcess moved = std::move(sleeper); }
    EXPECT_EQ(::kill(pid, 0), 0) << "neither the release nor the destruction ended it";
    ::kill(pid, SIGKILL);
    // waitpid gives the id just once per ended child, so this also shows that the handle had not
    // collected it.
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
}

}  // namespace
}  // namespace quillbox
