// The link to the self-test's target window, over real child processes that
// speak its line protocol.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "QuillboxApp/SelfTests/SelfTestWindowTarget.hpp"
#include "Support/Error.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// A window stand-in: says it is ready, then runs the script's loop.
SpawnedSelfTestWindowTarget shell(const std::string& loop, std::chrono::milliseconds ready = 5000ms) {
    return SpawnedSelfTestWindowTarget("/bin/sh", {"-c", "echo ready $$; " + loop}, currentEnvironment(), ready);
}

TEST(SelfTestWindowTarget, ReadsTextsAndTheWindowIdFromTheAnswers) {
    // Echoes every command back: "text a\nb" is then a text, "window 77" a window.
    auto target = shell("while IFS= read -r line; do printf '%s\\n' \"$line\"; done");
    EXPECT_GT(target.pid(), 0);
    EXPECT_EQ(target.command("pid"), "pid");
    EXPECT_EQ(target.text(R"(Start: a\nb)"), "Start: a\nb");
    EXPECT_EQ(target.text(R"(ends with a backslash\)"), R"(ends with a backslash\)");
    auto windowAnswer = shell("while read line; do echo window 77; done");
    EXPECT_EQ(windowAnswer.window(), 77u);
    auto garbled = shell("while read line; do echo window x; done");
    EXPECT_EQ(garbled.window(), std::nullopt);
    EXPECT_EQ(garbled.text("editable"), std::nullopt);
}

TEST(SelfTestWindowTarget, TheWindowsOwnReportsAreKeptApartFromTheAnswers) {
    // Reports before it is ready and before each answer, as a window does
    // when a command changes its text.
    auto target = SpawnedSelfTestWindowTarget(
        "/bin/sh",
        {"-c", "echo 'report Start: '; echo ready $$; "
               "while IFS= read -r line; do printf 'report %s\\n' \"$line\"; echo ok; done"},
        currentEnvironment(), 5000ms);
    EXPECT_EQ(target.reportedText(), "Start: ");
    EXPECT_EQ(target.command(R"(set-text one\ntwo)"), "ok");
    EXPECT_EQ(target.reportedText(), "set-text one\ntwo");
    EXPECT_EQ(target.command("set-text two"), "ok");
    EXPECT_EQ(target.reportedText(), "set-text two");
    // Nothing new: the last report stands, at once.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(target.reportedText(), "set-text two");
    EXPECT_LT(std::chrono::steady_clock::now() - before, SpawnedSelfTestWindowTarget::answerWithin);
    // A window that reports nothing has no report.
    auto quiet = shell("while read line; do echo ok; done");
    EXPECT_EQ(quiet.command("pid"), "ok");
    EXPECT_EQ(quiet.reportedText(), std::nullopt);
}

TEST(SelfTestWindowTarget, NoAnswerInTimeOrAGoneWindowIsNone) {
    auto silent = shell("sleep 30");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.command("text editable"), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - before, SpawnedSelfTestWindowTarget::answerWithin);

    auto gone = shell("exit 0");
    EXPECT_EQ(gone.command("pid"), std::nullopt);
    EXPECT_EQ(gone.command("pid"), std::nullopt);  // writing to the closed pipe does not end us
}

TEST(SelfTestWindowTarget, AWindowThatNeverSaysReadyIsAnError) {
    EXPECT_THROW(SpawnedSelfTestWindowTarget("/bin/sh", {"-c", "sleep 30"}, currentEnvironment(), 200ms),
                 QuillboxError);
    EXPECT_THROW(SpawnedSelfTestWindowTarget("/bin/sh", {"-c", "echo hello"}, currentEnvironment(), 2000ms),
                 QuillboxError);
    EXPECT_THROW(SpawnedSelfTestWindowTarget("/nonexistent/quillbox", {}, currentEnvironment()), ProcessLaunchError);
}

}  // namespace
}  // namespace quillbox
