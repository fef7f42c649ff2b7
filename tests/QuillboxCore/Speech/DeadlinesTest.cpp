/*
 * Checks two ways of bounding work by a deadline: runBlocking, which runs a blocking callable on
 * another thread, and withTimeout, which limits a coroutine. Time is a ManualScheduler that the
 * tests move with advance, so no test waits out a real deadline. Where a test must look at a task
 * before it ends, store runs it on a ManualExecutor and the outcome appears in a Result after a
 * drain; the others simply block on the value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "QuillboxCore/Speech/EditorHints.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// Collects the outcome of a task that runs on a manual executor.
template <class T>
struct Result {
    // The inner optional is the task's own answer: nullopt there means the deadline won, while an
    // empty outer one means the task is still pending.
    std::optional<std::optional<T>> value;  // outer: the task has ended
};

template <class T>
Task<> store(Task<std::optional<T>> task, Result<T>& result) {
    result.value = co_await std::move(task);
}

// Waits (really) until the flag is set by another thread.
void waitFor(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::yield();
}

}  // namespace

TEST(RunBlocking, WorkThatFinishesInTimeGivesItsValueFromAnotherThread) {
    ManualScheduler scheduler;
    std::thread::id workThread;
    const std::optional<int> value = blockingWait(EditorHints::runBlocking(
        scheduler.clock().uptime() + 1s, nullptr,
        [&workThread] {
            workThread = std::this_thread::get_id();
            return 42;
        },
        scheduler));
    EXPECT_EQ(value, 42);
    EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST(RunBlocking, DeadlineAlreadyPastRunsTheFallbackAndNotTheWork) {
    ManualScheduler scheduler;
    bool fallback = false;
    bool worked = false;
    const std::optional<int> value = blockingWait(EditorHints::runBlocking(
        scheduler.clock().uptime(), [&fallback] { fallback = true; },
        [&worked] {
            worked = true;
            return 1;
        },
        scheduler));
    EXPECT_EQ(value, std::nullopt);
    EXPECT_TRUE(fallback);
    EXPECT_FALSE(worked);
}

TEST(RunBlocking, WorkThatOutlastsTheDeadlineGivesNothingAndStillCompletes) {
    ManualScheduler scheduler;
    ManualExecutor executor;
    // Atomics, because the work sets and reads these on another thread while the test spins on
    // them.
    std::atomic<bool> started{false};
    std::atomic<bool> mayFinish{false};
    std::atomic<bool> finished{false};
    Result<std::string> result;
    spawn(executor, store(EditorHints::runBlocking(
                              scheduler.clock().uptime() + 500ms, nullptr,
                              [&] {
                                  started = true;
                                  waitFor(mayFinish);
                                  finished = true;
                                  return std::string("late");
                              },
                              scheduler),
                          result));
    // Starts the task and so hands over the work; without this drain the wait for started would
    // never end.
    executor.drain();
    waitFor(started);
    scheduler.advance(500ms);  // the deadline fires while the work still runs
    executor.drain();
    ASSERT_TRUE(result.value.has_value());
    EXPECT_EQ(*result.value, std::nullopt);
    // The work refers to locals of this test, so the test must let it go and see finished before
    // returning.
    mayFinish = true;
    waitFor(finished);  // the work was not interrupted
    // Gives a late result the chance to arrive, to show that it does not replace the nullopt
    // already stored.
    executor.drain();
    EXPECT_EQ(*result.value, std::nullopt);
}

TEST(DeadlineTimeout, FastOperationGivesItsValue) {
    ManualScheduler scheduler;
    ManualExecutor executor;
    Result<int> result;
    spawn(executor, store(withTimeout(1500ms, []() -> Task<int> { co_return 5; }(), scheduler), result));
    executor.drain();
    ASSERT_TRUE(result.value.has_value());
    EXPECT_EQ(*result.value, 5);
}

TEST(DeadlineTimeout, SlowOperationGivesNothingAndIsCancelled) {
    ManualScheduler scheduler;
    ManualExecutor executor;
    Result<int> result;
    bool cancelled = false;
    // Scheduler and flag are parameters, because a coroutine keeps its parameters in its own frame
    // but reaches captures through the lambda object.
    auto slow = [](Scheduler& clock, bool& wasCancelled) -> Task<int> {
        try {
            co_await clock.sleepFor(3s);
        } catch (const CancellationError&) {
            wasCancelled = true;
            // Rethrown so that the operation ends as cancelled instead of going on to return 1.
            throw;
        }
        co_return 1;
    };
    spawn(executor, store(withTimeout(1500ms, slow(scheduler, cancelled), scheduler), result));
    executor.drain();
    // One millisecond short of the 1500ms limit; the next advance reaches it exactly, well before
    // the 3s sleep would end.
    scheduler.advance(1499ms);
    executor.drain();
    EXPECT_FALSE(result.value.has_value());
    scheduler.advance(1ms);
    executor.drain();
    ASSERT_TRUE(result.value.has_value());
    EXPECT_EQ(*result.value, std::nullopt);
    EXPECT_TRUE(cancelled);
}
