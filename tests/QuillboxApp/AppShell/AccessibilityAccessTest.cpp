// The accessibility watch: a report at every start, the once-per-user
// request, a check a second while access is missing, replaced watches, and
// access that goes after it was granted.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Runs the watch without threads or real time. The pool and the main executor are the same manual
// queue, so checks, reports and timers move only when a test calls pass, and the counts of
// requests are exact.
class AccessibilityAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        access = AccessibilityAccess::create({.accessibility = accessibility,
                                              .defaults = defaults,
                                              .main = main,
                                              .scheduler = scheduler,
                                              .pool = main});
        // Each report is kept in order, so tests can tell a repeated report from a real change.
        access->onChange = [this](bool granted) { changes.push_back(granted); };
    }
    // A watch still sleeping on the manual clock ends before the clock and
    // queue go, as it would at the application's quit.
    void TearDown() override {
        if (access) access->stop();
        pass(0ms);
    }
    // The first drain lets queued work set its timers before the clock moves, and the second runs
    // what the due timers queued. A pass of 0 ms therefore finishes the waiting work without
    // letting a second go by.
    void pass(std::chrono::milliseconds time) {
        main.drain();
        scheduler.advance(time);
        main.drain();
    }

    // The queue and the clock are declared first so that they are destroyed last, after the access
    // object that was given them.
    ManualExecutor main;
    ManualScheduler scheduler;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<AccessibilityAccess> access;
    std::vector<bool> changes;
};

// Even a start that may prompt only checks when access is there: one request, no stored flag and
// no timer.
TEST_F(AccessibilityAccessTest, AccessAlreadyThereIsReportedOnceWithoutPromptOrWatch) {
    access->start(true);
    pass(0ms);
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(access->isGranted());
    EXPECT_FALSE(defaults->object("AccessibilityPrompted").has_value());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(accessibility->accessRequests(), 1);
}

TEST_F(AccessibilityAccessTest, TheFirstPromptingStartAsksOnceAndLaterOnesOnlyWatch) {
    accessibility->setTrusted(false);
    accessibility->setDeniedReason("accessibility stays switched off (IsEnabled is false)");
    LogCapture log;
    access->start(true);
    pass(0ms);
    EXPECT_EQ(changes, std::vector<bool>{false});
    EXPECT_EQ(access->missingReason(), "accessibility stays switched off (IsEnabled is false)");
    EXPECT_TRUE(prefs::accessibilityPrompted(*defaults));
    EXPECT_TRUE(log.contains("permissions", "accessibility prompt shown"));
    EXPECT_EQ(accessibility->accessRequests(), 2) << "the check and the request";
    EXPECT_EQ(scheduler.pendingTimers(), 1u);

    log.clear();
    // The stored flag, not the argument, holds back a second prompt, so this start adds only its
    // check: 2 + 1 = 3. It reports false again, since a start reports even an unchanged state.
    access->start(true);
    pass(0ms);
    EXPECT_FALSE(log.contains("permissions", "accessibility prompt shown"));
    EXPECT_EQ(accessibility->accessRequests(), 3);
    EXPECT_EQ(scheduler.pendingTimers(), 1u) << "the watch is replaced, not doubled";
    EXPECT_EQ(changes, (std::vector<bool>{false, false}));
    // Had the first watch survived the second start, this second would bring two checks and a
    // count of 5.
    pass(1s);
    EXPECT_EQ(accessibility->accessRequests(), 4) << "one check a second, from one watch";
}

TEST_F(AccessibilityAccessTest, WithoutPromptItWatchesAndReportsTheGrantWithinASecond) {
    accessibility->setTrusted(false);
    access->start(false);
    pass(0ms);
    EXPECT_FALSE(defaults->object("AccessibilityPrompted").has_value());
    EXPECT_EQ(AccessibilityAccess::statusText(access->isGranted()), "Accessibility: needed");
    // Time passes a second at a time, so that each check can run and set the next timer: one check
    // at the start and three from the watch make 4.
    for (int second = 0; second < 3; ++second) pass(1s);
    EXPECT_EQ(accessibility->accessRequests(), 4);
    EXPECT_EQ(changes, std::vector<bool>{false}) << "only changes are reported while watching";

    accessibility->setTrusted(true);
    pass(1s);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(AccessibilityAccess::statusText(access->isGranted()), "Accessibility: allowed");
    EXPECT_EQ(access->missingReason(), "");
    // The check that found the grant was the fifth; ten further seconds must add none.
    for (int second = 0; second < 10; ++second) pass(1s);
    EXPECT_EQ(accessibility->accessRequests(), 5) << "the watch ended with the grant";
}

TEST_F(AccessibilityAccessTest, ARecheckReportsOnlyAChangeAndAGoneOwnerEndsTheWatch) {
    access->start(false);
    pass(0ms);
    // Unlike a start, a recheck of an unchanged state stays silent, so the list still holds a
    // single report.
    access->recheck();
    pass(0ms);
    EXPECT_EQ(changes, std::vector<bool>{true});
    accessibility->setTrusted(false);
    access->recheck();
    pass(0ms);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // Started again while access is missing, so that a watch is running when its owner goes.
    access->start(false);
    pass(0ms);
    const int asked = accessibility->accessRequests();
    // The owner is dropped without a stop. A living watch would check five times in the next 5
    // seconds; one check already under way is allowed.
    access.reset();
    pass(5s);
    EXPECT_LE(accessibility->accessRequests(), asked + 1);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// Granted access that goes, told by the layer or found by a recheck, is
// missing at once and watched again until it is back; a loss told while
// access is missing anyway changes nothing.
TEST_F(AccessibilityAccessTest, AccessThatGoesIsMissingAtOnceAndWatchedUntilItIsBack) {
    access->start(false);
    pass(0ms);
    ASSERT_EQ(scheduler.pendingTimers(), 0u);

    // The loss is reported with no time passing, so it does not wait for a check. Later checks
    // fail too, until the fake is trusted again.
    accessibility->loseConnection();
    pass(0ms);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(access->missingReason(), "the accessibility bus went away");
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    accessibility->loseConnection();
    pass(1s);
    EXPECT_EQ(changes, (std::vector<bool>{true, false})) << "still missing: no report";
    accessibility->setTrusted(true);
    pass(1s);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "the watch ended with the grant";

    // This loss is not announced, and no watch runs after a grant, so only the recheck can find
    // it. Finding it must also start a new watch, which then sees access return.
    accessibility->setTrusted(false);
    access->recheck();
    pass(0ms);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    accessibility->setTrusted(true);
    pass(1s);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false, true}));

    // The stop has to end the listening for losses as well as the watch, or this one would add a
    // sixth report.
    access->stop();
    accessibility->loseConnection();
    pass(1s);
    EXPECT_EQ(changes.size(), 5u) << "no loss is told after the stop";
}

// Needs no fixture, as the destination is a static answer that does not depend on the state of
// access.
TEST(AccessibilityAccessPlaces, TheDesktopsStateShowsOnTheHealthSheet) {
    EXPECT_EQ(AccessibilityAccess::settingsDestination(), SettingsDestination::modal(SettingsModalPage::health));
}

}  // namespace
}  // namespace quillbox
