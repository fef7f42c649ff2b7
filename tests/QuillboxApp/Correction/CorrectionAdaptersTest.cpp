/*
 * Checks the adapters that connect the correction watcher to the accessibility bus, the process
 * table and the history database. The field reader runs over a fake bus and a clock that stands
 * still, so the timeout of each call can be compared exactly. The store writer runs under a
 * complete watcher: an offer is shown by poll steps, its row appears in a real history file, and
 * the answer then fills in that row. Writes finish apart from the poll steps, so those tests drain
 * the main queue until the result is there.
 */
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "WatcherRig.hpp"
#include "support/LogCapture.hpp"
#include "support/TestTimers.hpp"

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;

const auto fieldRef = AccessibleElement::object(":1.7", "/org/a11y/atspi/accessible/9");

TEST(AccessibilityFieldReader, ReadsTheWholeTextUnderTheMessagingTimeout) {
    auto accessibility = std::make_shared<FakeAccessibility>();
    FakeWorkspace workspace;
    ManualClock clock;
    auto focusReader = std::make_shared<AccessibilityFocusReader>(accessibility, workspace, clock);
    AccessibilityFieldReader reader(focusReader);
    // The line break must come back unchanged: the reader hands on the whole value, not one line.
    accessibility->set(fieldRef, {.strings = {{"AXValue", "first line\nsecond line"}}});
    const FocusedElement field(nullptr, fieldRef);

    struct Case {
        const char* name;
        std::optional<Clock::Duration> deadlineIn;
        AccessibilityTimeout timeout;
    };
    // The timeout is the time left until the deadline, kept between 5 ms and 250 ms. So 10 s is
    // cut to 250 ms, 100 ms passes as it is, and both 2 ms and a deadline one second ago give 5
    // ms.
    const std::vector<Case> cases = {
        {"no deadline", std::nullopt, 250ms},
        {"a deadline far away", 10s, 250ms},
        {"a deadline 100 ms away", 100ms, 100ms},
        {"a deadline 2 ms away", 2ms, 5ms},
        {"a deadline passed", -1s, 5ms},
    };
    for (const Case& c : cases) {
        // The deadline is a point in uptime, set on the shared focus reader and not passed with
        // the read. The case without one must clear it, or a deadline set earlier would still
        // apply.
        focusReader->setDeadline(c.deadlineIn ? std::optional(clock.uptime() + *c.deadlineIn) : std::nullopt);
        // Leaves only this case's call in the list, so the size check below proves that one read
        // costs one bus call.
        accessibility->clearCalls();
        EXPECT_EQ(reader.value(field), "first line\nsecond line") << c.name;
        const auto calls = accessibility->calls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].name, "AXValue") << c.name;
        EXPECT_EQ(calls[0].timeout, c.timeout) << c.name;
    }
    // A value that is not a string, or no element at all.
    accessibility->set(fieldRef, {.integers = {{"AXValue", 7}}});
    EXPECT_EQ(reader.value(field), std::nullopt);
    EXPECT_FALSE(reader.isSecureInputEnabled());
}

TEST(AccessibilityFieldReader, KnowsWhetherAProcessStillRuns) {
    EXPECT_TRUE(AccessibilityFieldReader::isProcessRunning(::getpid()));
    // Zero and negative numbers stand for process groups in POSIX calls, not for one process, so
    // they must count as not running.
    EXPECT_FALSE(AccessibilityFieldReader::isProcessRunning(0));
    EXPECT_FALSE(AccessibilityFieldReader::isProcessRunning(-5));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Leaves the child at once with _exit, so it neither runs the parent's exit handlers nor
    // flushes its copied output buffers, nor goes on with the tests.
    if (child == 0) ::_exit(0);
    // Exited but not yet reaped: gone for the watcher.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child as a zombie. Without it the child would be
    // reaped here, and the next check would no longer cover the zombie state.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(AccessibilityFieldReader::isProcessRunning(child));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(AccessibilityFieldReader::isProcessRunning(child));

    // A process name with spaces and parentheses, read from a process table.
    TempDir proc;
    std::filesystem::create_directories(proc.path() / "31");
    // The state letter follows the last closing parenthesis. Cutting at the first one would leave
    // "name)" where S is expected; in process 32 the "(S)" inside the name must not hide the real
    // state Z.
    std::ofstream(proc.path() / "31" / "stat") << "31 (odd ) name) S 1 31 31 0 -1";
    std::filesystem::create_directories(proc.path() / "32");
    std::ofstream(proc.path() / "32" / "stat") << "32 (odd (S) name) Z 1 32 32 0 -1";
    EXPECT_TRUE(AccessibilityFieldReader::isProcessRunning(31, proc.path()));
    EXPECT_FALSE(AccessibilityFieldReader::isProcessRunning(32, proc.path()));
    // There is no folder for 33, which reads as a process that has ended.
    EXPECT_FALSE(AccessibilityFieldReader::isProcessRunning(33, proc.path()));
}

