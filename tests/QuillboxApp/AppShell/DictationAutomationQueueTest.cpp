// The queue of dictation requests from URLs, over the real dictation
// controller with fake ports, on the manual clock: each request waits for
// the one before it, at most 10 s, and a stop or cancel that arrives while
// a start is in flight ends the recording as soon as it is live.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QuillboxApp/AppShell/DictationAutomation.hpp"
#include "QuillboxApp/Dictation/ControllerFakes.hpp"
#include "QuillboxApp/Dictation/JobFakes.hpp"
#include "support/LogCapture.hpp"
#include "support/SettlePool.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Phase = DictationController::Phase;
using AutomationEnd = DictationController::AutomationEnd;

// Each test starts from a controller wired to the fakes and a queue over it. Work moves only when
// the main executor is drained or the scheduler is advanced, so a test decides exactly when a
// start is in flight, when a wait runs out and when the outcome is read.
class DictationAutomationQueueTest : public ::testing::Test, protected test::ControllerFakeSet {
protected:
    DictationAutomationQueueTest() {
        capture->keepsTake = true;
        capture->samplesPerTake = 4000;
        auto parts = ports();
        // Only the pipeline of the ports is replaced, before the controller takes them, so that a
        // take that gets as far as transcription is answered by a fake engine.
        parts.pipeline = test::barePipeline(std::make_shared<test::AnsweringEngine>(), clock);
        controller = DictationController::create(main, parts);
        automation = DictationAutomation::create({.controller = controller, .main = main, .scheduler = scheduler});
    }
    void TearDown() override {
        // This dereferences the controller, so a test that drops it has to put another in its
        // place before it ends.
        test::drainUntil(main, [&] { return controller->pendingJobs() == 0; });
        test::settleSharedPool(main);
        // A timer that falls due may queue work that sets another timer, so the loop settles after
        // every hour it advances. The bound of 100 rounds keeps a timer that renews itself from
        // hanging the run.
        for (int i = 0; i < 100 && scheduler.pendingTimers() > 0; ++i) {
            scheduler.advance(1h);
            test::settleSharedPool(main);
        }
    }
    // Lets time pass on the manual clock, running what falls due.
    void pass(std::chrono::milliseconds time) {
        // Draining first lets requests just queued begin their waits at the present time, before
        // the clock jumps past it.
        main.drain();
        scheduler.advance(time);
        main.drain();
    }
    // Holds the capture's next start until released.
    void holdStarts() { capture->startGate = std::make_shared<AsyncEvent>(); }
    // Draining here carries the resumed start, and the requests waiting on it, through before the
    // caller checks anything.
    void releaseStart() {
        capture->startGate->set();
        main.drain();
    }
    int starts() const {
        int count = 0;
        // A match at position 0 makes this a prefix test, and each true adds 1. Other recorded
        // capture calls add 0.
        for (const std::string& call : capture->calls) count += call.rfind("start ", 0) == 0;
        return count;
    }

    std::shared_ptr<DictationController> controller;
    std::shared_ptr<DictationAutomation> automation;
};

TEST_F(DictationAutomationQueueTest, AStopWaitsBehindTheStartThenEndsTheHandsFreeRecording) {
    holdStarts();
    automation->enqueueAutomation(AutomationRequest::start);
    pass(100ms);
    automation->enqueueAutomation(AutomationRequest::stop);
    // The stop has waited 5 s here, half of its limit, so it must still be behind the start.
    pass(5s);
    EXPECT_EQ(controller->pendingAutomationEnd(), std::nullopt) << "the stop waits for the start";
    releaseStart();
    EXPECT_NE(controller->phase(), Phase::recording);
    EXPECT_FALSE(controller->isHandsFree());
    EXPECT_EQ(starts(), 1);
}

