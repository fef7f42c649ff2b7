/*
 * Drives the installed main queue through coroutines and plain posts, and checks which thread the
 * work lands on, in what order, and what becomes of it once a queue's owner is gone. Work reports
 * back through variables local to each test, so the body waits with spinUntil before it reads
 * them. The queue and the application palette belong to the whole process, so a test that replaces
 * either puts the earlier one back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "QuillboxApp/QtSupport/PaletteDarkness.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/QtTesting.hpp"
#include "support/SettlePool.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using quillbox::testing::spinUntil;

bool onGuiThread() { return QThread::currentThread() == QApplication::instance()->thread(); }

TEST(QtMainQueue, IsTheInstalledMainQueue) {
    EXPECT_NE(dynamic_cast<QtMainQueue*>(&MainQueue::shared()), nullptr);
}

TEST(QtMainQueue, ATaskHoppingFromThePoolResumesOnTheGuiThread) {
    ThreadPool pool(2);
    std::atomic<int> stage{0};
    std::atomic<bool> poolSide{false};
    std::atomic<bool> guiSide{false};
    // The captures live in this closure, not in the coroutine's frame, so task must outlive the
    // coroutine's last step; the wait for stage is there for that.
    auto task = [&]() -> Task<void> {
        co_await resumeOn(pool);
        poolSide = !onGuiThread();
        co_await resumeOn(MainQueue::shared());
        guiSide = onGuiThread();
        // Set last, so a wait that sees 1 finds both flags already written.
        stage = 1;
    };
    ThreadPool starter(1);
    (void)spawn(starter, task());
    ASSERT_TRUE(spinUntil([&] { return stage.load() == 1; }));
    EXPECT_TRUE(poolSide);
    EXPECT_TRUE(guiSide);
}

TEST(QtMainQueue, JobsFromFourThreadsKeepEachThreadsOrder) {
    constexpr int perThread = 200;
    std::mutex mutex;
    std::map<int, std::vector<int>> seen;
    std::atomic<int> ran{0};
    std::atomic<bool> allOnGui{true};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (int i = 0; i < perThread; ++i) {
                // thread and i are copied because the job may run after the loop has moved on or
                // its thread has ended.
                MainQueue::shared().post([&, thread, i] {
                    if (!onGuiThread()) allOnGui = false;
                    std::lock_guard lock(mutex);
                    seen[thread].push_back(i);
                    // Counted after the push, so at 4 * 200 = 800 each push is done and the body
                    // can read seen without the lock.
                    ++ran;
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(spinUntil([&] { return ran.load() == 4 * perThread; }));
    EXPECT_TRUE(allOnGui);
    for (const auto& [thread, order] : seen) {
        std::vector<int> expected(perThread);
        for (int i = 0; i < perThread; ++i) expected[i] = i;
        EXPECT_EQ(order, expected) << "thread " << thread;
    }
}

TEST(QtMainQueue, AJobPostedWhileRunningRunsOnALaterTurnNeverInsidePost) {
    std::vector<int> order;
    MainQueue::shared().post([&] {
        order.push_back(1);
        // Posted between 1 and 2: a post that ran its job in place would give 1, 3, 2.
        MainQueue::shared().post([&] { order.push_back(3); });
        order.push_back(2);
    });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtMainQueue, ASystemSchedulerSleepWakesOnTheGuiThread) {
    SystemScheduler scheduler;
    std::atomic<bool> done{false};
    std::atomic<bool> woke{false};
    auto task = [&]() -> Task<void> {
        co_await resumeOn(MainQueue::shared());
        co_await scheduler.sleepFor(20ms);
        woke = onGuiThread();
        done = true;
    };
    (void)spawn(MainQueue::shared(), task());
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    EXPECT_TRUE(woke);
}

// A step on the pool that ends after the main loop is over, as the launch's
// recovery scan or the engine's load may at quit.
struct LateStep {
    std::atomic<bool> onPool{false};
    std::atomic<bool> resumed{false};
    std::promise<void> release;
};

// step is taken by value so the coroutine's frame shares ownership across its suspensions; pool is
// only referred to and must outlive the task.
Task<void> holdOnPool(ThreadPool& pool, std::shared_ptr<LateStep> step) {
    std::shared_future<void> released = step->release.get_future().share();
    co_await resumeOn(pool);
    step->onPool = true;
    // Blocks the pool's thread instead of suspending, which keeps the step unfinished until the
    // test sets the promise.
    released.wait();
}

Task<void> awaitLateStep(ThreadPool& pool, std::shared_ptr<LateStep> step) {
    Task<void> holding = holdOnPool(pool, step);
    co_await std::move(holding);
    step->resumed = true;
}

// The step hands its continuation to the queue it started on once the
// queue's owner is gone: the queue is still there, and runs nothing more.
TEST(QtMainQueue, AContinuationPostedAfterTheQueuesOwnerIsGoneIsKeptUnrun) {
    // Taken before the inner queue replaces it, so it can be installed again afterwards.
    Executor& outer = MainQueue::shared();
    ThreadPool pool(1);
    auto step = std::make_shared<LateStep>();
    {
        InstalledQtMainQueue installed;
        ASSERT_EQ(&MainQueue::shared(), &installed.queue());
        (void)spawn(installed.queue(), awaitLateStep(pool, step));
        // Leaving the block earlier could end the queue before the task had reached the pool.
        ASSERT_TRUE(spinUntil([&] { return step->onPool.load(); }));
    }
    // Its end put back the built-in queue: the program's own comes back.
    MainQueue::install(&outer);
    step->release.set_value();
    // Without this wait, resumed could be false merely because the pool had not finished the step.
    ASSERT_TRUE(test::poolWasIdle(pool, std::chrono::seconds(10)));
    EXPECT_FALSE(spinUntil([&] { return step->resumed.load(); }, std::chrono::milliseconds(200)));
    // The program's own queue still turns.
    bool ran = false;
    MainQueue::shared().post([&] { ran = true; });
    EXPECT_TRUE(spinUntil([&] { return ran; }));
}

TEST(QtPalette, DarknessFollowsTheWindowColour) {
    const QPalette before = QGuiApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x1F, 0x1F, 0x21));
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(qtPaletteIsDark());
    QPalette light = before;
    light.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF5));
    QGuiApplication::setPalette(light);
    EXPECT_FALSE(qtPaletteIsDark());
    // The checks above are EXPECTs, so a failed one still reaches this line and later tests get
    // the earlier palette.
    QGuiApplication::setPalette(before);
}

}  // namespace
}  // namespace quillbox
