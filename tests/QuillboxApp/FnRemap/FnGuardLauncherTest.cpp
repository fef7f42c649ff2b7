#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "Support/Files/Files.hpp"
#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"
#include "support/ChildProcess.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> commandLine(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(file, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

// The guards started here wait for this test process; when it ends they would
// change the keyboard map of the X server they inherit, so they are given
// none (and a temporary runtime folder for their lock).
class FnGuardLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override { launcher.stop(); }

    test::TempDir runtime;
    FnGuardLauncher launcher{fs::path(QB_FN_GUARD)};
    LogCapture log;
};

}  // namespace

TEST_F(FnGuardLauncherTest, DefaultExecutableIsBesideOurOwn) {
    auto expected = fs::read_symlink("/proc/self/exe").parent_path() / "quillbox-fn-guard";
    EXPECT_EQ(FnGuardLauncher::defaultExecutable(), expected);
}

// The descriptors the guard holds but its wait on us; "0->pipe" for a pipe.
std::vector<std::string> descriptorsOf(pid_t guard) {
    std::vector<std::string> descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(guard) + "/fd")) {
        std::string target = fs::read_symlink(entry.path()).string();
        if (target == "anon_inode:[pidfd]") continue;  // the guard's own wait on us
        if (target.starts_with("pipe:")) target = "pipe";
        descriptors.push_back(entry.path().filename().string() + "->" + target);
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

// Whether the guard holds its pidfd of us, which it opens once it has read
// what it was handed.
bool waitsOnUs(pid_t guard) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(guard) + "/fd", error))
        if (fs::read_symlink(entry.path(), error).string() == "anon_inode:[pidfd]") return true;
    return false;
}

// The guard runs, reading the pipe of the copy, before anything is handed
// over: it watches before the key map changes.
TEST_F(FnGuardLauncherTest, StartsOneGuardInItsOwnSessionWaitingForTheCopy) {
    // A descriptor of ours that exec alone would pass on.
    writeFileAtomically(runtime / "open", "");
    int inheritable = ::open((runtime / "open").c_str(), O_RDONLY);
    ASSERT_GE(inheritable, 3);
    launcher.start();
    ::close(inheritable);
    ASSERT_TRUE(launcher.pid());
    pid_t guard = *launcher.pid();
    ASSERT_TRUE(test::ChildProcess::waitUntilBlocked(guard, QB_FN_GUARD));
    EXPECT_EQ(commandLine(guard), (std::vector<std::string>{QB_FN_GUARD, std::to_string(::getpid()), "1095216660483",
                                                            "30064771182", "--saved-map-on-stdin"}));
    EXPECT_EQ(::getsid(guard), guard);
    EXPECT_EQ(descriptorsOf(guard), (std::vector<std::string>{"0->pipe", "1->/dev/null", "2->/dev/null"}));
    EXPECT_FALSE(waitsOnUs(guard)) << "it reads the copy first";
    EXPECT_TRUE(log.contains("hotkey", "fn guard started, pid " + std::to_string(guard)));

    launcher.start();  // still running: no second guard
    EXPECT_EQ(launcher.pid(), guard);
}

// The key mapping's own copy goes to the guard on a pipe that it reads to the
// end at once, so the write never waits for it; once read, the guard waits
// for us with nothing else open.
TEST_F(FnGuardLauncherTest, HandsTheSavedMapOverOnStandardInputOnce) {
    for (const std::optional<std::string>& copy : {std::optional<std::string>(R"({"mapping":[],"keys":[]})"),
                                                   std::optional<std::string>()}) {
        FnGuardLauncher own{fs::path(QB_FN_GUARD)};
        own.start();
        ASSERT_TRUE(own.pid());
        pid_t guard = *own.pid();
        own.handOver(copy);
        own.handOver(copy);  // handed already: nothing
        // Read to the end, it now waits on us (on a pidfd of ours).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!waitsOnUs(guard) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(waitsOnUs(guard));
        EXPECT_FALSE(
            log.contains("hotkey", "fn guard not handed the saved key map, it restores from the X server's record"));
        own.stop();
        EXPECT_TRUE(test::ChildProcess::endsWithin(guard));
    }
}

// The guard of the output mute alone gets no usages and nothing to read,
// even when a key map is offered.
TEST_F(FnGuardLauncherTest, AnOutputGuardWatchesTheOutputOnly) {
    ::setenv("XDG_DATA_HOME", runtime.path().c_str(), 1);  // its record, should it ever look
    FnGuardLauncher output(fs::path(QB_FN_GUARD), FnGuardLauncher::Watch::outputOnly);
    output.start();
    output.handOver(std::string(R"({"mapping":[],"keys":[]})"));
    ASSERT_TRUE(output.pid());
    const pid_t guard = *output.pid();
    ASSERT_TRUE(test::ChildProcess::waitUntilBlocked(guard, QB_FN_GUARD));
    EXPECT_EQ(commandLine(guard), (std::vector<std::string>{QB_FN_GUARD, std::to_string(::getpid()), "--output-only"}));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(guard) + "/fd/0"), "/dev/null");
    EXPECT_TRUE(log.contains("hotkey", "output guard started, pid " + std::to_string(guard)));
    output.stop();
    EXPECT_TRUE(test::ChildProcess::endsWithin(guard));
}

TEST_F(FnGuardLauncherTest, DeadGuardIsReplaced) {
    launcher.start();
    ASSERT_TRUE(launcher.pid());
    pid_t first = *launcher.pid();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(test::ChildProcess::endsWithin(first));
    launcher.start();
    ASSERT_TRUE(launcher.pid());
    EXPECT_NE(*launcher.pid(), first);
}

TEST_F(FnGuardLauncherTest, StopSignalsTheGuardOnce) {
    launcher.stop();  // nothing running
    EXPECT_TRUE(log.lines().empty());

    launcher.start();
    ASSERT_TRUE(launcher.pid());
    pid_t guard = *launcher.pid();
    ASSERT_TRUE(test::ChildProcess::waitUntilBlocked(guard, QB_FN_GUARD));
    launcher.stop();
    EXPECT_EQ(launcher.pid(), std::nullopt);
    EXPECT_TRUE(log.contains("hotkey", "fn guard stopped, pid " + std::to_string(guard)));
    EXPECT_TRUE(test::ChildProcess::endsWithin(guard));

    log.clear();
    launcher.stop();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FnGuardLauncherTest, MissingToolIsReportedOnce) {
    test::TempDir folder;
    writeFileAtomically(folder / "quillbox-fn-guard", "#!/bin/sh\n", 0644);  // not executable
    const std::optional<fs::path> executables[] = {std::nullopt, folder / "absent", folder / "quillbox-fn-guard",
                                                   folder.path()};
    for (const auto& executable : executables) {
        LogCapture own;
        FnGuardLauncher missing(executable);
        missing.start();
        missing.start();
        EXPECT_EQ(missing.pid(), std::nullopt);
        auto lines = own.lines();
        ASSERT_EQ(lines.size(), 1u) << (executable ? executable->string() : "none");
        EXPECT_EQ(lines[0].message, "fn guard not found, the remap has no safety net");
        EXPECT_EQ(lines[0].level, spdlog::level::err);
    }
}