// The watcher over a real history file, with one dictation row.
struct HistoryRig : WatcherRig {
    // The folder belongs to the base class, so it exists before this file is opened and is removed
    // only after the history is gone.
    std::shared_ptr<TranscriptStore> history = std::make_shared<TranscriptStore>(dir.path() / "history.sqlite");

    HistoryRig() {
        // The row D1 has to be there first: a correction for a dictation that the history doesn't
        // know is not written, as the failing case below shows.
        history->begin(DictationStart{.id = "D1",
                                      .startedAt = std::chrono::system_clock::now(),
                                      .timeZone = TimeZone::utc(),
                                      .mode = DictationMode::hold,
                                      .trigger = DictationTrigger::fn,
                                      .target = DictationTarget{},
                                      .retryOf = std::nullopt,
                                      .appVersion = std::nullopt,
                                      .osVersion = std::nullopt});
        // The base constructor has already built a watcher around the fake store. The watcher gets
        // its store when it is made, so swapping the pointer takes effect only through a second
        // build.
        store = std::make_shared<CorrectionStoreWriter>(history);
        build();
    }
    // Shows the zorbex offer for dictation `id`.
    void offer(const std::string& id) {
        paste("open the zorbex panel now", id);
        field->text = "open the Zorbix panel now";
        // The first poll sees the edit and the next four find it unchanged, so the fifth evaluates
        // it and shows the offer.
        polls(5);
    }
    void drainUntil(const std::function<bool()>& condition) {
        // The queue is drained before each check because work posted to the manual queue runs only
        // when someone drains it. Waiting on the condition alone could block for good.
        waitUntil([&] {
            MainQueue::manual().drain();
            return condition();
        });
    }
};

TEST(CorrectionStoreWriter, RecordsTheOfferAndItsAnswerInTheHistory) {
    HistoryRig rig;
    rig.offer("D1");
    ASSERT_EQ(rig.cards->shown.size(), 1u);
    // Waits for the offer's row before answering, so that the answer has a row to go to.
    rig.drainUntil([&] { return rig.history->corrections("D1").size() == 1; });
    rig.watcher->resolveOffer(OfferResolution::declined);
    rig.drainUntil([&] { return rig.history->corrections("D1").at(0).accepted.has_value(); });
    const CorrectionRecord row = rig.history->corrections("D1").at(0);
    EXPECT_EQ(row.kind, CorrectionKind::remember);
    EXPECT_EQ(row.heard, "zorbex");
    EXPECT_EQ(row.corrected, "Zorbix");
    // An answered no, which differs from the empty value of an offer still open.
    EXPECT_EQ(row.accepted, false);
}

TEST(CorrectionStoreWriter, AFailingStoreOnlyLogs) {
    LogCapture logs;
    HistoryRig rig;
    // No such dictation in the history: its row cannot be written.
    rig.offer("missing");
    ASSERT_EQ(rig.cards->shown.size(), 1u);
    rig.drainUntil([&] { return logs.contains("corrections", "offer not recorded: "); });
    // The card can be accepted although its offer was never recorded: the dictionary and the
    // ledger change, and only the history stays empty.
    EXPECT_TRUE(rig.watcher->accept(rig.cards->shown[0]));
    rig.watcher->resolveOffer(OfferResolution::accepted);
    rig.polls(1);
    EXPECT_EQ(rig.vocabulary->currentRules(), std::vector<DictionaryRule>{DictionaryRule("zorbex", "Zorbix", false)});
    EXPECT_EQ(rig.ledger->file().learned.size(), 1u);
    EXPECT_TRUE(rig.history->corrections("missing").empty());

}

}  // namespace
}  // namespace quillbox::test
