/*
 * Tests how EditorHints::gather collects terms from a caret read, a window title and a file lister
 * under one deadline. The fixture runs the gathering on a manually drained executor with manual
 * time, while the blocking caret read goes to a thread pool. A test starts a gathering, moves time
 * if a source is to be late, and calls finish to drain until the terms are there. The shared
 * ReadGate admits one caret read at a time and stays taken until that read returns, even after the
 * gathering has ended. A source that is late, failing or skipped must not cost the terms of the
 * others.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxCore/Speech/EditorHints.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/TestTimers.hpp"

using namespace quillbox;
using namespace std::chrono_literals;
using Terms = std::vector<VocabularyBias::Term>;
using Strings = std::vector<std::string>;

namespace {

// The result is shared between the test and this coroutine, so it stays valid whichever of them
// ends first.
Task<> store(Task<Terms> task, std::shared_ptr<std::optional<Terms>> out) { *out = co_await std::move(task); }

Strings texts(const Terms& terms) {
    Strings out;
    for (const auto& term : terms) out.push_back(term.text);
    return out;
}


EditorHints::FileLister listing(Strings paths) {
    // The paths go in as an argument because the inner lambda is a temporary: its captures would
    // be gone once the call returns, whereas the parameter lives in the coroutine's frame.
    return [paths] { return [](Strings p) -> Task<Strings> { co_return p; }(paths); };
}

// A lister that waits on the scheduler far longer than any deadline and
// records whether it was asked to stop.
EditorHints::FileLister slowListing(Scheduler& scheduler, std::shared_ptr<std::atomic<bool>> cancelled) {
    return [&scheduler, cancelled] {
        return [](Scheduler& clock, std::shared_ptr<std::atomic<bool>> flag) -> Task<Strings> {
            try {
                co_await clock.sleepFor(10s);
            } catch (const CancellationError&) {
                *flag = true;
                // Rethrown after the flag is set, so that the lister ends as cancelled and never
                // reaches its file name.
                throw;
            }
            co_return Strings{"lateFileName.ts"};
        }(scheduler, cancelled);
    };
}

class Gathering : public testing::Test {
protected:
    // Drains once before returning, so a gathering that needs neither time nor another thread has
    // its terms already when the caller looks.
    std::shared_ptr<std::optional<Terms>> start(EditorHints::Input input, Clock::Duration deadline) {
        auto out = std::make_shared<std::optional<Terms>>();
        spawn(executor, store(EditorHints::gather(std::move(input), deadline, scheduler, pool), out));
        executor.drain();
        return out;
    }
    // Drains the executor until the gathering has ended.
    bool finish(const std::shared_ptr<std::optional<Terms>>& out) {
        // Draining once would not do: the caret read ends on a pool thread, which may hand its
        // continuation to the executor at a later moment.
        return test::holdsWithin([&] {
            executor.drain();
            return out->has_value();
        });
    }

    ManualScheduler scheduler;
    ManualExecutor executor;
    // Members are destroyed in reverse order, so the pool goes before the executor and the
    // scheduler declared above it.
    ThreadPool pool{2};
    // Shared, because a read that outlasts its gathering must still find the gate in order to
    // clear it.
    std::shared_ptr<EditorHints::ReadGate> gate = std::make_shared<EditorHints::ReadGate>();
};

}  // namespace

TEST_F(Gathering, NothingToReadGivesNothingAtOnce) {
    auto out = start({.files = listing({}), .readGate = gate}, EditorHints::defaultDeadline);
    ASSERT_TRUE(out->has_value());  // no time passed, no thread involved
    EXPECT_TRUE((*out)->empty());
}

TEST_F(Gathering, TitleNeedsBothTheTitleAndItsStyle) {
    // The file name would make a good term, but without a style the title is not taken apart and
    // gives nothing.
    auto withoutStyle = start({.windowTitle = "zorbWidget.ts \u2014 orchardly", .files = listing({}), .readGate = gate},
                              EditorHints::defaultDeadline);
    auto withoutTitle =
        start({.titleStyle = EditorHints::TitleStyle::vscode, .files = listing({}), .readGate = gate}, 150ms);
    // test is dropped as an everyday word, the editor's own name is not a term, and
    // src/zorbWidget.ts repeats the stem already taken from the title.
    auto both = start({.windowTitle = "zorbWidget.test.ts \u2014 quillproj \u2014 Visual Studio Code",
                       .titleStyle = EditorHints::TitleStyle::vscode,
                       .files = listing({"docs/readme.md", "src/zorbWidget.ts", "lib/flumox.rs"}),
                       .readGate = gate},
                      150ms);
    ASSERT_TRUE(withoutStyle->has_value() && withoutTitle->has_value() && both->has_value());
    EXPECT_TRUE((*withoutStyle)->empty());
    EXPECT_TRUE((*withoutTitle)->empty());
    // The title's file stems, its project, then the files' stems.
    EXPECT_EQ(texts(**both), (Strings{"zorbWidget", "quillproj", "readme", "flumox"}));
}

TEST_F(Gathering, CaretReadOnAPoolThreadWithTheDeadlineAndTheInputForAMissingSide) {
    // Atomic because the reader sets it on a pool thread. The plain variables beside it are looked
    // at only after finish has seen the gathering end.
    std::atomic<bool> called{false};
    std::thread::id readerThread;
    Clock::SteadyTime seenDeadline{};
    // The reader is handed a point in time, not a duration. Manual time stands still here, so the
    // expected value can be worked out beforehand.
    const Clock::SteadyTime expected = scheduler.clock().uptime() + 150ms;
    EditorHints::Input input{
        .cursorBefore = "staleBefore value",
        .cursorAfter = "afterSideName()",
        .readCursor =
            [&](Clock::SteadyTime deadline) {
                readerThread = std::this_thread::get_id();
                seenDeadline = deadline;
                called = true;
                // The text before the caret replaces the input's stale one, so staleBefore must
                // not show up. The side after the caret is missing, so the input's afterSideName()
                // is used for it.
                return std::optional<InsertionContext>(InsertionContext("let userName = parseJSONResponse(", std::nullopt));
            },
        .files = listing({}),
        .readGate = gate,
    };
    auto out = start(std::move(input), 150ms);
    ASSERT_TRUE(finish(out));
    EXPECT_TRUE(called);
    EXPECT_NE(readerThread, std::this_thread::get_id());
    EXPECT_EQ(seenDeadline, expected);
    EXPECT_EQ(texts(**out), (Strings{"parseJSONResponse", "userName", "afterSideName"}));
    // The read has returned, so the gate is open for the next gathering.
    EXPECT_FALSE(gate->isBusy());
}

TEST_F(Gathering, ZeroDeadlineSkipsTheReadAndCancelsTheLister) {
    std::atomic<bool> called{false};
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    EditorHints::Input input{
        .cursorBefore = "knownCaretName ",
        .windowTitle = "flumox.rs \u2014 quillproj",
        .titleStyle = EditorHints::TitleStyle::vscode,
        .readCursor =
            [&](Clock::SteadyTime) {
                called = true;
                return std::optional<InsertionContext>();
            },
        .files = slowListing(scheduler, cancelled),
        .readGate = gate,
    };
    // A duration of zero puts the deadline at the present uptime, which already counts as past.
    auto out = start(std::move(input), 0s);
    EXPECT_FALSE(gate->isBusy());  // cleared because the read never started
    scheduler.advance(0s);         // the lister's time-out, due at once
    ASSERT_TRUE(finish(out));
    EXPECT_FALSE(called);
    EXPECT_TRUE(test::holdsWithin([&] { return cancelled->load(); }));
    // The caret text from the input stands in for the skipped read, and the title needs no
    // waiting, so both still give terms.
    EXPECT_EQ(texts(**out), (Strings{"knownCaretName", "flumox", "quillproj"}));
}

TEST_F(Gathering, BusyGateSkipsTheReaderAndUsesTheInputCaretTexts) {
    ASSERT_TRUE(gate->tryEnter());  // a read still in flight
    std::atomic<bool> called{false};
    EditorHints::Input input{
        .cursorBefore = "beforeCaretName = ",
        .cursorAfter = "afterCaretName",
        .readCursor =
            [&](Clock::SteadyTime) {
                called = true;
                return std::optional<InsertionContext>(InsertionContext("readCaretName", "readAfterName"));
            },
        .files = listing({}),
        .readGate = gate,
    };
    // With the gate taken no thread is involved, and the lister answers at once, so the terms are
    // there without finish or an advance.
    auto out = start(std::move(input), 150ms);
    ASSERT_TRUE(out->has_value());
    EXPECT_FALSE(called);
    EXPECT_EQ(texts(**out), (Strings{"beforeCaretName", "afterCaretName"}));
    EXPECT_TRUE(gate->isBusy());  // not ours to clear
}

TEST_F(Gathering, LateReaderIsLeftOutAndKeepsTheGateUntilItReturns) {
    // The reader on the pool thread refers to these locals, so the test must not return while it
    // still loops.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    EditorHints::Input late{
        .readCursor =
            [&](Clock::SteadyTime) {
                entered = true;
                while (!release) std::this_thread::sleep_for(1ms);
                return std::optional<InsertionContext>(InsertionContext("tooLateName", std::nullopt));
            },
        .files = listing({}),
        .readGate = gate,
    };
    auto first = start(std::move(late), 150ms);
    // Time may move only after the reader is inside; otherwise the deadline could pass before the
    // read starts and the case would be a skipped read.
    ASSERT_TRUE(test::holdsWithin([&] { return entered.load(); }));
    EXPECT_FALSE(first->has_value());
    scheduler.advance(150ms);
    ASSERT_TRUE(finish(first));
    EXPECT_TRUE((*first)->empty());
    // The terms are out but the reader is still blocked, and the held gate keeps a second read
    // from starting beside it.
    EXPECT_TRUE(gate->isBusy());

    std::atomic<bool> secondCalled{false};
    EditorHints::Input second{
        .cursorBefore = "fallbackName",
        .readCursor =
            [&](Clock::SteadyTime) {
                secondCalled = true;
                return std::optional<InsertionContext>();
            },
        .files = listing({}),
        .readGate = gate,
    };
    auto next = start(std::move(second), 150ms);
    // The second gathering does not queue behind the stuck read; it ends at once with the caret
    // text from its input.
    ASSERT_TRUE(next->has_value());
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(texts(**next), (Strings{"fallbackName"}));

    release = true;
    // The gate clears when the late reader returns, which also ends its use of the locals above.
    EXPECT_TRUE(test::holdsWithin([&] { return !gate->isBusy(); }));
}

TEST_F(Gathering, ListerSlowerThanTheDeadlineGivesNoFileTermsAndIsCancelled) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> read{false};
    EditorHints::Input input{
        .readCursor =
            [&](Clock::SteadyTime) {
                read = true;
                return std::optional<InsertionContext>(InsertionContext("caretSideName", std::nullopt));
            },
        .files = slowListing(scheduler, cancelled),
        .readGate = gate,
    };
    // The caret read runs on an executor of the test's own, so that it has
    // surely returned before the deadline comes.
    ManualExecutor readers;
    // Spawned by hand, since start would pass the fixture's pool instead of the readers executor.
    auto out = std::make_shared<std::optional<Terms>>();
    spawn(executor, store(EditorHints::gather(std::move(input), 150ms, scheduler, readers), out));
    executor.drain();
    // The caret read runs while the lister waits.
    readers.drain();
    executor.drain();
    ASSERT_TRUE(read);
    EXPECT_FALSE(out->has_value());
    // At 149ms the caret terms are ready, yet the gathering still waits for the lister; the next
    // millisecond reaches the deadline of 150ms.
    scheduler.advance(149ms);
    executor.drain();
    EXPECT_FALSE(out->has_value());
    scheduler.advance(1ms);
    ASSERT_TRUE(test::holdsWithin([&] {
        // Both executors are drained on each check, so the gathering can go on whichever of them
        // holds its next step.
        readers.drain();
        executor.drain();
        return out->has_value();
    }));
    // The lister's wait ends on the thread that cancels it, which may come
    // after the gathering has handed back its terms.
    EXPECT_TRUE(test::holdsWithin([&] { return cancelled->load(); }));
    EXPECT_EQ(texts(**out), (Strings{"caretSideName"}));
}

TEST_F(Gathering, FailingSourcesContributeNothing) {
    EditorHints::Input input{
        .cursorBefore = "inputCaretName",
        .windowTitle = "flumox.rs \u2014 quillproj",
        .titleStyle = EditorHints::TitleStyle::vscode,
        .readCursor = [](Clock::SteadyTime) -> std::optional<InsertionContext> {
            throw std::runtime_error("accessibility tree gone");
        },
        .files = [] { return []() -> Task<Strings> { throw std::runtime_error("no listing"); co_return Strings{}; }(); },
        .readGate = gate,
    };
    auto out = start(std::move(input), 150ms);
    ASSERT_TRUE(finish(out));
    // A failed read counts like a missing one: the input's caret text is used, and the title terms
    // follow.
    EXPECT_EQ(texts(**out), (Strings{"inputCaretName", "flumox", "quillproj"}));
    // The gate must open after a throw too, or later gatherings sharing it would go without a
    // caret read.
    EXPECT_FALSE(gate->isBusy());
}
