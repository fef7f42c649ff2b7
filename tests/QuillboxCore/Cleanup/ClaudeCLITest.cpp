/*
 * Tests ClaudeCLI directly: locate(), which searches the folders of an environment for the tool,
 * and run(), which starts it, feeds it the prompt and returns its output. The fixture builds a
 * temporary bin and home folder and an environment naming them; each test writes a shell script as
 * `claude` and calls runTool(). Scripts leave files under RECORD, which are read once the call has
 * returned. Failures are expected as CleanerError, with the exit status or signal number and the
 * trimmed error output in the message.
 */
#include "QuillboxCore/Cleanup/ClaudeCLI.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "support/ChildProcess.hpp"
#include "support/Scripts.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::readText;
using test::TempDir;
using test::writeScript;

// A folder with stand-in tools and a home folder of its own; the environment
// handed to the tool names only these.
class ClaudeCLIFixture : public ::testing::Test {
protected:
    ClaudeCLIFixture() {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "home");
        environment = {{"PATH", (dir / "bin").string()}, {"HOME", (dir / "home").string()},
                       {"RECORD", dir.path().string()}};
    }

    // A stand-in `claude` that records its arguments (one per line, in
    // brackets), its input and its working folder, then runs `tail`.
    std::filesystem::path recordingTool(const std::string& tail) {
        return writeScript(dir / "bin" / "claude",
                           "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > \"$RECORD/args\"\n"
                           "/bin/cat > \"$RECORD/stdin\"\n"
                           "/bin/pwd > \"$RECORD/pwd\"\n" +
                               tail);
    }

    // The timeout is in seconds. The default of 60 leaves ordinary scripts ample time, and the
    // timeout tests pass 0.3 to stay quick.
    std::string runTool(double timeout = 60) {
        return blockingWait(ClaudeCLI::run("haiku", "be brief", "the prompt\nline two", timeout, environment));
    }

    TempDir dir;
    ProcessEnvironment environment;
};

TEST_F(ClaudeCLIFixture, LocatesTheFirstExecutableInPathThenTheHomeFolder) {
    auto folder = [&](const std::string& name) {
        std::filesystem::create_directories(dir / name);
        return (dir / name).string();
    };
    // Folder a holds a file that is not executable, while b, c and the home folder's .local/bin
    // each hold one that is.
    std::string a = folder("a"), b = folder("b"), c = folder("c"), local = folder("home/.local/bin");
    writeScript(dir / "a" / "claude", "exit 0\n", /*executable=*/false);
    writeScript(dir / "b" / "claude", "exit 0\n");
    writeScript(dir / "c" / "claude", "exit 0\n");
    writeScript(dir / "home/.local/bin" / "claude", "exit 0\n");
    std::string home = (dir / "home").string();

    // In the first case PATH splits into empty, a, empty, b, c, empty; the file in a cannot be
    // executed, so b supplies the answer. In the last case HOME is b, which does hold a `claude`,
    // but not under .local/bin, so nothing is found.
    struct Case {
        std::string label;
        ProcessEnvironment environment;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"empty parts skipped, non-executable passed over", {{"PATH", ":" + a + "::" + b + ":" + c + ":"}, {"HOME", home}},
         dir / "b" / "claude"},
        {"first wins", {{"PATH", c + ":" + b}, {"HOME", home}}, dir / "c" / "claude"},
        {"PATH unset: only the home folder", {{"HOME", home}}, dir / "home/.local/bin" / "claude"},
        {"home folder after PATH", {{"PATH", a}, {"HOME", home}}, dir / "home/.local/bin" / "claude"},
        {"nowhere", {{"PATH", a}, {"HOME", (dir / "b").string()}}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(ClaudeCLI::locate(testCase.environment), testCase.expected);
    }
}

