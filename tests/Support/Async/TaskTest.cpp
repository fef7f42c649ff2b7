/*
 * Tests the coroutine task type together with the executors that run it. Small coroutines return,
 * throw, nest or hop between threads, and blockingWait runs them to the end and passes on their
 * value or exception. The executor tests check order, exclusion and shutdown with counters and
 * latches. The last tests cover detached tasks, whose failures are visible only in the log, so
 * they capture it and poll the handles until the tasks have finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/LogCapture.hpp"

using namespace quillbox;

namespace {

Task<int> leaf(int value) { co_return value; }

Task<int> failingLeaf(std::string message) {
    throw std::runtime_error(message);
    // Never reached, but it makes the function a coroutine: without it the exception would leave
    // the call itself instead of being kept until the task is awaited.
    co_return 0;
}

// Depth 5 awaits five nested calls down to leaf(1), and each level adds one on the way back,
// giving 6.
Task<int> middle(int depth) {
    if (depth == 0) co_return co_await leaf(1);
    int below = co_await middle(depth - 1);
    co_return below + 1;
}

Task<std::unique_ptr<std::string>> moveOnlyValue() { co_return std::make_unique<std::string>("moved"); }

Task<> voidThatThrows() {
    co_await leaf(0);
    throw std::logic_error("void failed");
}

// The child's exception comes out of the co_await expression, so an ordinary handler around it
// works.
Task<std::string> catchesBelow() {
    try {
        co_await failingLeaf("deep failure");
    } catch (const std::runtime_error& error) {
        co_return std::string("caught: ") + error.what();
    }
    co_return "not reached";
}

}  // namespace

TEST(Task, ValuesAndErrorsPassThroughNestedTasks) {
    EXPECT_EQ(blockingWait(middle(5)), 6);
    EXPECT_EQ(*blockingWait(moveOnlyValue()), "moved");
    EXPECT_EQ(blockingWait(catchesBelow()), "caught: deep failure");
    EXPECT_THROW(blockingWait(voidThatThrows()), std::logic_error);
    // Written out by hand because the message has to survive as well, not only the exception type.
    try {
        blockingWait(failingLeaf("top failure"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "top failure");
    }
}

namespace {

Task<int> countingSteps(int steps) {
    int total = 0;
    for (int i = 0; i < steps; ++i) total += co_await leaf(1);
    co_return total;
}

Task<int> touchesFlag(bool& started) {
    started = true;
    co_return 1;
}

struct DestructionCounter {
    explicit DestructionCounter(int& count) : count(&count) {}
    // The moved-from object gives up its pointer, so however often the argument is moved on its
    // way into the frame, only the last holder counts a destruction.
    DestructionCounter(DestructionCounter&& other) noexcept : count(std::exchange(other.count, nullptr)) {}
    ~DestructionCounter() {
        if (count) ++*count;
    }
    int* count;
};

// The unnamed parameter still lives in the coroutine frame, so its destruction shows that the
// frame was freed.
Task<> holdsArgument(DestructionCounter) { co_return; }

// Takes the task by reference so that the same one can be awaited again after it has finished.
Task<> awaitsTwice(Task<int>& task) {
    co_await task;
    co_await task;
}

}  // namespace

TEST(Task, LongChainsOfSynchronousAwaitsKeepTheStackFlat) {
    // Each await is a transfer to the child and back; without symmetric
    // transfer this many would overflow the stack.
    EXPECT_EQ(blockingWait(countingSteps(1'000'000)), 1'000'000);
}

TEST(Task, IsLazyAndFreesAnUnstartedFrame) {
    bool started = false;
    {
        Task<int> task = touchesFlag(started);
        EXPECT_TRUE(task.valid());
    }
    EXPECT_FALSE(started);

    int destroyed = 0;
    { Task<> task = holdsArgument(DestructionCounter(destroyed)); }
    // The frame never ran, yet dropping the task must destroy the argument stored in it, and only
    // once.
    EXPECT_EQ(destroyed, 1);

    Task<int> task = touchesFlag(started);
    Task<int> moved = std::move(task);
    EXPECT_FALSE(task.valid());
    EXPECT_EQ(blockingWait(std::move(moved)), 1);
    EXPECT_TRUE(started);
}

TEST(Task, AwaitingAnEmptyOrFinishedTaskIsAnError) {
    // A default-constructed task has no coroutine behind it, and awaiting it must throw instead of
    // resuming nothing.
    EXPECT_THROW(blockingWait(Task<int>()), std::logic_error);
    Task<int> once = leaf(3);
    EXPECT_THROW(blockingWait(awaitsTwice(once)), std::logic_error);
}

namespace {

Task<bool> hopsAway(SerialExecutor& other) {
    co_await resumeOn(other);
    co_return other.isCurrent();
}

struct HopReport {
    bool onFirstAtStart = false;
    bool childOnOther = false;
    bool onFirstAfterChild = false;
    bool onPoolAfterHop = false;
};

Task<HopReport> hopAround(SerialExecutor& first, SerialExecutor& other) {
    HopReport report;
    co_await resumeOn(first);
    report.onFirstAtStart = first.isCurrent();
    // The child finishes on the other executor, but the parent must continue on the one it was on
    // when it awaited, which the next line checks.
    report.childOnOther = co_await hopsAway(other);
    report.onFirstAfterChild = first.isCurrent() && !other.isCurrent();
    co_await resumeOn(ThreadPool::shared());
    report.onPoolAfterHop = !first.isCurrent();
    co_return report;
}

}  // namespace

TEST(Task, HopsBetweenExecutorsAndComesBackFromChildren) {
    SerialExecutor first;
    SerialExecutor other{SerialExecutor::ownThread};
    HopReport report = blockingWait(hopAround(first, other));
    EXPECT_TRUE(report.onFirstAtStart);
    EXPECT_TRUE(report.childOnOther);
    EXPECT_TRUE(report.onFirstAfterChild);
    EXPECT_TRUE(report.onPoolAfterHop);
}

namespace {

Task<std::thread::id> threadOfManualHop(ManualExecutor& queue) {
    co_await resumeOn(queue);
    co_return std::this_thread::get_id();
}

}  // namespace

TEST(Task, ResumeOnManualExecutorWaitsForTheDrain) {
    ManualExecutor queue;
    std::thread::id ranOn;
    bool done = false;
    auto body = [](ManualExecutor& q, std::thread::id& out, bool& finished) -> Task<> {
        out = co_await threadOfManualHop(q);
        finished = true;
    };
    // The body is a lambda without captures: its frame holds the arguments.
    spawn(queue, body(queue, ranOn, done));
    // The body has stopped at the hop onto the queue, so nothing after it can run until the drain.
    EXPECT_FALSE(done);
    queue.drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SerialExecutor, RunsJobsOneAtATimeInPostedOrderFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kJobsEach = 2000;
    SerialExecutor serial;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::latch go(kThreads);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            // Lines up all the posters so that they start posting together and really compete.
            go.arrive_and_wait();
            for (int i = 0; i < kJobsEach; ++i) {
                serial.post([&, t, i] {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    seen[t].push_back(i);  // unsynchronised on purpose: only one job runs at a time
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    std::latch finished(1);
    // Posted after all posters have been joined, so it is last in the queue; once it has run,
    // every earlier job has too and the vectors can be read without a lock.
    serial.post([&] { finished.count_down(); });
    finished.wait();

    EXPECT_FALSE(overlapped);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kJobsEach));
        for (int i = 0; i < kJobsEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(SerialExecutor, OnAManualExecutorRunsOnlyWhenDrained) {
    ManualExecutor target;
    SerialExecutor serial(target);
    std::vector<int> order;
    serial.post([&] { order.push_back(1); });
    serial.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    target.drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialExecutor, DestructionWaitsForPostedJobsAndMayHappenInsideOne) {
    std::atomic<int> ran{0};
    {
        SerialExecutor serial{SerialExecutor::ownThread};
        for (int i = 0; i < 100; ++i) serial.post([&] { ran.fetch_add(1); });
    }
    // Leaving the scope destroys the executor, which must run all 100 jobs before the counter goes
    // away.
    EXPECT_EQ(ran.load(), 100);

    // An actor may drop its last reference inside its own job.
    for (bool ownThread : {false, true}) {
        auto serial = ownThread ? std::make_shared<SerialExecutor>(SerialExecutor::ownThread)
                                : std::make_shared<SerialExecutor>();
        // Holds the first job back until the other two are queued, so the executor is destroyed
        // with work still waiting.
        std::latch posted(1);
        std::latch done(1);
        std::atomic<int> after{0};
        // The shared pointer is moved into the first job, so posting goes through this raw
        // pointer, which must not be used once the latch lets that job destroy the executor.
        SerialExecutor* raw = serial.get();
        raw->post([&posted, serial = std::move(serial)]() mutable {
            posted.wait();
            serial.reset();
        });
        raw->post([&] { after.fetch_add(1); });
        raw->post([&] { done.count_down(); });
        posted.count_down();
        done.wait();
        // The job queued behind the one that destroyed the executor still ran.
        EXPECT_EQ(after.load(), 1);
    }
}

TEST(ThreadPool, RunsJobsSideBySideAndDrainsOnDestruction) {
    std::atomic<int> ran{0};
    // All three must be running at once for any of them to pass the latch;
    // it outlives the pool, whose destruction drains the jobs that use it.
    std::latch together(3);
    {
        ThreadPool pool(3);
        EXPECT_EQ(pool.threadCount(), 3u);
        for (int i = 0; i < 3; ++i) pool.post([&] {
            together.arrive_and_wait();
            ran.fetch_add(1);
        });
        for (int i = 0; i < 50; ++i) pool.post([&] { ran.fetch_add(1); });
    }
    // 3 jobs that meet at the latch and 50 plain ones; the count is complete only because the
    // pool's destructor waits for its queue.
    EXPECT_EQ(ran.load(), 53);
}

TEST(ThreadPool, AJobThatThrowsIsLoggedAndThePoolGoesOn) {
    LogCapture capture;
    std::latch done(1);
    {
        // With a single worker the second job comes after the throwing one, so the latch opens
        // only if the pool survived the exception.
        ThreadPool pool(1);
        pool.post([] { throw std::runtime_error("boom"); });
        pool.post([&] { done.count_down(); });
        done.wait();
    }
    EXPECT_TRUE(capture.contains("async", "boom"));
}

namespace {

Task<int> onPool() {
    co_await resumeOn(ThreadPool::shared());
    co_return 7;
}

Task<> failsOnPool() {
    co_await resumeOn(ThreadPool::shared());
    throw std::runtime_error("pool failure");
}

Task<> cancelledOnPool() {
    co_await resumeOn(ThreadPool::shared());
    throw CancellationError();
}

Task<> signals(std::latch& done) {
    done.count_down();
    co_return;
}

}  // namespace

TEST(BlockingWait, WaitsForTasksThatFinishOnOtherThreads) {
    EXPECT_EQ(blockingWait(onPool()), 7);
    EXPECT_THROW(blockingWait(failsOnPool()), std::runtime_error);
}

TEST(Spawn, LogsHowDetachedTasksFail) {
    LogCapture capture;
    SerialExecutor serial;
    TaskHandle failed = spawn(serial, failsOnPool());
    // No stop was requested through this handle, so the cancellation counts as unexpected and is
    // logged.
    TaskHandle cancelled = spawn(serial, cancelledOnPool());
    std::latch done(1);
    TaskHandle last = spawn(serial, signals(done));
    done.wait();
    while (!failed.isFinished() || !cancelled.isFinished() || !last.isFinished()) std::this_thread::yield();
    EXPECT_TRUE(capture.contains("async", "spawned task failed: pool failure"));
    EXPECT_TRUE(capture.contains("async", "spawned task cancelled"));
}

// Waits on the pool until its stop is asked for, then checks for it.
Task<> stopsWhenAsked(std::latch& started) {
    co_await resumeOn(ThreadPool::shared());
    started.count_down();
    for (;;) {
        // The only way out of the loop: once a stop is requested, this throws the cancellation.
        co_await checkCancellation();
        std::this_thread::yield();
    }
}

TEST(Spawn, ACancellationItsHandleAskedForIsNotLogged) {
    LogCapture capture;
    SerialExecutor serial;
    std::latch started(1);
    TaskHandle stopped = spawn(serial, stopsWhenAsked(started));
    // Makes sure the task is already running on the pool, so that the stop does not catch it
    // before it starts.
    started.wait();
    stopped.requestStop();
    while (!stopped.isFinished()) std::this_thread::yield();
    // The message after the check is evaluated only on failure, when there is a first line to
    // show.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front().message;
}
