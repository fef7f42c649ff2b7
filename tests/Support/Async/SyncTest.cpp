/*
 * Tests the primitives that coordinate coroutines and threads: the gate and the mutex, observers,
 * the run loop and the one-shot event. Most ordering tests put tasks on a manual executor and move
 * a manual scheduler, so each interleaving is chosen by the test and read back from a log of
 * names. The remaining tests use real threads and look for broken exclusion, lost or doubled
 * wake-ups, and callbacks that outlive a cancel. In the manual tests, advancing time only makes a
 * sleeper ready; the executor must be drained before its effect shows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/AsyncMutex.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/FifoGate.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// Enters, notes its name, and holds the gate for `hold` on the scheduler.
Task<> passGate(FifoGate& gate, Scheduler& scheduler, Clock::Duration hold, std::string name,
                std::vector<std::string>& log) {
    // Covers both the wait for the gate and the sleep inside it. If the sleep is the part that
    // throws, the guard is already released by unwinding when the handler logs.
    try {
        FifoGate::Guard guard = co_await gate.enter();
        log.push_back(name);
        if (hold > Clock::Duration::zero()) co_await scheduler.sleepFor(hold);
    } catch (const CancellationError&) {
        log.push_back(name + " cancelled");
    }
}

// Has no handler for cancellation, unlike passGate, because waiting for the mutex is expected not
// to throw. With a zero hold the sleep is skipped too, so a stopped task still logs its name and
// finishes.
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
    queue.drain();
    // A, B and C are queued at the gate, since the holder keeps its guard until its one-second
    // sleep ends.
    EXPECT_EQ(log, (std::vector<std::string>{"holder"}));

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
    // Only one job is run here: a full drain would also resume A, and the stop below would come
    // too late to hit the moment between hand-over and resumption.
    queue.runOne();  // the holder leaves, handing over to A
    first.requestStop();
    queue.drain();
    // B leaves while waiting, "early" before it starts, and A after being given the gate, yet C
    // still gets in: a cancelled task must not keep the gate or break the chain.
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "B cancelled", "early cancelled", "A cancelled", "C"}));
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
    // A is already waiting for the mutex here, so the stop reaches it in the middle of its wait.
    first.requestStop();
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"holder"}));
    scheduler.advance(1s);
    spawn(queue, takeMutex(mutex, scheduler, 0s, "C", log));
    queue.drain();
    // A is let in despite its stop request. C was spawned after the holder's sleep ended but
    // before the holder ran again, so it still lines up behind B.
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "A", "B", "C"}));
}

namespace {

// State shared by all the hammering tasks, which detects a broken lock in two ways: directly
// through the overlap flag, and through increments missing from the counter.
struct Exclusion {
    int counter = 0;  // plain on purpose: guarded by the gate or mutex alone
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

// The callable is taken by value, so each coroutine frame owns its copy and does not depend on the
// caller's parameter while suspended.
template <class Enter>
Task<> hammer(Enter enter, Exclusion& state, int rounds, std::latch& done) {
    co_await resumeOn(ThreadPool::shared());
    for (int i = 0; i < rounds; ++i) {
        // Keeps the guard or lock until the end of the pass, across the hop below and after the
        // inside count has been lowered again.
        auto held = co_await enter();
        // The previous count must be 0; anything else means that another task is inside at the
        // same time.
        if (state.inside.fetch_add(1) != 0) state.overlapped = true;
        // The read and the write are split around the hop so that an overlap costs an increment:
        // two tasks that both read 5 would both write 6.
        int before = state.counter;
        // Hop while holding it, so the holder moves between threads.
        co_await resumeOn(ThreadPool::shared());
        state.counter = before + 1;
        state.inside.fetch_sub(1);
    }
    done.count_down();
}

template <class Enter>
void checkExclusion(Enter enter) {
    constexpr int kTasks = 16;
    constexpr int kRounds = 200;
    Exclusion state;
    std::latch done(kTasks);
    // Declared after the state and the latch, so the executors are destroyed before the objects
    // their tasks refer to.
    std::vector<std::unique_ptr<SerialExecutor>> homes;
    for (int t = 0; t < kTasks; ++t) {
        homes.push_back(std::make_unique<SerialExecutor>());
        spawn(*homes.back(), hammer(enter, state, kRounds, done));
    }
    done.wait();
    EXPECT_FALSE(state.overlapped);
    // 16 tasks with 200 rounds each must leave exactly 3200.
    EXPECT_EQ(state.counter, kTasks * kRounds);
}

}  // namespace

TEST(FifoGate, ExcludesTasksOnManyThreads) {
    FifoGate gate;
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
    auto two = std::make_unique<Observation>(observers.observe(second, [&](const std::string& text, int n) {
        seenSecond.push_back(text + std::to_string(n));
    }));
    EXPECT_EQ(observers.observerCount(), 2u);
    {
        // This string is gone before the executor is drained, so "a1" can only arrive if notify
        // stored its own copy.
        std::string passing = "a";
        observers.notify(passing, 1);
    }
    observers.notify("b", 2);
    // notify only queues the delivery; the callback waits for its executor to run, even on the
    // notifying thread.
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
    // Both "c" and "d" were queued before the first delivery ran, so a count of 1 shows that the
    // second one was dropped. The first observation is still active and receives both.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(self.isActive());
    EXPECT_EQ(seenFirst.back(), "d4");
}

TEST(Observers, AnObservationMayOutliveItsSource) {
    ManualExecutor queue;
    Observation observation;
    {
        Observers<int> observers;
        observation = observers.observe(queue, [](const int&) {});
    }
    // The observation does not notice that its source is gone, and cancelling it afterwards must
    // still work and mark it inactive.
    EXPECT_TRUE(observation.isActive());
    observation.cancel();
    EXPECT_FALSE(observation.isActive());
}

TEST(Observers, ACancelFromAnotherThreadWaitsForTheRunningCallback) {
    ThreadPool pool(1);
    Observers<int> observers;
    std::latch entered(1);
    std::atomic<bool> cancelling{false};
    std::atomic<bool> finished{false};
    Observation observation = observers.observe(pool, [&](const int&) {
        entered.count_down();
        while (!cancelling) std::this_thread::yield();
        // Stretches the callback so that a cancel which returned without waiting would very likely
        // find finished still false.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        finished = true;
    });
    observers.notify(1);
    // The callback must be running before the cancel; otherwise the delivery could simply be
    // dropped and finished would stay false.
    entered.wait();
    cancelling = true;
    observation.cancel();
    EXPECT_TRUE(finished);
}

TEST(Observation, StopsOnceHoweverManyThreadsCancelIt) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> stops{0};
        Observation observation([&] { ++stops; });
        // Moving hands over the duty to stop: the source becomes inactive and must not run the
        // stop function a second time.
        Observation moved = std::move(observation);
        EXPECT_FALSE(observation.isActive());
        EXPECT_TRUE(moved.isActive());
        std::vector<std::thread> cancellers;
        for (int t = 0; t < 4; ++t) cancellers.emplace_back([&] { moved.cancel(); });
        for (std::thread& canceller : cancellers) canceller.join();
        // Four threads cancel the same observation, and only one of them may run the stop
        // function.
        EXPECT_EQ(stops.load(), 1);
        EXPECT_FALSE(moved.isActive());
    }
    // With an empty function there is nothing to stop, so the observation is inactive from the
    // start.
    EXPECT_FALSE(Observation(std::function<void()>()).isActive());
}

// The loop runs on the test's own thread, while a second thread posts numbered jobs and then asks
// for the stop.
TEST(RunLoop, RunsJobsFromOtherThreadsInOrderOnItsOwnThreadUntilStopped) {
    RunLoop loop;
    std::vector<int> seen;  // touched only by jobs on the loop's thread
    const auto loopThread = std::this_thread::get_id();
    std::atomic<bool> onLoopThread{true};
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i) {
            loop.post([&, i] {
                if (std::this_thread::get_id() != loopThread) onLoopThread = false;
                seen.push_back(i);
            });
        }
        // A marker queued right before the stop: finding it last shows that the loop finished its
        // queue before returning.
        loop.post([&] { seen.push_back(-1); });
        // Jobs queued before the stop still run.
        loop.stop(7);
    });
    // The value passed to stop becomes the result of run.
    EXPECT_EQ(loop.run(), 7);
    poster.join();
    EXPECT_TRUE(onLoopThread);
    // 1000 numbers and the marker; the size is asserted first because the loop below indexes the
    // vector.
    ASSERT_EQ(seen.size(), 1001u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(seen.back(), -1);
}

namespace {

Task<> awaitEvent(AsyncEvent& event, std::string name, std::vector<std::string>& log) {
    co_await event.wait();
    log.push_back(name);
}

Task<> awaitEventUntil(AsyncEvent& event, std::optional<Clock::SteadyTime> deadline, Scheduler& scheduler,
                       std::string name, std::vector<std::string>& log) {
    const bool set = co_await event.waitUntil(deadline, scheduler);
    log.push_back(name + (set ? " set" : " deadline"));
}

}  // namespace

TEST(AsyncEvent, SetLetsEveryWaiterGoOnItsOwnExecutorAndLaterWaitsPassAtOnce) {
    ManualExecutor first, second;
    AsyncEvent event;
    std::vector<std::string> firstLog, secondLog;
    TaskHandle stopped = spawn(first, awaitEvent(event, "A", firstLog));
    spawn(second, awaitEvent(event, "B", secondLog));
    first.drain();
    second.drain();
    // A stop request does not end a wait.
    stopped.requestStop();
    first.drain();
    EXPECT_TRUE(firstLog.empty());
    EXPECT_FALSE(event.isSet());

    // Sets the event from another thread and joins it, so the checks that follow see the state
    // after set has returned but before either executor has run.
    std::thread([&] { event.set(); }).join();
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(firstLog.empty()) << "resumed on its executor, not on the setting thread";
    first.drain();
    second.drain();
    EXPECT_EQ(firstLog, std::vector<std::string>{"A"});
    EXPECT_EQ(secondLog, std::vector<std::string>{"B"});

    event.set();  // a second set changes nothing
    spawn(first, awaitEvent(event, "late", firstLog));
    // One job is enough: with the event already set, the wait goes straight on to the log line.
    EXPECT_EQ(first.runOne(), true);
    EXPECT_EQ(firstLog, (std::vector<std::string>{"A", "late"}));
}

TEST(AsyncEvent, WaitUntilAnswersWithWhicheverComesFirst) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    std::vector<std::string> log;
    const auto now = scheduler.clock().uptime();

    AsyncEvent event;
    // A deadline equal to the current time counts as passed, so this task answers without the
    // clock moving.
    spawn(queue, awaitEventUntil(event, now, scheduler, "passed", log));
    spawn(queue, awaitEventUntil(event, now + 1s, scheduler, "in 1s", log));
    spawn(queue, awaitEventUntil(event, now + 5s, scheduler, "in 5s", log));
    spawn(queue, awaitEventUntil(event, std::nullopt, scheduler, "no deadline", log));
    queue.drain();
    EXPECT_EQ(log, std::vector<std::string>{"passed deadline"});
    scheduler.advance(1s);
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"passed deadline", "in 1s deadline"}));

    event.set();
    queue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"passed deadline", "in 1s deadline", "in 5s set", "no deadline set"}));
    // At this point the wait with the 5 s deadline has been ended by the set, so no timer may
    // remain to wake it again.
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "the 5 s timer went with its wait";
    scheduler.advance(10s);
    queue.drain();
    EXPECT_EQ(log.size(), 4u);

    // When the event is set and the deadline has passed as well, the set wins.
    spawn(queue, awaitEventUntil(event, now, scheduler, "set already", log));
    queue.drain();
    EXPECT_EQ(log.back(), "set already set");
}

namespace {

Task<> countWhenSet(AsyncEvent& event, std::optional<Clock::SteadyTime> deadline, Scheduler& scheduler,
                    std::atomic<int>& set, std::atomic<int>& timedOut, std::latch& done) {
    co_await resumeOn(ThreadPool::shared());
    const bool wasSet = co_await event.waitUntil(deadline, scheduler);
    // The conditional yields a reference to one of the two atomics, so exactly one of them is
    // raised for each finished wait.
    ++(wasSet ? set : timedOut);
    done.count_down();
}

}  // namespace

TEST(AsyncEvent, SetAndDeadlinesRacingFromOtherThreadsWakeEachWaiterOnce) {
    for (int round = 0; round < 20; ++round) {
        ManualScheduler scheduler;
        AsyncEvent event;
        constexpr int kWaiters = 32;
        std::atomic<int> set{0}, timedOut{0};
        std::latch done(kWaiters);
        const auto now = scheduler.clock().uptime();
        for (int i = 0; i < kWaiters; ++i) {
            std::optional<Clock::SteadyTime> deadline;
            // Even-numbered waiters get a deadline, 16 of the 32; the other 16 can be woken only
            // by the set.
            if (i % 2 == 0) deadline = now + 1ms;
            spawn(ThreadPool::shared(), countWhenSet(event, deadline, scheduler, set, timedOut, done));
        }
        // The set and the clock run against each other and against waiters that are still starting
        // on the pool, so a wait may begin before or after either of them.
        std::thread setter([&] { event.set(); });
        std::thread ticker([&] { scheduler.advance(1ms); });
        setter.join();
        ticker.join();
        // A waiter that is never woken would leave this latch waiting forever, so a lost wake-up
        // shows as a hang.
        done.wait();
        EXPECT_EQ(set + timedOut, kWaiters);
        // At least 16 must report the set; how the waiters with a deadline split depends on the
        // race.
        EXPECT_GE(set, kWaiters / 2) << "every waiter without a deadline is woken by the set";
    }
}
