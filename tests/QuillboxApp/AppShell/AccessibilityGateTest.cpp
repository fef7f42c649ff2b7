// Dictation input waits for accessibility access: asked at start, told once
// when missing, asked again every 5 s until it comes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "QuillboxApp/AppShell/AccessibilityGate.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

class AccessibilityGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One hand-driven executor is both the main queue and the pool, so what the gate posts to
        // either waits until a test drains it and the counts below do not depend on timing.
        gate = AccessibilityGate::create(AccessibilityGate::Parts{
            .accessibility = accessibility, .main = main, .scheduler = scheduler, .pool = main});
        gate->onGranted = [this] { events.push_back("granted"); };
        gate->onMissing = [this](const std::string& reason) { events.push_back("missing " + reason); };
    }
    // Lets time pass, running what falls due.
    void pass(std::chrono::seconds seconds) {
        // What is queued runs before the clock moves, so a timer it sets counts from the current
        // moment; the second drain runs what the due timers queued. With 0 s this just empties the
        // queue.
        main.drain();
        scheduler.advance(seconds);
        main.drain();
    }

    ManualExecutor main;
    ManualScheduler scheduler;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<AccessibilityGate> gate;
    std::vector<std::string> events;
};

TEST_F(AccessibilityGateTest, AccessAtStartOpensTheGateOnceAndAsksNoMore) {
    gate->start();
    gate->start();
    pass(60s);
    EXPECT_EQ(events, std::vector<std::string>{"granted"});
    EXPECT_EQ(accessibility->accessRequests(), 1);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(AccessibilityGateTest, MissingAccessIsToldOnceAndAskedForEveryFiveSecondsUntilItComes) {
    accessibility->setTrusted(false);
    accessibility->setDeniedReason("no session bus answers");
    gate->start();
    pass(0s);
    EXPECT_EQ(events, std::vector<std::string>{"missing no session bus answers"});
    // Four seconds fall short of the interval, so the count is still 1; one more second reaches 5
    // s for the second request, and another five bring the third.
    pass(4s);
    EXPECT_EQ(accessibility->accessRequests(), 1);
    pass(1s);
    pass(5s);
    EXPECT_EQ(accessibility->accessRequests(), 3);
    EXPECT_EQ(events.size(), 1u) << "told once, not at every retry";

    accessibility->setTrusted(true);
    pass(5s);
    EXPECT_EQ(events, (std::vector<std::string>{"missing no session bus answers", "granted"}));
    // The fourth request found access. Thirty seconds would hold six more retries, so an unchanged
    // count shows that they ended.
    pass(30s);
    EXPECT_EQ(accessibility->accessRequests(), 4);
}

TEST_F(AccessibilityGateTest, AStoppedGateAsksNoMoreAndNeverOpens) {
    accessibility->setTrusted(false);
    gate->start();
    pass(0s);
    gate->stop();
    accessibility->setTrusted(true);
    // Access is there by now and six intervals pass, yet the count stays at the first request, and
    // the one event is the missing-access report from before the stop.
    pass(30s);
    EXPECT_EQ(accessibility->accessRequests(), 1);
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace quillbox
