/*
 * Checks how the coroutine timing code behaves: clocks, timers, sleeping, cancellation, time
 * limits and waiting for a change. The tests on ManualScheduler and ManualExecutor stay in one
 * thread and set the pace themselves: a task is spawned, drain() runs it up to its suspension,
 * advance() or a stop request wakes it, and another drain() lets it go on. Helper coroutines write
 * how they ended into an Outcome, which the test reads after the drain. The tests on
 * SystemScheduler use real time and other threads, so they wait on a latch, a join or blockingWait
 * before they read results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Support/Async/AsyncMutex.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Async/Timeout.hpp"
#include "Support/Async/WaitUntil.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// How a task ended, as the test reads it afterwards.
struct Outcome {
    // Stays empty until a task writes it, which lets a test see that a task has not got past its
    // wait.
    std::string value;
    // The helpers that set this do so as their last step, after a normal end and after a
    // cancellation alike, so false means the task has not run to its end.
    bool done = false;
};

// Turns both ways a sleep can end into text and swallows the cancellation, so the task itself
// finishes normally. The scheduler and the outcome are held by reference across the suspension and
// must outlive the task.
Task<> recordSleep(Scheduler& scheduler, Clock::Duration duration, Outcome& outcome) {
    try {
        co_await scheduler.sleepFor(duration);
        outcome.value = "slept";
    } catch (const CancellationError&) {
        outcome.value = "cancelled";
    }
    outcome.done = true;
}

}  // namespace

// now() and uptime() are separate readings: advance() moves both by the same amount, setNow()
// touches only the first. At the end the wall clock stands one hour before its start while uptime
// still shows 90 s. A negative step throws, so advance() cannot turn uptime back.
TEST(ManualClock, MovesOnlyWhenTold) {
    ManualClock clock;
    const auto wall = clock.now();
    const auto steady = clock.uptime();
    EXPECT_EQ(wall, ManualClock::defaultStart());
    clock.advance(90s);
    EXPECT_EQ(clock.now() - wall, 90s);
    EXPECT_EQ(clock.uptime() - steady, 90s);
    // A change of the system time moves the wall clock alone.
    clock.setNow(wall - 1h);
    EXPECT_EQ(clock.now(), wall - 1h);
    EXPECT_EQ(clock.uptime() - steady, 90s);
    EXPECT_THROW(clock.advance(-1s), std::invalid_argument);
}

// The callbacks log the uptime they see when they run. That shows whether advance() steps the
// clock from deadline to deadline or jumps to the end first.
TEST(ManualScheduler, FiresDueTimersInDeadlineOrderWithTheClockAtEachDeadline) {
    ManualScheduler scheduler;
    const auto start = scheduler.clock().uptime();
    std::vector<std::pair<std::string, Clock::Duration>> fired;
    // The name is copied into the returned callback because the parameter is gone when the timer
    // fires. The log, the scheduler and the start are captured by reference and belong to the test
    // body.
    auto record = [&](std::string name) {
        return [&, name] { fired.emplace_back(name, scheduler.clock().uptime() - start); };
    };
    // The handles are kept in variables because a timer is cancelled when its handle is destroyed,
    // as the "dropped" entry below shows. Two timers share the 10 s deadline to pin down that
    // equal deadlines fire in the order they were scheduled.
    TimerHandle late = scheduler.schedule(30s, record("30"));
    TimerHandle firstTen = scheduler.schedule(10s, record("10a"));
    TimerHandle twenty = scheduler.schedule(20s, record("20"));
    TimerHandle secondTen = scheduler.schedule(10s, record("10b"));
    // Scheduled by a job while time moves, due inside the same window.
    TimerHandle chained;
    // Runs at 12 s and asks for 3 s more, so the new timer is due at 15 s, within the 16 s step.
    // Storing its handle outside the callback keeps the timer alive once the callback returns.
    TimerHandle trigger = scheduler.schedule(12s, [&] { chained = scheduler.schedule(3s, record("chained 15")); });
    TimerHandle cancelled = scheduler.schedule(5s, record("cancelled"));
    EXPECT_TRUE(cancelled.cancel());
    { TimerHandle dropped = scheduler.schedule(1s, record("dropped")); }

    scheduler.advance(16s);
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, Clock::Duration>>{
                         {"10a", 10s}, {"10b", 10s}, {"chained 15", 15s}}));
    // The clock ends at the full 16 s, past the last deadline that fired at 15 s. The timers for
    // 20 s and 30 s are the two still pending.
    EXPECT_EQ(scheduler.clock().uptime() - start, 16s);
    EXPECT_EQ(scheduler.pendingTimers(), 2u);
    // cancel() tells whether it kept the timer from firing: true for the pending one above, false
    // here because this one has already run.
    EXPECT_FALSE(firstTen.cancel());

    scheduler.advance(1h);
    ASSERT_EQ(fired.size(), 5u);
    // One big step still shows each callback its own deadline: 20 s and 30 s, not the 1 h 16 s at
    // which the clock stops.
    EXPECT_EQ(fired[3], (std::pair<std::string, Clock::Duration>{"20", 20s}));
    EXPECT_EQ(fired[4], (std::pair<std::string, Clock::Duration>{"30", 30s}));
    EXPECT_EQ(scheduler.clock().uptime() - start, 1h + 16s);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(Sleep, ResumesOnTheExecutorItSleptOn) {
    ManualScheduler scheduler;
    ManualExecutor first;
    ManualExecutor second;
    Outcome onFirst;
    Outcome onSecond;
    // The handle that spawn() returns is dropped here, and the task still runs to its end; only
    // requestStop() on a kept handle stops it early.
    spawn(first, recordSleep(scheduler, 10s, onFirst));
    // Captures nothing and takes what it needs as parameters: captures of a coroutine lambda live
    // in the lambda object, not in the coroutine frame, and would be gone if that object died
    // during a suspension.
    auto hopThenSleep = [](ManualExecutor& to, Scheduler& timers, Outcome& outcome) -> Task<> {
        co_await resumeOn(to);
        co_await recordSleep(timers, 10s, outcome);
    };
    spawn(first, hopThenSleep(second, scheduler, onSecond));
    // The order matters: the second task starts on the first queue and reaches the other one only
    // when its hop has run, so draining the second queue first would find nothing there.
    first.drain();
    second.drain();
    EXPECT_EQ(scheduler.pendingTimers(), 2u);

    scheduler.advance(9s);
    EXPECT_EQ(first.pending() + second.pending(), 0u);
    scheduler.advance(1s);
    // Firing only queues the sleepers on their executors.
    EXPECT_FALSE(onFirst.done);
    EXPECT_EQ(first.pending(), 1u);
    EXPECT_EQ(second.pending(), 1u);
    first.drain();
    EXPECT_EQ(onFirst.value, "slept");
    EXPECT_FALSE(onSecond.done);
    second.drain();
    EXPECT_EQ(onSecond.value, "slept");
}

TEST(Sleep, AStopRequestEndsItEarlyWithCancellation) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    Outcome sleeper;
    TaskHandle handle = spawn(queue, recordSleep(scheduler, 1h, sleeper));
    queue.drain();
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    // The clock does not move in this test. The 1 h sleep ends through the stop alone, and the
    // pending count of 0 below shows that its timer was withdrawn rather than left to fire later.
    handle.requestStop();
    queue.drain();
    EXPECT_EQ(sleeper.value, "cancelled");
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_TRUE(handle.isFinished());

    // Stopped before it sleeps: no timer at all. A zero sleep only checks.
    Outcome early;
    Outcome zero;
    // The stop is requested before the queue is drained, so it is already set when the body
    // reaches its sleep.
    TaskHandle stopped = spawn(queue, recordSleep(scheduler, 1h, early));
    stopped.requestStop();
    spawn(queue, recordSleep(scheduler, 0s, zero));
    queue.drain();
    EXPECT_EQ(early.value, "cancelled");
    EXPECT_EQ(zero.value, "slept");
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

namespace {

// Takes the token before it sleeps and reads it again in the handler, which shows that a stop on
// the parent's handle sets the token the child runs under. The rethrow is needed for the parent to
// see the cancellation as well.
Task<std::string> childSeesTheParentsStop(Scheduler& scheduler, bool& tokenStopped) {
    std::stop_token token = co_await currentStopToken();
    try {
        co_await scheduler.sleepFor(1h);
    } catch (const CancellationError&) {
        tokenStopped = token.stop_requested();
        throw;
    }
    co_return "slept";
}

// Catching a CancellationError does not clear the stop. The first handler stores the message, then
// checkCancellation() throws again and the second handler appends " / checked", so the final text
// proves both steps.
Task<> parentOfSleeper(Scheduler& scheduler, bool& tokenStopped, Outcome& outcome) {
    try {
        outcome.value = co_await childSeesTheParentsStop(scheduler, tokenStopped);
    } catch (const CancellationError& error) {
        outcome.value = error.what();
    }
    // The parent's own check throws as well now.
    try {
        co_await checkCancellation();
    } catch (const CancellationError&) {
        outcome.value += " / checked";
    }
    outcome.done = true;
}

}  // namespace

TEST(Cancellation, ReachesAwaitedChildTasks) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    bool tokenStopped = false;
    Outcome parent;
    // Only the parent has a handle. The child is awaited, not spawned, so the stop can reach it
    // only by way of its parent.
    TaskHandle handle = spawn(queue, parentOfSleeper(scheduler, tokenStopped, parent));
    queue.drain();
    EXPECT_FALSE(handle.stopRequested());
    handle.requestStop();
    EXPECT_TRUE(handle.stopRequested());
    queue.drain();
    EXPECT_TRUE(tokenStopped);
    EXPECT_EQ(parent.value, "The operation was cancelled. / checked");
}

TEST(Cancellation, BlockingCodeChecksTheTokenItWasGiven) {
    std::stop_source source;
    EXPECT_NO_THROW(checkCancellation(source.get_token()));
    source.request_stop();
    EXPECT_THROW(checkCancellation(source.get_token()), CancellationError);
    // A default-constructed stop_token has no stop state and can never report a stop, so code that
    // was given no real token simply goes on.
    EXPECT_NO_THROW(checkCancellation(std::stop_token()));
}

namespace {

// Moves to the shared pool first, then sleeps there. The outcome is owned jointly with the test
// and so lives as long as the coroutine needs it; the latch is only a reference and must outlive
// the task.
Task<> sleepOnPool(SystemScheduler& scheduler, Clock::Duration duration, std::shared_ptr<Outcome> outcome,
                   std::latch& done) {
    co_await resumeOn(ThreadPool::shared());
    co_await recordSleep(scheduler, duration, *outcome);
    // Counted down last, after the outcome has been written. wait() in the test returns only after
    // this, so the test can read the outcome from its own thread without a lock.
    done.count_down();
}

}  // namespace

TEST(SystemScheduler, SleepsOnRealTimeAndCancelsFromAnotherThread) {
    SystemScheduler scheduler;
    auto shortSleep = std::make_shared<Outcome>();
    auto longSleep = std::make_shared<Outcome>();
    // One count for each of the two tasks. The stopped sleeper counts down too, since recordSleep
    // swallows its cancellation, so wait() does not last the hour.
    std::latch done(2);
    spawn(ThreadPool::shared(), sleepOnPool(scheduler, 1ms, shortSleep, done));
    TaskHandle sleeper = spawn(ThreadPool::shared(), sleepOnPool(scheduler, 1h, longSleep, done));
    // Nothing orders this against the pool thread, so the stop may come before the sleep begins or
    // during it. The expected outcome is the same for both.
    sleeper.requestStop();
    done.wait();
    EXPECT_EQ(shortSleep->value, "slept");
    EXPECT_EQ(longSleep->value, "cancelled");

    std::latch fired(1);
    TimerHandle soon = scheduler.schedule(0ms, [&] { fired.count_down(); });
    fired.wait();
    // The latch shows that the callback has at least begun, so there is nothing left to cancel.
    EXPECT_FALSE(soon.cancel());
    TimerHandle never = scheduler.schedule(1h, [] { ADD_FAILURE() << "fired"; });
    EXPECT_TRUE(never.cancel());
    // Timers left pending when the scheduler goes never fire.
    TimerHandle pending = scheduler.schedule(1h, [] { ADD_FAILURE() << "fired"; });
}

// withTimeout

namespace {

// Notes what became of the inner task itself, separately from what the awaiting caller receives.
// Shared ownership of the note lets the task write to it even if the caller has already moved on.
Task<int> sleepThenAnswer(Scheduler& scheduler, Clock::Duration duration, std::shared_ptr<Outcome> seen) {
    try {
        co_await scheduler.sleepFor(duration);
    } catch (const CancellationError&) {
        seen->value = "cancelled";
        throw;
    }
    seen->value = "finished";
    co_return 42;
}

// The co_return is never reached, but its presence makes this a coroutine. The exception is
// therefore kept in the Task and thrown where it is awaited, not at the call.
Task<int> failFast() {
    throw std::runtime_error("inner failure");
    co_return 0;
}

// Turns each way withTimeout can end into text. Handlers are tried from top to bottom, so a
// timeout or a cancellation is matched before the general runtime_error. The prefix "error " marks
// an exception that came from the task itself.
Task<> timed(Task<int> task, Clock::Duration limit, Scheduler& scheduler, Outcome& outcome) {
    try {
        int value = co_await withTimeout(std::move(task), limit, scheduler);
        outcome.value = "value " + std::to_string(value);
    } catch (const TimeoutError& error) {
        outcome.value = error.what();
    } catch (const CancellationError& error) {
        outcome.value = error.what();
    } catch (const std::runtime_error& error) {
        outcome.value = std::string("error ") + error.what();
    }
    outcome.done = true;
}

}  // namespace

TEST(WithTimeout, GivesTheValueOfATaskThatEndsInTime) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    auto inner = std::make_shared<Outcome>();
    Outcome outcome;
    spawn(queue, timed(sleepThenAnswer(scheduler, 1s, inner), 5s, scheduler, outcome));
    queue.drain();
    // One timer is the 1 s sleep inside the task, the other the 5 s limit around it.
    EXPECT_EQ(scheduler.pendingTimers(), 2u);
    scheduler.advance(1s);
    queue.drain();
    EXPECT_EQ(outcome.value, "value 42");
    EXPECT_EQ(inner->value, "finished");
    // The time limit is gone with the result.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);

    // An exception of the task passes through withTimeout with its type and text. The task fails
    // during the first drain, so no time has to pass.
    Outcome failed;
    spawn(queue, timed(failFast(), 5s, scheduler, failed));
    queue.drain();
    EXPECT_EQ(failed.value, "error inner failure");
}

TEST(WithTimeout, ThrowsTimeoutErrorAndStopsATaskThatIsTooSlow) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    auto inner = std::make_shared<Outcome>();
    Outcome outcome;
    spawn(queue, timed(sleepThenAnswer(scheduler, 10s, inner), 2s, scheduler, outcome));
    queue.drain();
    // One millisecond short of the 2 s limit, so the caller must still be waiting. The next step
    // reaches 2000 ms exactly, and that already counts as too late.
    scheduler.advance(1999ms);
    queue.drain();
    EXPECT_FALSE(outcome.done);
    scheduler.advance(1ms);
    queue.drain();
    EXPECT_EQ(outcome.value, "The operation timed out.");
    // The clock stands at 2 s, well before the end of the 10 s sleep, so the inner task can only
    // have ended through the stop that withTimeout sent it.
    EXPECT_EQ(inner->value, "cancelled");
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

namespace {

// Ignores stop requests: waits for a mutex the test holds.
Task<int> stuckBehind(AsyncMutex& mutex, std::shared_ptr<Outcome> seen) {
    // lock() keeps waiting through a stop request, which is what makes this task outlast its time
    // limit.
    AsyncMutex::Lock lock = co_await mutex.lock();
    seen->value = "got the mutex late";
    co_return 7;
}

}  // namespace

TEST(WithTimeout, DoesNotWaitForATaskThatIgnoresTheStop) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    AsyncMutex mutex;
    Outcome outcome;
    auto inner = std::make_shared<Outcome>();
    auto holdMutex = [](AsyncMutex& m, std::shared_ptr<AsyncMutex::Lock> out) -> Task<> {
        *out = co_await m.lock();
    };
    // Shared with the coroutine that fills it, so that the lock stays held after holdMutex has
    // ended and the test can choose the moment of release.
    auto held = std::make_shared<AsyncMutex::Lock>();
    spawn(queue, holdMutex(mutex, held));
    queue.drain();
    // Without the lock in hand the task below would get the mutex at once and never be stuck, so
    // the test gives up here.
    ASSERT_TRUE(held->ownsLock());

    spawn(queue, timed(stuckBehind(mutex, inner), 3s, scheduler, outcome));
    queue.drain();
    scheduler.advance(3s);
    queue.drain();
    EXPECT_EQ(outcome.value, "The operation timed out.");
    EXPECT_EQ(inner->value, "");

    // The task ends later; its value goes nowhere.
    held->unlock();
    // Only now can stuckBehind go on. It runs after its caller has finished, which is why its note
    // is shared and not a reference into the caller.
    queue.drain();
    EXPECT_EQ(inner->value, "got the mutex late");
    EXPECT_EQ(outcome.value, "The operation timed out.");
}

// The stop is sent to the outer task and withTimeout passes it to the inner one. The caller then
// sees a CancellationError, not a TimeoutError, and both timers, the 10 s sleep and the 1 h limit,
// are withdrawn.
TEST(WithTimeout, AStopOfTheCallerReachesTheTimedTask) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    auto inner = std::make_shared<Outcome>();
    Outcome outcome;
    TaskHandle caller = spawn(queue, timed(sleepThenAnswer(scheduler, 10s, inner), 1h, scheduler, outcome));
    queue.drain();
    caller.requestStop();
    queue.drain();
    EXPECT_EQ(inner->value, "cancelled");
    EXPECT_EQ(outcome.value, "The operation was cancelled.");
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

namespace {

Task<> voidSleep(Scheduler& scheduler, Clock::Duration duration) { co_await scheduler.sleepFor(duration); }

Task<std::string> timedVoid(SystemScheduler& scheduler, Clock::Duration sleep, Clock::Duration limit) {
    try {
        co_await withTimeout(voidSleep(scheduler, sleep), limit, scheduler);
        co_return "in time";
    } catch (const TimeoutError&) {
        co_return "timed out";
    }
}

}  // namespace

// The two durations lie as far apart as 1 ms and 1 h, so the result does not hang on thread timing
// and neither call takes long.
TEST(WithTimeout, WorksForVoidTasksOnTheSystemScheduler) {
    SystemScheduler scheduler;
    EXPECT_EQ(blockingWait(timedVoid(scheduler, 1ms, 1h)), "in time");
    EXPECT_EQ(blockingWait(timedVoid(scheduler, 1h, 1ms)), "timed out");
}

namespace {

// A value that tells its observers when it changes.
struct ObservedFlag {
    bool value = false;
    Observers<> changes;

    // Stores before it notifies, because a woken waiter looks at the value again. It notifies even
    // when the value stays the same, which a test uses to cause a look that finds nothing new.
    void set(bool to) {
        value = to;
        changes.notify();
    }
    // The returned function captures this, so the flag must stay at its address and outlive any
    // wait that uses it.
    ObserveChanges observe() {
        return [this](Executor& executor, std::function<void()> changed) {
            return changes.observe(executor, [changed = std::move(changed)] { changed(); });
        };
    }
};

Task<> recordWait(ObservedFlag& flag, ManualExecutor& queue, Scheduler& scheduler, Outcome& outcome) {
    try {
        // The callback only says that something changed; the predicate decides. The result is true
        // when it held and false when the 10 min ran out, while a stop arrives as an exception.
        Task<bool> waiting = waitUntil([&flag] { return flag.value; }, flag.observe(), queue, 10min, scheduler);
        const bool satisfied = co_await std::move(waiting);
        outcome.value = satisfied ? "satisfied" : "timed out";
    } catch (const CancellationError&) {
        outcome.value = "cancelled";
    }
    outcome.done = true;
}

}  // namespace

TEST(WaitUntil, ResumesWhenTheObservedValueChangesWithoutTimePassing) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    ObservedFlag flag;
    Outcome waiter;
    spawn(queue, recordWait(flag, queue, scheduler, waiter));
    queue.drain();
    EXPECT_FALSE(waiter.done);
    EXPECT_EQ(flag.changes.observerCount(), 1u);

    flag.set(false);  // a change that does not satisfy: it looks again and waits on
    queue.drain();
    EXPECT_FALSE(waiter.done);
    flag.set(true);
    queue.drain();
    EXPECT_EQ(waiter.value, "satisfied");
    // Ended with the clock where it was: nothing polled; its timer and observation are gone.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(flag.changes.observerCount(), 0u);

    // Already satisfied: the first look answers.
    Outcome atOnce;
    // The flag is still true from above, so the wait ends without a further change.
    spawn(queue, recordWait(flag, queue, scheduler, atOnce));
    queue.drain();
    EXPECT_EQ(atOnce.value, "satisfied");
}

TEST(WaitUntil, EndsFalseAtTheDeadlineAndWithCancellationOnAStop) {
    ManualScheduler scheduler;
    ManualExecutor queue;
    ObservedFlag flag;
    Outcome late;
    spawn(queue, recordWait(flag, queue, scheduler, late));
    queue.drain();
    scheduler.advance(10min - 1s);
    queue.drain();
    EXPECT_FALSE(late.done);
    scheduler.advance(1s);
    queue.drain();
    EXPECT_EQ(late.value, "timed out");

    Outcome stopped;
    // The clock already stands at 10 min, but the new wait counts its own limit from here, so only
    // the stop can end it.
    TaskHandle handle = spawn(queue, recordWait(flag, queue, scheduler, stopped));
    queue.drain();
    handle.requestStop();
    queue.drain();
    EXPECT_EQ(stopped.value, "cancelled");
    EXPECT_EQ(flag.changes.observerCount(), 0u);
}

TEST(WaitUntil, AChangeFromAnotherThreadWakesTheWaiter) {
    SystemScheduler scheduler;
    ThreadPool pool(2);
    // Atomic because the setter thread writes it while the waiting side reads it from another
    // thread.
    std::atomic<bool> value{false};
    Observers<> changes;
    const ObserveChanges observe = [&changes](Executor& executor, std::function<void()> changed) {
        return changes.observe(executor, [changed = std::move(changed)] { changed(); });
    };
    std::thread setter([&] {
        // Gives the waiter time to suspend first. The result does not depend on that: a value set
        // before the first look is found by that look.
        std::this_thread::sleep_for(20ms);
        value = true;
        changes.notify();
    });
    EXPECT_TRUE(blockingWait(waitUntil([&value] { return value.load(); }, observe, pool, 10min, scheduler)));
    // Joined before the locals go out of scope, since the setter may still be inside notify() when
    // the wait returns.
    setter.join();
}
