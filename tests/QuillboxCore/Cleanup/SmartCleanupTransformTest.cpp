/*
 * Checks how transforms, runs and pauses share one cleaner, which serves a single call at a time.
 * Work is started on the pool and held in place by scripted delays on a manual clock, so each test
 * can decide what is still running when the next request arrives. Stoppable delays stand for a
 * model that obeys a stop request, unstoppable ones for a model that works on after its caller has
 * given up. The record of calls then shows who reached the cleaner and whether the earlier call
 * had ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "QuillboxCore/Cleanup/SmartCleanup.hpp"
#include "Support/Async/Cancellation.hpp"
#include "ScriptedCleaner.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::ScriptedCleaner;
using test::waitUntil;

// For steps built by hand: ScriptedCleaner::answer() makes stoppable steps only, while many tests
// here need a delay that outlasts a stop request.
std::function<std::string(const std::string&)> answering(std::string text) {
    return [text](const std::string&) { return text; };
}

class SmartCleanupTransformTest : public ::testing::Test {
protected:
    // The fixed budget gives each run a deadline of 1 s whatever its length. The initialisers use
    // the scheduler, so it has to be declared before the other members.
    SmartCleanupTransformTest()
        : cleaner(std::make_shared<ScriptedCleaner>(scheduler, true)),
          cleanup(std::make_unique<SmartCleanup>(cleaner, [](std::size_t) -> Clock::Duration { return 1s; },
                                                 scheduler)) {}

    // Runs out delays left by abandoned calls, then waits for their tasks before the members are
    // destroyed.
    void TearDown() override {
        scheduler.advance(24h);
        blockingWait(cleanup->waitForPendingWork());
    }

    // Returns while the run is still going on the pool, so callers wait for its timers before they
    // move the clock.
    std::future<SmartCleanupResult> startRun(std::string text) {
        return test::start(cleanup->run(SmartCleanupRequest{.text = std::move(text), .level = CleanupLevel::light}));
    }

    ManualScheduler scheduler;
    std::shared_ptr<ScriptedCleaner> cleaner;
    std::unique_ptr<SmartCleanup> cleanup;
};

// Unlike a run, a transform neither strips tags nor trims white space.
TEST_F(SmartCleanupTransformTest, TheCleanersAnswerComesBackAsItIs) {
    cleaner->answer("  <text>Their going home.</text>\n");
    EXPECT_EQ(blockingWait(cleanup->transform(TextTransform::fixGrammar, "there going home")),
              "  <text>Their going home.</text>\n");
    const auto calls = cleaner->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "there going home");
    EXPECT_EQ(calls[0].context, CleanupContext({}, std::nullopt, S1MiniControls::benchmark, CleanupLevel::light,
                                               std::nullopt, std::nullopt, false, TextTransform::fixGrammar, false));
}

// The run gives up at 1 s, but the transform must still be waiting at 4 s and may start only at 5
// s, when the abandoned call ends.
TEST_F(SmartCleanupTransformTest, ATransformStartsOnlyAfterARunsModelTaskHasEnded) {
    // The run gives up at its 1 s deadline; its model call runs on for 5 s.
    cleaner->script(ScriptedCleaner::Step{answering("Send it."), nullptr, 5s, false});
    cleaner->answer("Shorter.");
    std::future<SmartCleanupResult> run = startRun("send it now please");
    // Makes sure the run has taken the first scripted step before the transform is queued.
    waitUntil([&] { return scheduler.pendingTimers() == 2; });
    std::future<std::string> shortened = test::start(cleanup->transform(TextTransform::shorter, "a long text"));
    scheduler.advance(1s);
    EXPECT_EQ(run.get().outcome, SmartOutcome::timeout);
    scheduler.advance(3s);
    EXPECT_FALSE(test::isReady(shortened));
    scheduler.advance(1s);
    EXPECT_EQ(shortened.get(), "Shorter.");
    const auto calls = cleaner->calls();
    ASSERT_EQ(calls.size(), 2u);
    // One call had ended when the transform's began, so the two did not overlap.
    EXPECT_EQ(calls[1].endedBefore, 1);
    EXPECT_EQ(calls[1].context.transform, TextTransform::shorter);
}

// A transform has no unchanged text to fall back on as a skipped run does, so a pause makes it
// throw, with a message that reaches the caller as it stands.
TEST_F(SmartCleanupTransformTest, APausedCleanupRefusesTransformsUntilResumed) {
    blockingWait(cleanup->pauseForModelUnload());
    try {
        blockingWait(cleanup->transform(TextTransform::moreFormal, "hey there"));
        FAIL() << "the transform ran while paused";
    } catch (const CleanerError& error) {
        EXPECT_EQ(error, CleanerError::unavailable("The cleanup model is unloading. Try again in a moment."));
        EXPECT_STREQ(error.what(), "The cleanup model is unloading. Try again in a moment.");
    }
    EXPECT_TRUE(cleaner->calls().empty());
    blockingWait(cleanup->resumeAfterModelLoad());
    cleaner->answer("Good day.");
    EXPECT_EQ(blockingWait(cleanup->transform(TextTransform::moreFormal, "hey there")), "Good day.");
}

TEST_F(SmartCleanupTransformTest, APauseLetsTheRunningRunFinishAndWaitsForIt) {
    cleaner->answer("Send it now, please.", 500ms);
    std::future<SmartCleanupResult> run = startRun("send it now please");
    waitUntil([&] { return scheduler.pendingTimers() == 2; });
    std::future<void> paused = test::start(cleanup->pauseForModelUnload());
    // One millisecond short of the answer at 500 ms, so the pause must still be waiting.
    scheduler.advance(499ms);
    EXPECT_FALSE(test::isReady(paused));
    scheduler.advance(1ms);
    const SmartCleanupResult result = run.get();
    EXPECT_EQ(result.outcome, SmartOutcome::ok);
    EXPECT_EQ(result.text, "Send it now, please.");
    paused.get();
    EXPECT_EQ(cleaner->ended.load(), 1);
}

// The run's caller has its timeout at 1 s, yet the model is busy until 3 s. The pause must hold at
// 2 s and return at 3 s, since unloading has to wait for the task and not just for the run.
TEST_F(SmartCleanupTransformTest, APauseWaitsForATimedOutTaskToReallyEnd) {
    cleaner->script(ScriptedCleaner::Step{answering("Send it."), nullptr, 3s, false});
    std::future<SmartCleanupResult> run = startRun("send it now please");
    waitUntil([&] { return scheduler.pendingTimers() == 2; });
    scheduler.advance(1s);
    EXPECT_EQ(run.get().outcome, SmartOutcome::timeout);
    std::future<void> paused = test::start(cleanup->pauseForModelUnload());
    scheduler.advance(1s);
    EXPECT_FALSE(test::isReady(paused));
    scheduler.advance(1s);
    paused.get();
    EXPECT_EQ(cleaner->ended.load(), 1);
}

// The clock is not moved before the result is read, so only the stop request can end the one-hour
// delay.
TEST_F(SmartCleanupTransformTest, CancellingTheCallerCancelsTheCleanersCall) {
    cleaner->script(ScriptedCleaner::Step{answering("never"), nullptr, 1h, true});
    TaskHandle caller;
    std::future<std::string> transformed =
        test::start(cleanup->transform(TextTransform::moreCasual, "Good day to you."), &caller);
    waitUntil([&] { return cleaner->started == 1; });
    caller.requestStop();
    EXPECT_THROW(transformed.get(), CancellationError);
    EXPECT_EQ(cleaner->ended.load(), 1);
}

TEST_F(SmartCleanupTransformTest, ACancelledTransformStillGivesWhatTheCleanerProduced) {
    // A cleaner call that does not look at its stop token.
    cleaner->script(ScriptedCleaner::Step{answering("Hey!"), nullptr, 2s, false});
    TaskHandle caller;
    std::future<std::string> transformed =
        test::start(cleanup->transform(TextTransform::moreCasual, "Good day to you."), &caller);
    // The delay must be registered before the clock moves, or the 2 s would be counted from a
    // later start and not run out.
    waitUntil([&] { return cleaner->started == 1 && scheduler.pendingTimers() == 1; });
    caller.requestStop();
    scheduler.advance(2s);
    // The stop request does not discard an answer the cleaner went on to produce.
    EXPECT_EQ(transformed.get(), "Hey!");
}

// The transform is stopped while the run's call still has the cleaner. Once that call ends at 3 s,
// the transform must fail with the cancellation and not use its turn.
TEST_F(SmartCleanupTransformTest, ACallerCancelledWhileWaitingNeverReachesTheCleaner) {
    cleaner->script(ScriptedCleaner::Step{answering("Send it."), nullptr, 3s, false});
    std::future<SmartCleanupResult> run = startRun("send it now please");
    waitUntil([&] { return scheduler.pendingTimers() == 2; });
    TaskHandle caller;
    std::future<std::string> transformed =
        test::start(cleanup->transform(TextTransform::shorter, "a long text"), &caller);
    caller.requestStop();
    scheduler.advance(3s);
    EXPECT_THROW(transformed.get(), CancellationError);
    EXPECT_EQ(cleaner->calls().size(), 1u);
}

TEST_F(SmartCleanupTransformTest, TransformsAreServedInOrder) {
    cleaner->answer("First.", 2s);
    cleaner->answer("Second.");
    std::future<std::string> first = test::start(cleanup->transform(TextTransform::fixGrammar, "first"));
    // The first transform has only its model delay pending: a transform sets no deadline of its
    // own.
    waitUntil([&] { return cleaner->started == 1 && scheduler.pendingTimers() == 1; });
    std::future<std::string> second = test::start(cleanup->transform(TextTransform::fixGrammar, "second"));
    scheduler.advance(2s);
    EXPECT_EQ(first.get(), "First.");
    EXPECT_EQ(second.get(), "Second.");
    const auto calls = cleaner->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "second");
    EXPECT_EQ(calls[1].endedBefore, 1);
}

// The deadline includes time spent waiting for a transform. The run gives up at 1 s without having
// called the cleaner, hence no fingerprint, and the transform still finishes at 3 s.
TEST_F(SmartCleanupTransformTest, ARunWaitsForATransformWithinItsDeadline) {
    cleaner->answer("Shorter.", 3s);
    std::future<std::string> shortened = test::start(cleanup->transform(TextTransform::shorter, "a long text"));
    waitUntil([&] { return cleaner->started == 1 && scheduler.pendingTimers() == 1; });
    std::future<SmartCleanupResult> run = startRun("send it now please");
    waitUntil([&] { return scheduler.pendingTimers() == 2; });
    scheduler.advance(1s);
    const SmartCleanupResult result = run.get();
    EXPECT_EQ(result.outcome, SmartOutcome::timeout);
    EXPECT_EQ(result.promptSHA, std::nullopt);
    scheduler.advance(2s);
    EXPECT_EQ(shortened.get(), "Shorter.");
    EXPECT_EQ(cleaner->calls().size(), 1u);
}

// Nothing advances the clock here, so a wait that depended on a timer would block.
TEST_F(SmartCleanupTransformTest, WaitingWithNothingPendingReturnsAtOnce) {
    blockingWait(cleanup->waitForPendingWork());
    blockingWait(cleanup->resumeAfterModelLoad());  // without a pause: harmless
    cleaner->answer("Fine.");
    EXPECT_EQ(blockingWait(cleanup->transform(TextTransform::fixGrammar, "fine")), "Fine.");
}

}  // namespace
}  // namespace quillbox