TEST_F(DictationAutomationQueueTest, AStartThatOverrunsTheLimitHasItsStopParkedAndApplied) {
    holdStarts();
    LogCapture log;
    automation->enqueueAutomation(AutomationRequest::start);
    pass(100ms);
    automation->enqueueAutomation(AutomationRequest::stop);
    // The limit counts from the arrival of the waiting request, not from the start it waits for.
    // The stop came at 100 ms, so at 10.0 s it has waited 9.9 s and nothing is parked; the next
    // 100 ms complete its 10 s.
    pass(9900ms);
    EXPECT_EQ(controller->pendingAutomationEnd(), std::nullopt);
    pass(100ms);
    EXPECT_TRUE(log.contains("app", "automation: previous command still running, not waiting for it"));
    EXPECT_EQ(controller->pendingAutomationEnd(), AutomationEnd::stop);
    releaseStart();
    EXPECT_NE(controller->phase(), Phase::recording) << "stopped as soon as it went live";
    EXPECT_FALSE(controller->isHandsFree());
}

TEST_F(DictationAutomationQueueTest, StartStopAndCancelDuringTheStartEndInACancelledRecording) {
    holdStarts();
    automation->enqueueAutomation(AutomationRequest::start);
    automation->enqueueAutomation(AutomationRequest::stop);
    automation->enqueueAutomation(AutomationRequest::cancel);
    // One step of 10 s is enough for both requests behind the start, as their waits do not add up
    // to 20 s. Only one end can be pending, and the later cancel is the one that stands.
    pass(10s);
    EXPECT_EQ(controller->pendingAutomationEnd(), AutomationEnd::cancel);
    releaseStart();
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_TRUE(controller->undoPending()) << "a cancel keeps the take behind its undo card";
}

TEST_F(DictationAutomationQueueTest, ASecondStartFindsTheRecordingAndAToggleEndsIt) {
    holdStarts();
    automation->enqueueAutomation(AutomationRequest::start);
    automation->enqueueAutomation(AutomationRequest::start);
    pass(1s);
    releaseStart();
    EXPECT_EQ(controller->phase(), Phase::recording);
    EXPECT_TRUE(controller->isHandsFree());
    // Still one start: the second request waited 1 s, then left the live recording as it was
    // instead of starting or ending one.
    EXPECT_EQ(starts(), 1);

    automation->enqueueAutomation(AutomationRequest::toggle);
    main.drain();
    EXPECT_NE(controller->phase(), Phase::recording);
    EXPECT_FALSE(controller->isHandsFree());
}

TEST_F(DictationAutomationQueueTest, HoldToTalkIgnoresStopToggleAndStart) {
    // The recording begins from the key, not from the queue, so it is live without being
    // hands-free.
    controller->receive(HotkeyEvent::pressed(1));
    main.drain();
    ASSERT_EQ(controller->phase(), Phase::recording);
    for (AutomationRequest request : {AutomationRequest::stop, AutomationRequest::toggle, AutomationRequest::start})
        automation->enqueueAutomation(request);
    pass(1s);
    EXPECT_EQ(controller->phase(), Phase::recording);
    EXPECT_FALSE(controller->isHandsFree());
    // The ignored stop is not parked either, so it cannot end the recording later.
    EXPECT_EQ(controller->pendingAutomationEnd(), std::nullopt);
    EXPECT_EQ(starts(), 1);
    controller->receive(HotkeyEvent::released(2));
    main.drain();
}

TEST_F(DictationAutomationQueueTest, NothingRunsOnceTheControllerIsGone) {
    std::weak_ptr<DictationController> weak = controller;
    automation->enqueueAutomation(AutomationRequest::start);
    // The request is queued but not yet run when the last reference held by the test goes. The
    // expired pointer then shows that neither the queue nor its pending work keeps the controller
    // alive.
    controller.reset();
    main.drain();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(starts(), 0);
    // TearDown asks the controller for its pending jobs, so it needs one to exist.
    controller = DictationController::create(main, ports());
}

}  // namespace
}  // namespace quillbox
