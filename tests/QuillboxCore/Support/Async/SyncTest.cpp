/*
 * Tests the async building blocks for order, cancellation and mutual exclusion. The ordering tests
 * use a ManualExecutor and a ManualScheduler, so tasks run only when the test drains the queue and
 * time passes only when it advances the clock. The exclusion tests run the same gate and mutex on
 * real threads and look for lost updates. The remaining tests cover observers, whose callbacks are
 * queued on an executor and must stop once cancelled, and a run loop fed from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxCore/Support/Async/AsyncMutex.hpp"
#include "QuillboxCore/Support/Async/Cancellation.hpp"
#include "QuillboxCore/Support/Async/Executor.hpp"
#include "QuillboxCore/Support/Async/FifoGate.hpp"
#include "QuillboxCore/Support/Async/Observation.hpp"
#include "QuillboxCore/Support/Async/ResumeOn.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxCore/Support/Async/SerialExecutor.hpp"
#include "QuillboxCore/Support/Async/Spawn.hpp"
#include "QuillboxCore/Support/Async/ThreadPool.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// Enters, notes its name, and holds the gate for `hold` on the scheduler.
Task<> passGate(FifoGate& gate, Scheduler& scheduler, Clock::Duration hold, std::string name,
                std::vector<std::string>& log) {
    try {
        // The guard lives until the try block ends, so the gate stays taken during the sleep. When
        // a cancellation is caught, unwinding has already released it.
        FifoGate::Guard guard = co_await gate.enter();
        log.push_back(name);
        // A zero hold skips the scheduler, so such a task finishes without the clock being
        // advanced.
        if (hold > Clock::Duration::zero()) co_await scheduler.sleepFor(hold);
    } catch (const CancellationError&) {
        log.push_back(name + " cancelled");
    }
}

// Has no catch, unlike passGate(): a stop must not end the wait for the mutex, so a stopped task
// still logs its plain name.
Task<> takeMutex(AsyncMutex& mutex, Scheduler& scheduler, Clock::Duration hold, std::string name,
                 std::vector<std::string>& log) {
    AsyncMutex::Lock lock = co_await mutex.lock();
    log.push_back(name);
    if (hold > Clock::Duration::zero()) co_await scheduler.sleepFor(hold);
}

}  // namespace

TEST(FifoGate, LetsWaitersThroughInArrivalOrderAndHandsOverDirectly) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    FifoGate gate;
    std::vector<std::string> log;
    spawn(queue, passGate(gate, scheduler, 1s, "holder", log));
    for (const char* name : {"A", "B", "C"}) spawn(queue, passGate(gate, scheduler, 0s, name, log));
    // The holder now sleeps on the scheduler, and A, B and C wait in the gate.
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder"}));

    // Ends the sleep, but the holder only continues when the queue runs, which leaves room to add
    // D first.
    scheduler.advance(1s);
    // D arrives while the holder is about to leave: when it tries, the gate is
    // already A's, so it queues behind C instead of slipping in.
    spawn(queue, passGate(gate, scheduler, 0s, "D", log));
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "A", "B", "C", "D"}));
    // Free again.
    spawn(queue, passGate(gate, scheduler, 0s, "E", log));
    queue.drain();
    EXPECT_EQ(log.back(), "E");
}

TEST(FifoGate, CancelledTasksLeaveTheQueueOrLetTheGateGo) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    FifoGate gate;
    std::vector<std::string> log;
    spawn(queue, passGate(gate, scheduler, 1s, "holder", log));
    TaskHandle first = spawn(queue, passGate(gate, scheduler, 0s, "A", log));
    TaskHandle waiting = spawn(queue, passGate(gate, scheduler, 0s, "B", log));
    spawn(queue, passGate(gate, scheduler, 0s, "C", log));
    queue.drain();

    // A stop while waiting: B leaves at once, the holder still inside.
    waiting.requestStop();
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "B cancelled"}));

    // A stop before entering: the gate is never touched.
    TaskHandle early = spawn(queue, passGate(gate, scheduler, 0s, "early", log));
    early.requestStop();
    queue.drain();
    EXPECT_EQ(log.back(), "early cancelled");

    // A stop after the gate was handed to A but before A resumed: A lets it go
    // again and C gets it.
    scheduler.advance(1s);
    // One step, not drain(): A now owns the gate but its resumption is still queued, and that is
    // the moment to stop it.
    queue.runOne();  // the holder leaves, handing over to A
    first.requestStop();
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "B cancelled", "early cancelled", "A cancelled", "C"}));
    // Would never be logged if one of the cancelled tasks had kept the gate or a place in the
    // queue.
    spawn(queue, passGate(gate, scheduler, 0s, "free", log));
    queue.drain();
    EXPECT_EQ(log.back(), "free");
}

TEST(AsyncMutex, IsHandedOverInRequestOrderAndItsWaitIsNotCancelled) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    AsyncMutex mutex;
    std::vector<std::string> log;
    spawn(queue, takeMutex(mutex, scheduler, 1s, "holder", log));
    TaskHandle first = spawn(queue, takeMutex(mutex, scheduler, 0s, "A", log));
    spawn(queue, takeMutex(mutex, scheduler, 0s, "B", log));
    queue.drain();
    // A is stopped while waiting. Nothing is logged, and below it still gets the mutex ahead of B.
    first.requestStop();
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder"}));
    scheduler.advance(1s);
    spawn(queue, takeMutex(mutex, scheduler, 0s, "C", log));
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "A", "B", "C"}));
}

namespace {

// `inside` counts the current holders, and `overlapped` stays true once two have met.
struct Exclusion {
    int counter = 0;  // plain on purpose: guarded by the gate or mutex alone
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

// Reads the counter, hops, then writes the value plus one. Two simultaneous holders could both
// read 5 and both write 6, losing a round, so the final total reveals an overlap.
template <class Enter>
Task<> hammer(Enter enter, Exclusion& state, int rounds, std::latch& done) {
    co_await resumeOn(ThreadPool::shared());
    for (int i = 0; i < rounds; ++i) {
        auto held = co_await enter();
        // fetch_add() returns the old value, so anything but 0 means another holder is inside.
        if (state.inside.fetch_add(1) != 0) state.overlapped = true;
        int before = state.counter;
        // Hop while holding it, so the holder moves between threads.
        co_await resumeOn(ThreadPool::shared());
        state.counter = before + 1;
        // Must come before `held` is released at the end of the round; otherwise the next holder
        // could still see 1 and report a false overlap.
        state.inside.fetch_sub(1);
    }
    // Comes last because checkExclusion() may return and destroy `state` and `done` after the
    // final count.
    done.count_down();
}

template <class Enter>
void checkExclusion(Enter enter) {
    constexpr int kTasks = 16;
    constexpr int kRounds = 200;
    Exclusion state;
    std::latch done(kTasks);
    // Each task gets its own executor, so a shared one cannot serialize them and hide an overlap.
    // The pointers keep the executors in place while the vector grows.
    std::vector<std::unique_ptr<SerialExecutor>> homes;
    for (int t = 0; t < kTasks; ++t) {
        homes.push_back(std::make_unique<SerialExecutor>());
        spawn(*homes.back(), hammer(enter, state, kRounds, done));
    }
    // Also makes the plain counter readable here, since every write happens before its task's
    // count_down().
    done.wait();
    EXPECT_FALSE(state.overlapped);
    // 16 tasks of 200 rounds give 3200.
    EXPECT_EQ(state.counter, kTasks * kRounds);
}

}  // namespace

TEST(FifoGate, ExcludesTasksOnManyThreads) {
    FifoGate gate;
    // Passed as a callable because each round needs a fresh entry to await.
    checkExclusion([&gate] { return gate.enter(); });
}

TEST(AsyncMutex, ExcludesTasksOnManyThreads) {
    AsyncMutex mutex;
    checkExclusion([&mutex] { return mutex.lock(); });
}

TEST(Observers, DeliverCopiesOnEachObserversExecutorUntilCancelled) {
    ManualExecutor first;
    ManualExecutor second;
    Observers<std::string, int> observers;
    std::vector<std::string> seenFirst;
    std::vector<std::string> seenSecond;
    Observation one = observers.observe(first, [&](const std::string& text, int n) {
        seenFirst.push_back(text + std::to_string(n));
    });
    // Held by pointer so that the test can destroy it midway; destruction cancels the observation.
    auto two = std::make_unique<Observation>(observers.observe(second, [&](const std::string& text, int n) {
        seenSecond.push_back(text + std::to_string(n));
    }));
    EXPECT_EQ(observers.observerCount(), 2u);
    {
        // Destroyed before the queue is drained, so a delivery that kept a reference instead of a
        // copy would dangle.
        std::string passing = "a";
        observers.notify(passing, 1);
    }
    observers.notify("b", 2);
    // notify() only queues; callbacks wait for their executor to run.
    EXPECT_TRUE(seenFirst.empty());
    first.drain();
    EXPECT_EQ(seenFirst, (std::vector<std::string>{"a1", "b2"}));

    // Deliveries already queued for the second observer are dropped too.
    two.reset();
    EXPECT_EQ(observers.observerCount(), 1u);
    second.drain();
    EXPECT_TRUE(seenSecond.empty());

    // Cancelling from inside the callback stops the rest.
    Observation self;
    int calls = 0;
    self = observers.observe(first, [&](const std::string&, int) {
        ++calls;
        self.cancel();
    });
    observers.notify("c", 3);
    observers.notify("d", 4);
    first.drain();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(self.isActive());
    // The first observer shares the executor and still gets both messages, so one cancel does not
    // affect the others.
    EXPECT_EQ(seenFirst.back(), "d4");
}

TEST(Observers, AnObservationMayOutliveItsSource) {
    ManualExecutor queue;
    Observation observation;
    {
        Observers<int> observers;
        observation = observers.observe(queue, [](const int&) {});
    }
    // The source is gone but the observation still counts as active; cancel() has to cope with
    // that.
    EXPECT_TRUE(observation.isActive());
    observation.cancel();
    EXPECT_FALSE(observation.isActive());
}

TEST(Observers, ACancelFromAnotherThreadWaitsForTheRunningCallback) {
    ThreadPool pool(1);
    Observers<int> observers;
    // Makes sure the callback is running before the cancel; one still queued would be dropped and
    // `finished` would stay false.
    std::latch entered(1);
    std::atomic<bool> cancelling{false};
    std::atomic<bool> finished{false};
    Observation observation = observers.observe(pool, [&](const int&) {
        entered.count_down();
        while (!cancelling) std::this_thread::yield();
        // Gives cancel() time to return too early, if it did not wait.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        finished = true;
    });
    observers.notify(1);
    entered.wait();
    // Must be set before cancel(), which waits for a callback that is itself waiting for this
    // flag.
    cancelling = true;
    observation.cancel();
    EXPECT_TRUE(finished);
}

TEST(RunLoop, RunsJobsFromOtherThreadsInOrderOnItsOwnThreadUntilStopped) {
    RunLoop loop;
    std::vector<int> seen;  // touched only by jobs on the loop's thread
    // The test's own thread becomes the loop's thread, because run() is called here.
    const auto loopThread = std::this_thread::get_id();
    std::atomic<bool> onLoopThread{true};
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i) {
            // `i` is copied because the loop variable will have changed by the time the job runs.
            loop.post([&, i] {
                if (std::this_thread::get_id() != loopThread) onLoopThread = false;
                seen.push_back(i);
            });
        }
        loop.post([&] { seen.push_back(-1); });
        // Jobs queued before the stop still run.
        loop.stop(7);
    });
    // Blocks until the stop and returns its code. The poster may already be done by then, and no
    // job may be lost in that case either.
    EXPECT_EQ(loop.run(), 7);
    poster.join();
    EXPECT_TRUE(onLoopThread);
    // 1000 numbers plus the final -1; a fatal check, as the indexing below relies on the size.
    ASSERT_EQ(seen.size(), 1001u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(seen.back(), -1);
}
