/*
 * Checks how ParakeetInferenceGate shares one recognition slot between finals, which wait their
 * turn, and previews, which give up when the slot is taken. Most tests drive the tasks by hand:
 * spawn() queues a task on the manual executor, drain() runs what is ready, and advance() on the
 * manual clock ends a holder's sleep, so the interleaving is fixed. The tasks append to a shared
 * log, and its order is what these tests compare. The last test uses real threads and atomic
 * counters instead, and looks for overlap rather than order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxCore/Speech/ParakeetInferenceGate.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// Tasks driven by hand on one executor, with time on a manual clock.
struct GateFixture : ::testing::Test {
    ManualExecutor executor;
    ManualScheduler scheduler;
    ParakeetInferenceGate gate;
    std::vector<std::string> log;

    // A final that holds the gate for the duration, then logs its name.
    Task<> final(std::string name, Clock::Duration holdFor = 0s) {
        // A cancelled final surfaces here as a CancellationError thrown out of withFinal; its body
        // has not logged the name by then, so the log gets one entry either way.
        try {
            // The name is captured by copy because the catch block below still needs it after the
            // body has been moved into the gate.
            auto body = [this, name, holdFor]() -> Task<> {
                // With the default of zero the body has no suspension point and finishes in one go
                // once it is started.
                if (holdFor > 0s) co_await scheduler.sleepFor(holdFor);
                log.push_back(name);
            };
            co_await gate.withFinal(std::move(body));
        } catch (const CancellationError&) {
            log.push_back(name + " cancelled");
        }
    }

    Task<> preview(std::string name) {
        auto body = [name]() -> Task<std::string> { co_return name + " heard"; };
        // An empty optional means the gate was taken and the body did not run.
        std::optional<std::string> result = co_await gate.withPreview(std::move(body));
        log.push_back(result ? *result : name + " skipped");
    }
};

using InferenceGate = GateFixture;

}  // namespace

TEST_F(InferenceGate, QueuedFinalsRunInArrivalOrderAndPreviewsAreSkipped) {
    spawn(executor, final("holder", 1s));
    executor.drain();
    for (const char* name : {"first", "second", "third"}) spawn(executor, final(name));
    executor.drain();
    spawn(executor, preview("early preview"));
    executor.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"early preview skipped"}));

    // The holder wakes and releases: the gate passes to "first" before it
    // even runs, so a preview at that instant finds the gate taken.
    scheduler.advance(1s);
    // A single step runs here, the holder's wake-up. A full drain would let all the queued finals
    // finish, and the late preview would then find the gate free.
    ASSERT_TRUE(executor.runOne());
    EXPECT_TRUE(gate.isOccupied());
    spawn(executor, preview("late preview"));
    executor.drain();
    // "first" was already queued to resume when the late preview was spawned, and "second" becomes
    // ready when "first" releases, so the skipped preview lands between them.
    EXPECT_EQ(log, (std::vector<std::string>{"early preview skipped", "holder", "first", "late preview skipped",
                                             "second", "third"}));
    EXPECT_FALSE(gate.isOccupied());

    log.clear();
    spawn(executor, preview("free preview"));
    executor.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"free preview heard"}));
}

TEST_F(InferenceGate, CancelledWaiterKeepsItsPlaceAndPassesTheGateOn) {
    spawn(executor, final("holder", 1s));
    executor.drain();
    TaskHandle cancelled = spawn(executor, final("middle"));
    spawn(executor, final("last"));
    executor.drain();
    cancelled.requestStop();
    executor.drain();
    EXPECT_TRUE(log.empty());  // still waiting for its turn

    scheduler.advance(1s);
    executor.drain();
    // The gate reaches "middle" first; its cancellation is reported there, and the gate goes on to
    // "last" instead of being lost.
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "middle cancelled", "last"}));
    EXPECT_FALSE(gate.isOccupied());

    // A cancelled last waiter leaves the gate free.
    log.clear();
    spawn(executor, final("holder", 1s));
    executor.drain();
    TaskHandle lastOne = spawn(executor, final("only waiter"));
    executor.drain();
    lastOne.requestStop();
    scheduler.advance(1s);
    executor.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "only waiter cancelled"}));
    EXPECT_FALSE(gate.isOccupied());
}

TEST_F(InferenceGate, StoppedBeforeAskingNeverTouchesTheGate) {
    spawn(executor, final("holder", 1s));
    executor.drain();
    TaskHandle handle = spawn(executor, final("stopped"));
    handle.requestStop();  // before the task first runs
    executor.drain();
    // The report comes while the holder still sleeps, unlike that of a waiter stopped after it had
    // queued, which comes at its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"stopped cancelled"}));
    scheduler.advance(1s);
    executor.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"stopped cancelled", "holder"}));
    EXPECT_FALSE(gate.isOccupied());
}

TEST_F(InferenceGate, FailingBodiesReleaseTheGate) {
    EXPECT_THROW(blockingWait(gate.withFinal([]() -> Task<int> {
                     throw std::runtime_error("recogniser failed");
                     // Not reached, but it makes the lambda a coroutine, so the exception comes
                     // out of awaiting the task and not out of calling the lambda.
                     co_return 0;
                 })),
                 std::runtime_error);
    EXPECT_FALSE(gate.isOccupied());
    EXPECT_THROW(blockingWait(gate.withPreview([]() -> Task<int> {
                     throw std::runtime_error("preview failed");
                     co_return 0;
                 })),
                 std::runtime_error);
    EXPECT_FALSE(gate.isOccupied());
    // A gate still held after the failures above would block this call forever.
    EXPECT_EQ(blockingWait(gate.withFinal([]() -> Task<int> { co_return 7; })), 7);
}

TEST(InferenceGateThreads, OneRecognitionAtATimeAcrossThreads) {
    ParakeetInferenceGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> finals{0};
    std::atomic<int> previews{0};
    auto body = [&]() -> Task<int> {
        // fetch_add returns the count before the addition: 0 means this body is alone, anything
        // else means another one is inside. The yield below widens the window in which an overlap
        // would show.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::yield();
        inside.fetch_sub(1);
        co_return 1;
    };
    auto worker = [&](int index) -> Task<> {
        if (index % 3 == 0) {
            std::optional<int> ran = co_await gate.withPreview(body);
            if (ran) previews.fetch_add(1);
        } else {
            finals.fetch_add(co_await gate.withFinal(body));
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop variable changes while the thread runs. The gate, the
        // counters and both lambdas are shared by reference and stay alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) blockingWait(worker(t * 200 + i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    int expectedFinals = 0;
    // The four threads cover the indexes 0 to 799 once each. 267 of them are multiples of three
    // and ask for previews, which leaves 533 finals; how many previews run depends on timing.
    for (int i = 0; i < 4 * 200; ++i) expectedFinals += i % 3 != 0;
    EXPECT_EQ(finals.load(), expectedFinals);  // every final ran, none was skipped
    EXPECT_FALSE(gate.isOccupied());
}
