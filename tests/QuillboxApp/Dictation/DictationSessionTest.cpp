/*
 * Checks the hints task, the key-press time calculation and the app version lookup. The hints
 * tasks run on the shared thread pool while their sleeps sit on a manual scheduler, so a test must
 * see a pending timer before it moves time or counts on a gathering being asleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/Dictation/DictationSession.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"

namespace quillbox {
namespace {

using Terms = EditorHintsTask::Terms;
using namespace std::chrono_literals;

Task<Terms> gatherAfter(Scheduler& scheduler, Clock::Duration delay, Terms terms) {
    co_await scheduler.sleepFor(delay);
    co_return terms;
}

// The unreachable co_return makes this a coroutine, so the throw happens in the body of the task.
// Without it the function would be an ordinary one and throw at the call, before start() has a
// gathering to watch.
Task<Terms> failingGathering() {
    throw std::runtime_error("no editor");
    co_return Terms{};
}

TEST(EditorHintsTaskTest, EveryWaiterGetsTheTermsOnceTheGatheringEnds) {
    ManualScheduler scheduler;
    const Terms terms{{"userName", {}}, {"parseJSONResponse", {"parse json response"}}};
    auto hints = EditorHintsTask::start(ThreadPool::shared(), gatherAfter(scheduler, 100ms, terms));

    std::atomic<int> received{0};
    Terms first;
    std::thread waiter([&] {
        first = blockingWait(hints->terms());
        received.fetch_add(1);
    });
    // The gathering has not finished: the waiter stays until time moves.
    while (scheduler.pendingTimers() == 0) std::this_thread::yield();
    EXPECT_FALSE(hints->isFinished());
    EXPECT_EQ(received.load(), 0);
    scheduler.advance(100ms);
    // The join must come before `first` is read, since it is a plain object written by the waiter
    // thread.
    waiter.join();
    EXPECT_EQ(first, terms);
    // A later waiter gets the same terms at once.
    EXPECT_TRUE(hints->isFinished());
    EXPECT_EQ(blockingWait(hints->terms()), terms);
}

TEST(EditorHintsTaskTest, ACancelledOrFailedGatheringGivesNoTerms) {
    ManualScheduler scheduler;
    auto slow = EditorHintsTask::start(ThreadPool::shared(), gatherAfter(scheduler, 10s, {{"never", {}}}));
    while (scheduler.pendingTimers() == 0) std::this_thread::yield();
    // Manual time does not move in this test, so the ten seconds cannot run out and the empty
    // answer must come from the cancellation.
    slow->cancel();
    EXPECT_TRUE(blockingWait(slow->terms()).empty());

    auto failing = EditorHintsTask::start(ThreadPool::shared(), failingGathering());
    EXPECT_TRUE(blockingWait(failing->terms()).empty());
}

TEST(DictationSessionTest, KeyPressTimeCountsBackFromNowButNeverForward) {
    const Instant wall = instantFromSecondsSince1970(1'700'000'000);
    // The stamps are nanoseconds: 5,000,000,000 minus 3,500,000,000 is 1,500,000,000, which takes
    // 1500 ms off the wall time.
    EXPECT_EQ(DictationSession::keyPressTime(wall, 5'000'000'000ULL, 3'500'000'000ULL), wall - 1500ms);
    EXPECT_EQ(DictationSession::keyPressTime(wall, 3'500'000'000ULL, 3'500'000'000ULL), wall);
    // A key-down stamp later than now (another clock's reading) subtracts nothing.
    EXPECT_EQ(DictationSession::keyPressTime(wall, 3'500'000'000ULL, 5'000'000'000ULL), wall);
}

TEST(AppInfoTest, VersionPrefersTheDisplayVersionThenTheShortOne) {
    EXPECT_EQ(AppInfo::version(std::string("2.0 beta"), std::string("2.0")), "2.0 beta");
    EXPECT_EQ(AppInfo::version(std::nullopt, std::string("2.0")), "2.0");
    EXPECT_EQ(AppInfo::version(std::nullopt, std::nullopt), "dev");
    EXPECT_FALSE(AppInfo::version().empty());
    EXPECT_NE(AppInfo::version(), "dev");
}

}  // namespace
}  // namespace quillbox