TEST_F(ClaudeCLIFixture, RunsWithThirteenArgumentsThePromptOnInputInTheTemporaryFolder) {
    recordingTool("printf '  answer\\n\\n'\n");
    EXPECT_EQ(runTool(), "  answer\n\n");  // returned untrimmed

    EXPECT_EQ(readText(dir / "args"),
              "[-p]\n[--model]\n[haiku]\n[--system-prompt]\n[be brief]\n[--tools]\n[]\n"
              "[--no-session-persistence]\n[--disable-slash-commands]\n[--setting-sources]\n[]\n"
              "[--output-format]\n[text]\n");
    // `cat` ended, so the input was closed after the prompt.
    EXPECT_EQ(readText(dir / "stdin"), "the prompt\nline two");
    std::string folder = readText(dir / "pwd");
    // pop_back() on an empty string is undefined, so the test has to stop here if nothing was
    // recorded. The character removed is the line feed that pwd prints.
    ASSERT_FALSE(folder.empty());
    folder.pop_back();
    // Compares the folders themselves and not their spelling, because pwd may print a resolved
    // path where the temporary path goes through a symbolic link.
    EXPECT_TRUE(std::filesystem::equivalent(folder, std::filesystem::temp_directory_path())) << folder;
}

TEST_F(ClaudeCLIFixture, NonZeroStatusFailsWithTheTrimmedErrorOutput) {
    // The partial answer on standard output must not reach the caller or the message. The error
    // text loses its outer line feeds and spaces but keeps those between its words.
    recordingTool("echo 'partial answer'\nprintf '\\n error: bad model \\n\\n' >&2\nexit 2\n");
    try {
        runTool();
        FAIL() << "no failure";
    } catch (const CleanerError& error) {
        EXPECT_EQ(error.kind(), CleanerError::Kind::failed);
        EXPECT_STREQ(error.what(), "claude exited with status 2: error: bad model");
    }
}

TEST_F(ClaudeCLIFixture, IllFormedOutputIsRepaired) {
    // Octal 351 is byte E9, which opens a three-byte UTF-8 sequence; the space after it cannot
    // continue one. The lone byte becomes U+FFFD, bytes EF BF BD, and the text after it survives.
    recordingTool("printf 'caf\\351 ok'\n");
    EXPECT_EQ(runTool(), "caf\xEF\xBF\xBD ok");
}

TEST_F(ClaudeCLIFixture, ToolIgnoringTerminationIsKilledAtTheTimeout) {
    // It ignores SIGTERM, and so does the sleep it waits for; the group's
    // SIGKILL ends both.
    writeScript(dir / "bin" / "claude",
                "trap '' TERM\n"
                "/bin/sleep 60 &\n"
                "echo $! > \"$RECORD/sleeper\"\n"
                "echo 'still thinking' >&2\n"
                "wait\n");
    try {
        runTool(0.3);
        FAIL() << "no failure";
    } catch (const CleanerError& error) {
        // For a tool ended by a signal the status is the signal number, here 9 for SIGKILL. What
        // it wrote to standard error before that is still reported.
        EXPECT_STREQ(error.what(), "claude exited with status 9: still thinking");
    }
    // The sleeper is a child of the script, so its end shows that the signal reached the whole
    // group and not just the process that was started.
    pid_t sleeper = std::stoi(readText(dir / "sleeper"));
    EXPECT_TRUE(test::ChildProcess::endsWithin(sleeper, std::chrono::seconds(10)));
}

TEST_F(ClaudeCLIFixture, ToolStoppedByTerminationAtTheTimeoutFails) {
    writeScript(dir / "bin" / "claude", "exec /bin/sleep 60\n");
    try {
        runTool(0.3);
        FAIL() << "no failure";
    } catch (const CleanerError& error) {
        // sleep takes the shell's place and keeps the default action for SIGTERM, signal 15, so no
        // SIGKILL is needed. With no error output the message ends right after the colon and
        // space.
        EXPECT_STREQ(error.what(), "claude exited with status 15: ");
    }
}

TEST_F(ClaudeCLIFixture, MissingToolIsUnavailable) {
    try {
        runTool();
        FAIL() << "no failure";
    } catch (const CleanerError& error) {
        // Equality also compares the kind, which the text alone would not show.
        EXPECT_EQ(error, CleanerError::unavailable("The claude CLI was not found on PATH"));
        EXPECT_STREQ(error.what(), "The claude CLI was not found on PATH");
    }
}

}  // namespace
}  // namespace quillbox
