/*
 * Checks the report's text and exit status by letting it write to a temporary file and reading
 * that back, then checks the polling helper on time moved by hand. Each check adds a line and
 * returns the result it was given, while failures are also kept for the summary line that finish
 * writes last. The stream belongs to the tests, which close it after the report has finished. For
 * the poll, a coroutine leaves its result in a shared slot while the test alternates between
 * draining the executor and advancing the scheduler.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxApp/SelfTests/PasteSelfTestReport.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

std::string readAll(std::FILE* file) {
    // Writing leaves the position at the end of the text; C also requires a repositioning such as
    // this between writing to a stream and reading from it.
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file)) text += buffer;
    return text;
}

TEST(PasteSelfTestReport, WritesPrefixedLinesAndListsEveryFailureInTheSummary) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PasteSelfTestReport report(out);
    report.log("own pid 42");
    EXPECT_TRUE(report.check("a V key resolves", true));
    EXPECT_EQ(report.summary(), "PASS");
    EXPECT_FALSE(report.check("the button has Accessibility focus", false));
    EXPECT_FALSE(report.check("the read-only text view has Accessibility focus", false));
    EXPECT_EQ(report.finish(), 1);
    EXPECT_EQ(readAll(out),
              "paste-selftest own pid 42\n"
              "paste-selftest ok a V key resolves\n"
              "paste-selftest FAIL the button has Accessibility focus\n"
              "paste-selftest FAIL the read-only text view has Accessibility focus\n"
              "paste-selftest FAIL: the button has Accessibility focus; "
              "the read-only text view has Accessibility focus\n");
    std::fclose(out);
}

TEST(PasteSelfTestReport, PassingRunEndsWithPassAndStatusZero) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PasteSelfTestReport report(out);
    report.check("the restore ran", true);
    EXPECT_EQ(report.finish(), 0);
    EXPECT_EQ(readAll(out), "paste-selftest ok the restore ran\npaste-selftest PASS\n");
    std::fclose(out);
}

TEST(PasteSelfTestReport, AnotherSelfTestWritesUnderItsOwnPrefix) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PasteSelfTestReport report(out, "correction-selftest");
    report.check("the card showed", false);
    EXPECT_EQ(report.finish(), 1);
    EXPECT_EQ(readAll(out), "correction-selftest FAIL the card showed\ncorrection-selftest FAIL: the card showed\n");
    std::fclose(out);
}

// The coroutine's frame holds its own share of the slot, so the slot lives as long as the frame
// does; scheduler is only a reference and must outlive the run.
Task<void> storePoll(Scheduler& scheduler, std::function<bool()> condition, std::chrono::milliseconds limit,
                     std::shared_ptr<std::optional<bool>> slot) {
    *slot = co_await pollUntil(scheduler, std::move(condition), limit);
}

TEST(PollUntil, AsksEveryFiftyMillisecondsAndOnceMoreAtTheDeadline) {
    struct Case {
        int trueFromCall;  // the condition holds from this call on (0: never)
        bool expected;
        int calls;
    };
    // 3 s of polling asks at 0, 50, ..., 2950 ms (60 calls), then once more.
    const Case cases[] = {{1, true, 1}, {5, true, 5}, {61, true, 61}, {0, false, 61}};
    for (const auto& c : cases) {
        ManualExecutor main;
        ManualScheduler scheduler;
        int calls = 0;
        auto slot = std::make_shared<std::optional<bool>>();
        // The call is counted before it is judged, so calls includes the one that succeeds.
        auto condition = [&] { return ++calls >= c.trueFromCall && c.trueFromCall > 0; };
        auto handle = spawn(main, storePoll(scheduler, condition, 3000ms, slot));
        // 100 steps of 50 ms make 5 s, past the 3 s limit, so a poll that never ended would fail
        // the checks below and not hang the test.
        for (int step = 0; step < 100 && !slot->has_value(); ++step) {
            // Draining first lets the coroutine reach its wait before time moves; the second drain
            // runs what the advance woke.
            main.drain();
            scheduler.advance(50ms);
            main.drain();
        }
        EXPECT_EQ(*slot, std::optional<bool>(c.expected)) << c.trueFromCall;
        EXPECT_EQ(calls, c.calls) << c.trueFromCall;
    }
}

}  // namespace
}  // namespace quillbox
