/*
 * Runs ClaudeCLICleaner against small shell scripts named `claude`, so no model is called. Each
 * test gets a fresh temporary folder; cleaner() points PATH, HOME and RECORD into it, and a script
 * leaves its arguments, input or process id there for the test to read back. A script therefore
 * has to be written before the call that starts it. The tests follow one call from prompt to
 * tidied answer, then the failures: no tool, a non-zero status and cancellation while the tool
 * runs.
 */
#include "QuillboxCore/Cleanup/ClaudeCLICleaner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/ChildProcess.hpp"
#include "support/Scripts.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::readText;
using test::TempDir;
using test::writeScript;

// The application name and the last flag, which asks for profanity to be left out, are set, so the
// system prompt built from this context carries more than the base text.
CleanupContext contextWith(std::vector<std::string> vocabulary) {
    return CleanupContext(std::move(vocabulary), "Notes", S1MiniControls{}, CleanupLevel::medium, std::nullopt,
                          std::nullopt, false, std::nullopt, true);
}

class ClaudeCLICleanerTest : public ::testing::Test {
protected:
    ClaudeCLICleanerTest() {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "home");
    }

    ClaudeCLICleaner cleaner() {
        ClaudeCLICleaner::Options options;
        // PATH names a single folder, so an installed `claude` cannot be picked up by accident. It
        // is also why the scripts call /bin/cat and /bin/sleep by full path.
        options.environment = ProcessEnvironment{{"PATH", (dir / "bin").string()},
                                                 {"HOME", (dir / "home").string()},
                                                 {"RECORD", dir.path().string()}};
        return ClaudeCLICleaner(options);
    }

    // A stand-in that records its arguments one per line (in brackets) and its
    // input, then prints the output given.
    void standIn(const std::string& output) {
        // The output is pasted into a single-quoted printf format: `\\n` in a test becomes a line
        // feed, while a quote or a percent sign would change the script or its output.
        writeScript(dir / "bin" / "claude",
                    "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > \"$RECORD/args\"\n"
                    "/bin/cat > \"$RECORD/stdin\"\n"
                    "printf '" + output + "'\n");
    }

    TempDir dir;
};

TEST_F(ClaudeCLICleanerTest, CatalogValues) {
    ClaudeCLICleaner made;
    EXPECT_EQ(made.id(), "claude-haiku-cli");
    EXPECT_EQ(made.displayName(), "Claude Haiku via claude CLI (quality ceiling)");
    EXPECT_EQ(made.model(), "haiku");
    EXPECT_FALSE(made.timingsAreRepresentative());
    EXPECT_EQ(made.modelDirectory(), std::nullopt);
    EXPECT_TRUE(made.usesSharedPrompt());
    EXPECT_FALSE(made.usesNativeControls());
    EXPECT_EQ(made.license(), std::nullopt);
}

TEST_F(ClaudeCLICleanerTest, PrepareFindsTheToolWithoutStartingIt) {
    ClaudeCLICleaner subject = cleaner();
    try {
        // The same cleaner is asked before and after the script exists, so the first failure must
        // not be remembered.
        blockingWait(subject.prepareMeasured());
        FAIL() << "prepared without a tool";
    } catch (const CleanerError& error) {
        EXPECT_STREQ(error.what(), "The claude CLI was not found on PATH");
    }
    writeScript(dir / "bin" / "claude", "touch \"$RECORD/started\"\n");
    // The script would create `started` if it ran, so the missing file shows that preparing just
    // looks the tool up.
    EXPECT_EQ(blockingWait(subject.prepareMeasured()), (PrepareTimings{0, 0, false}));
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

TEST_F(ClaudeCLICleanerTest, CleansWithTheSharedPromptsAndStripsTheTags) {
    standIn("\\n<transcript>\\nHello.\\n</transcript>\\n");
    ClaudeCLICleaner subject = cleaner();
    CleanupContext context = contextWith({"Quillbox"});
    CleanupResult result = blockingWait(subject.cleanMeasured("hello", context));

    EXPECT_EQ(result.text, "Hello.");
    // No separate time is measured for the first output: it equals the total.
    EXPECT_EQ(result.firstOutputSeconds, result.totalSeconds);
    EXPECT_GE(result.totalSeconds, 0);
    EXPECT_EQ(result.outputTokens, std::nullopt);
    EXPECT_EQ(result.generationSeconds, std::nullopt);
    // Prompt and arguments are compared with what CleanupPrompt builds for the same context, so a
    // change in prompt wording does not break this test.
    EXPECT_EQ(readText(dir / "stdin"), CleanupPrompt::user("hello", context));
    // The brackets make empty arguments visible: `[]` after --tools and --setting-sources is an
    // empty string that must still be passed.
    EXPECT_EQ(readText(dir / "args"), "[-p]\n[--model]\n[haiku]\n[--system-prompt]\n[" +
                                          CleanupPrompt::system(context) +
                                          "]\n[--tools]\n[]\n[--no-session-persistence]\n"
                                          "[--disable-slash-commands]\n[--setting-sources]\n[]\n"
                                          "[--output-format]\n[text]\n");
}

TEST_F(ClaudeCLICleanerTest, AnswerOfOnlyTagsIsEmpty) {
    standIn("  <transcript></transcript>\\n");
    ClaudeCLICleaner subject = cleaner();
    EXPECT_EQ(blockingWait(subject.clean("um", contextWith({}))), "");
}

TEST_F(ClaudeCLICleanerTest, FailureOfTheToolIsTheCleanersFailure) {
    writeScript(dir / "bin" / "claude", "echo 'error: bad model' >&2\nexit 2\n");
    ClaudeCLICleaner subject = cleaner();
    try {
        blockingWait(subject.clean("hello", contextWith({})));
        FAIL() << "no failure";
    } catch (const CleanerError& error) {
        // echo ends the error text with a line feed, which is gone from the message.
        EXPECT_EQ(error, CleanerError::failed("claude exited with status 2: error: bad model"));
    }
}

TEST_F(ClaudeCLICleanerTest, CancellingTheCallStopsTheTool) {
    // exec replaces the shell with sleep under the same process id, so the recorded id is that of
    // the process to be stopped.
    writeScript(dir / "bin" / "claude", "echo $$ > \"$RECORD/pid\"\nexec /bin/sleep 60\n");
    ClaudeCLICleaner subject = cleaner();
    auto outcome = std::make_shared<std::promise<std::string>>();
    // The lambda captures nothing on purpose: a coroutine's parameters are kept in its frame,
    // while captures would stay in the lambda object. `subject` is a reference and must outlive
    // the task.
    auto body = [](ClaudeCLICleaner& subject, std::shared_ptr<std::promise<std::string>> outcome) -> Task<> {
        try {
            co_await subject.clean("hello", contextWith({}));
            outcome->set_value("finished");
        } catch (const CancellationError&) {
            outcome->set_value("cancelled");
        } catch (const std::exception& error) {
            outcome->set_value(error.what());
        }
    };
    auto future = outcome->get_future();
    TaskHandle handle = spawn(ThreadPool::shared(), body(subject, outcome));
    // Waits up to 6000 × 5 ms, about 30 seconds, for the id, so that the stop request meets a
    // running tool and not one still being started.
    for (int attempt = 0; attempt < 6000 && readText(dir / "pid").empty(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(readText(dir / "pid").empty());
    pid_t tool = std::stoi(readText(dir / "pid"));
    handle.requestStop();
    // A bounded wait turns a lost cancellation into a failed test instead of a hang.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(future.get(), "cancelled");
    EXPECT_TRUE(test::ChildProcess::endsWithin(tool, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quillbox
