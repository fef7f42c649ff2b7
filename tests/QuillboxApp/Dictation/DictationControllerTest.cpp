/*
 * Drives a DictationController through whole takes (start, stop, cancel, lock, lost microphone,
 * automation, quit) against fakes and checks the calls those fakes recorded. Nothing moves by
 * itself: queued work runs when `main` is drained and timers fire when `scheduler` is advanced,
 * while parts of a job run on a shared pool and post back to `main`. A test therefore starts work
 * with run(), waits for processing with finishJobs(), and compares the lists kept by pill,
 * capture, cards, sounds and inserter. Those lists add up over a test, so table cases clear them
 * or compare against an earlier count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "ControllerFakes.hpp"
#include "JobFakes.hpp"
#include "support/SettlePool.hpp"

namespace quillbox {
namespace {

using namespace test;

using Phase = DictationController::Phase;
using AutomationEnd = DictationController::AutomationEnd;

// The fakes come in as a base class, so they are built before the members below; the initializer
// of `controller` already calls ports() on them.
class DictationControllerTest : public ::testing::Test, protected ControllerFakeSet {
protected:
    // Blocking steps still on the pool post back to `main`: they end first.
    // Then the timers still pending on the manual clock (an undo countdown, a
    // recording's limit) fire, so that no task is left asleep on them.
    void TearDown() override {
        test::settleSharedPool(main);
        // Firing a timer can post work that goes through the pool and sets another timer, hence
        // the settling after each step. One hour is beyond the longest wait used here, the
        // 20-minute limit, and 100 rounds bound the loop if a timer keeps coming back.
        for (int i = 0; i < 100 && scheduler.pendingTimers() > 0; ++i) {
            scheduler.advance(std::chrono::hours(1));
            test::settleSharedPool(main);
        }
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
    }

    DictationControllerTest() {
        // With keepsTake set, the fake microphone hands back takes of its own making instead of
        // keptSamples. The second take in a row comes out at 8000 samples, so two takes can be
        // told apart by their text.
        capture->keepsTake = true;
        capture->samplesPerTake = 4000;  // a quarter second: long enough to be heard
        // Replaces the controller made by the member initializer. That one could not go through
        // withPipeline(), because `answering` is declared after `controller` and did not exist
        // yet.
        controller = DictationController::create(main, withPipeline(ports()));
        controller->onLockEnded = [this] { ++lockEnds; };
        controller->onHandsFreeChanged = [this](bool on) { handsFreeChanges.push_back(on); };
        // An entry is the session id, a space and the trigger's raw value; the lock test cuts the
        // id off again by its length.
        controller->recordLock = [this](const DictationSession& session, DictationTrigger trigger) {
            locks.push_back(session.id + " " + std::string(rawValue(trigger)));
        };
    }

    // The engine hears "<n> samples" in a take of n samples.
    DictationController::Ports withPipeline(DictationController::Ports ports) {
        ports.pipeline = barePipeline(answering, clock);
        return ports;
    }
    std::vector<std::string> delivered() const { return deliveredTexts(*inserter); }
    // Drains the main queue until the controller's jobs have all finished.
    void finishJobs(const std::shared_ptr<DictationController>& which) {
        // Waits on the job count and not on the phase: a new recording holds the phase at
        // recording while older jobs still run. A single drain would not do, since a job leaves
        // the queue while its blocking steps are on the pool.
        drainUntil(main, [&] { return which->pendingJobs() == 0; });
    }

    // Another controller over the same fakes, for one case of a table.
    std::shared_ptr<DictationController> freshController() {
        // The lists are cleared after the creation, so whatever setting up a controller records is
        // dropped too. From here on the shared fakes report to the new controller:
        // capture->onInterrupted() and cards->onUndo() reach it and not the fixture's own. The
        // calls of `capture` and `sounds` are left as they are.
        auto fresh = DictationController::create(main, withPipeline(ports()));
        inserter->calls.clear();
        cards->shown.clear();
        pill->calls.clear();
        return fresh;
    }

    // Returns when the queue is empty, which need not mean that the task has ended. A task held at
    // an AsyncEvent gate stays suspended, and the test goes on beside it; several tests below rely
    // on that.
    void run(Task<void> task) {
        spawn(main, std::move(task));
        main.drain();
    }

    std::shared_ptr<DictationController> controller = DictationController::create(main, ports());
    std::shared_ptr<AnsweringEngine> answering = std::make_shared<AnsweringEngine>();
    std::vector<std::string> locks;
    // A list and not a last value, so that a test also sees the order and a change told twice.
    std::vector<bool> handsFreeChanges;
    int lockEnds = 0;
};

// A start can be turned down by canStartRecording, by the engine's state or by startRefusal. In
// all these cases the message is shown and taken down within one run, with no timer advanced: the
// fake pill notes the seconds asked for instead of waiting them out.
TEST_F(DictationControllerTest, RefusalsShowTheirMessageAndRecordNothing) {
    struct Case {
        const char* name;
        bool canStart;
        EngineState engine;
        std::string shown;
        std::optional<PillMessage> refusal = std::nullopt;
    };
    // Messages marked as errors ask for 3 seconds, the others for 2.5. The engine's own reason,
    // "no model", does not appear in what the user sees.
    const std::vector<Case> cases = {
        {"busy shell", false, EngineState::ready("fake", 0),
         "present Quillbox is busy / Try again in a moment 2.500000"},
        {"failed engine", true, EngineState::failed("no model"),
         "present Speech engine unavailable / Choose Retry Speech Model in the menu error 3.000000"},
        {"loading engine", true, EngineState::loading(), "present Loading model / Try again in a moment 2.500000"},
        {"refused by the shell", true, EngineState::ready("fake", 0),
         "present Accessibility access needed / Dictation stays off error 3.000000",
         PillMessage{"Accessibility access needed", "Dictation stays off", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pill->calls.clear();
        // Both hooks read the row at hand by reference, so they are set again for each row before
        // its start.
        controller->canStartRecording = [&] { return c.canStart; };
        controller->startRefusal = [&] { return c.refusal; };
        engine->current = c.engine;
        run(controller->start(1));
        EXPECT_EQ(pill->calls, (std::vector<std::string>{c.shown, "hide"}));
        // The hide leaves the last content in place, so the message can still be read here.
        EXPECT_TRUE(std::holds_alternative<PillMessage>(pill->current.value));
        EXPECT_TRUE(capture->calls.empty());
        EXPECT_EQ(controller->phase(), Phase::idle);
        // A refused start leaves a card that is up alone; an accepted one clears the cards once,
        // as the next test shows.
        EXPECT_EQ(cards->clears, 0);
    }
}

TEST_F(DictationControllerTest, PressReleaseRunsOneJobThroughThePhases) {
    int phaseChanges = 0;
    // Counts changes and not the starting value: idle to recording, to processing, and back to
    // idle makes the 3 expected below.
    auto observation = controller->phaseProperty().observe(main, [&](const Phase&) { ++phaseChanges; });
    run(controller->handle(HotkeyEvent::pressed(4'000'000'000)));
    sounds->played.clear();  // the start's own cue
    EXPECT_EQ(controller->phase(), Phase::recording);
    EXPECT_EQ(capture->calls, std::vector<std::string>{"start 4000000000"});
    EXPECT_EQ(cards->clears, 1);

    controller->stop(6'000'000'000);
    // Checked before anything is drained: stop() moves the phase itself, and the rest of the job
    // follows on the queue.
    EXPECT_EQ(controller->phase(), Phase::processing);
    finishJobs(controller);
    EXPECT_EQ(controller->phase(), Phase::idle);
    // A release ends the microphone with "keep", which saves the captured audio. A cancel ends it
    // with "stop" instead, so the last capture call tells the two ways apart.
    EXPECT_EQ(capture->calls, (std::vector<std::string>{"start 4000000000", "keep"}));
    EXPECT_EQ(pill->calls, (std::vector<std::string>{"recording", "processing", "hide"}));
    EXPECT_EQ(sounds->played, std::vector<std::string>{"stop"});
    EXPECT_EQ(delivered(), std::vector<std::string>{"4000 samples"});
    EXPECT_EQ(phaseChanges, 3);

    run(controller->handle(HotkeyEvent::released(7'000'000'000)));  // a second release finds nothing
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(DictationControllerTest, QuickReleasesAreStoppedAtOnceAndDeliveredInOrder) {
    // The fake inserter notes the text first and then waits at this gate. delivered() therefore
    // counts deliveries that have begun, and the first job stays unfinished for as long as the
    // gate is shut.
    inserter->deliveryGate = std::make_shared<AsyncEvent>();
    run(controller->start(1));
    controller->stop(2);
    drainUntil(main, [&] { return delivered().size() == 1; });

    // The first take is still at the gate, so this start shows that processing does not block a
    // new recording.
    run(controller->start(3));  // a press during processing records again
    EXPECT_EQ(controller->phase(), Phase::recording);
    controller->stop(4);
    main.drain();
    EXPECT_EQ(capture->calls.back(), "keep") << "the second take leaves the microphone while the first is delivered";
    EXPECT_EQ(delivered().size(), 1u);
    // The second job has given the microphone back but waits for its turn to deliver, which keeps
    // the texts in the order they were spoken.
    EXPECT_EQ(controller->pendingJobs(), 2);

    // One set() is enough for both takes: the gate stays open, so the second delivery passes it
    // without waiting.
    inserter->deliveryGate->set();
    finishJobs(controller);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"4000 samples", "8000 samples"}));
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(controller->pendingJobs(), 0);
}

TEST_F(DictationControllerTest, ReleaseRacingALostMicrophoneKeepsWhatWasCaptured) {
    struct Case {
        // Samples left when the microphone is released; 0 means that nothing was captured and -1
        // that keeping the audio fails.
        int kept;
        std::vector<std::string> delivered;
        std::string pillBeforeHiding;
        std::vector<std::string> sounds;
    };
    const std::vector<Case> cases = {
        {8000, {"8000 samples"}, "processing", {"stop"}},
        {0, {}, "processing", {"stop"}},  // nothing heard: the pill just goes
        {-1, {}, "present Couldn't record / Try again error 3.000000", {"error"}},
    };
    // Makes the fake return keptSamples, so each row decides what the release finds.
    capture->keepsTake = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        inserter->calls.clear();
        pill->calls.clear();
        sounds->played.clear();
        capture->stopError = true;  // stop() would lose the take
        capture->keptSamples = c.kept;
        run(controller->start(1));
        sounds->played.clear();  // the start's own cue
        controller->stop(2);
        finishJobs(controller);
        // The release has already ended the take, so the loss must add no card, message or second
        // delivery. It is sent before the checks so that they would notice one.
        capture->onInterrupted();  // the late loss finds nothing recording
        main.drain();
        EXPECT_EQ(delivered(), c.delivered);
        // Guards the end()[-2] below, which reads the entry just before the final hide. For 8000
        // samples the list is recording, processing, hide, and the entry read is "processing".
        ASSERT_GE(pill->calls.size(), 2u);
        EXPECT_EQ(pill->calls.end()[-2], c.pillBeforeHiding);
        EXPECT_EQ(pill->calls.back(), "hide");
        // A failed keep plays the error cue in place of the stop cue, not after it.
        EXPECT_EQ(sounds->played, c.sounds);
        EXPECT_EQ(controller->phase(), Phase::idle);
    }
}

TEST_F(DictationControllerTest, PressDuringAStartIsIgnoredAndReleaseDuringItDoesNothing) {
    // Holds the microphone's start open. The phase is recording from the moment the start begins,
    // which is why a second start is turned away although no audio flows yet.
    capture->startGate = std::make_shared<AsyncEvent>();
    run(controller->start(1));
    run(controller->start(2));
    // A direct stop() during the start is dropped and not remembered: the recording goes on once
    // the gate opens and needs the stop further down. Events sent through receive() behave
    // differently, as the next test shows.
    controller->stop(3);
    main.drain();
    EXPECT_EQ(capture->calls, std::vector<std::string>{"start 1"});
    // The pill shows the recording once the microphone has started, not while it is starting.
    EXPECT_TRUE(pill->calls.empty());
    EXPECT_EQ(controller->phase(), Phase::recording);

    capture->startGate->set();
    main.drain();
    run(controller->start(4));  // recording: ignored, nothing shown
    EXPECT_EQ(pill->calls, std::vector<std::string>{"recording"});
    controller->stop(5);
    finishJobs(controller);
    EXPECT_EQ(delivered(), std::vector<std::string>{"4000 samples"});
}

TEST_F(DictationControllerTest, EventsAreHandledInOrderSoAReleaseWaitsForItsStart) {
    capture->startGate = std::make_shared<AsyncEvent>();
    // receive() queues its events and handles one at a time. The release waits behind the press,
    // which is itself held at the gate, so a quick tap is not lost as a direct stop() would be.
    controller->receive(HotkeyEvent::pressed(1));
    controller->receive(HotkeyEvent::released(2));
    main.drain();
    EXPECT_EQ(controller->phase(), Phase::recording);
    EXPECT_TRUE(delivered().empty());

    capture->startGate->set();
    main.drain();
    finishJobs(controller);
    EXPECT_EQ(delivered(), std::vector<std::string>{"4000 samples"});
    EXPECT_EQ(controller->phase(), Phase::idle);

    // Sent without draining in between, so the outcome rests on the queue's order: the lock takes
    // hold before the discard is looked at, and a hands-free recording refuses a discard. The take
    // is still live when the test ends, and TearDown deals with its limit timer.
    controller->receive(HotkeyEvent::pressed(3));
    controller->receive(HotkeyEvent::locked(4, LockTrigger::doubleTap));
    controller->receive(HotkeyEvent::discarded(DiscardReason{}));
    main.drain();
    EXPECT_TRUE(controller->isHandsFree());
    EXPECT_EQ(controller->phase(), Phase::recording);
}

TEST_F(DictationControllerTest, LostMicrophoneKeepsTheTakeBehindACard) {
    struct Case {
        const char* name;
        int kept;
        // The microphone is lost while the start is still held at its gate.
        bool duringStart;
        // The button pressed on the card. Without a value no card is expected, and a pill message
        // must say that nothing could be recovered.
        std::optional<CardAction> answer;
        std::vector<std::string> delivered;
    };
    const std::vector<Case> cases = {
        {"insert", 32000, false, CardAction::insert, {"32000 samples"}},
        {"discard", 32000, false, CardAction::discard, {}},
        {"during the start", 16000, true, CardAction::insert, {"16000 samples"}},
        {"nothing captured", 0, false, std::nullopt, {}},
        {"keeping fails", -1, false, std::nullopt, {}},
    };
    capture->keepsTake = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = freshController();
        capture->keptSamples = c.kept;
        // Rows without a gate set it to null, so that no gate of an earlier row is left in place.
        capture->startGate = c.duringStart ? std::make_shared<AsyncEvent>() : nullptr;
        run(fresh->start(1));
        capture->onInterrupted();
        main.drain();
        if (c.duringStart) {
            EXPECT_EQ(fresh->phase(), Phase::recording) << "handled once the start is done";
            // Until now the loss was held back. Opening the gate lets the start finish, and the
            // loss is then handled as for a running recording.
            capture->startGate->set();
        }
        drainUntil(main, [&] { return fresh->phase() == Phase::idle; });  // the take is archived on the pool
        if (c.answer) {
            ASSERT_EQ(cards->shown.size(), 1u);
            // rfind with position 0 matches at the start alone, so this asks whether the card's
            // text begins with these words.
            EXPECT_EQ(cards->shown[0].rfind("Microphone disconnected", 0), 0u);
            EXPECT_TRUE(fresh->interruptionPending());
            // A whole second take runs while the card is up. Its delivery is cleared afterwards,
            // so the texts checked at the end come from the card's take alone.
            run(fresh->start(2));  // a new take leaves the card up
            EXPECT_EQ(cards->shown.size(), 1u);
            fresh->stop(3);
            finishJobs(fresh);
            inserter->calls.clear();
            cards->handlers.at(*c.answer)();
            main.drain();
            finishJobs(fresh);
            EXPECT_FALSE(fresh->interruptionPending());
            EXPECT_TRUE(fresh->unsavedQueuedAudio().empty()) << "kept until its job or its discard ended";
        } else {
            EXPECT_TRUE(cards->shown.empty());
            // The entry before the final hide. An empty capture and a failed keep end in the same
            // message.
            EXPECT_EQ(pill->calls.at(pill->calls.size() - 2),
                      "present Microphone disconnected / No audio could be recovered error 3.000000");
        }
        EXPECT_EQ(delivered(), c.delivered);
        EXPECT_EQ(fresh->phase(), Phase::idle);
    }
}

TEST_F(DictationControllerTest, InsertWhileNewWorkIsRefusedKeepsTheCardAndTheTake) {
    capture->keepsTake = false;
    capture->keptSamples = 32000;
    bool allowed = true;
    // The same hook that allows a start is asked again when a kept take is to be inserted, so
    // flipping `allowed` later closes both ways.
    controller->canStartRecording = [&] { return allowed; };
    run(controller->start(1));
    capture->onInterrupted();
    drainUntil(main, [&] { return controller->phase() == Phase::idle; });
    ASSERT_EQ(cards->shown.size(), 1u);

    allowed = false;
    // Pressing a button takes the card down, so a refused insert has to show it again with the
    // same text. Otherwise the take would be kept with no way left to reach it.
    cards->handlers.at(CardAction::insert)();
    main.drain();
    finishJobs(controller);
    EXPECT_TRUE(delivered().empty());
    EXPECT_TRUE(controller->interruptionPending());
    ASSERT_EQ(cards->shown.size(), 2u) << "the card is back";
    EXPECT_EQ(cards->shown[1], cards->shown[0]);

    allowed = true;
    cards->handlers.at(CardAction::insert)();
    main.drain();
    finishJobs(controller);
    EXPECT_FALSE(controller->interruptionPending());
    EXPECT_EQ(delivered(), std::vector<std::string>{"32000 samples"});
}

TEST_F(DictationControllerTest, FailedStartTellsTheUserAndEndsTheAttempt) {
    struct Case {
        std::optional<CaptureError> error;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {CaptureError::noInputDevice(), "present No microphone found / Connect one and try again error 3.000000"},
        {CaptureError::microphoneDenied(),
         "present Microphone access needed / Allow it in the sound server error 3.000000"},
        {CaptureError::routeChanged(), "present Microphone changed / Try again error 3.000000"},
    };
    int finished = 0;
    // Shows that a start that fails counts as a finished attempt, once for each of the three rows.
    controller->onAttemptFinished = [&] { ++finished; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        pill->calls.clear();
        capture->calls.clear();
        capture->startError = c.error;
        run(controller->start(1));
        EXPECT_EQ(pill->calls, (std::vector<std::string>{c.shown, "hide"}));
        // The failed start is followed by a cancel at the microphone, so nothing half started is
        // left there.
        EXPECT_EQ(capture->calls, (std::vector<std::string>{"start 1", "cancel"}));
        EXPECT_EQ(controller->phase(), Phase::idle);
    }
    EXPECT_EQ(finished, 3);
    // An exception that is no CaptureError falls back to the transcription message; its own text,
    // "x", is not shown.
    EXPECT_EQ(DictationController::failureMessage(std::make_exception_ptr(std::runtime_error("x"))),
              (PillMessage{"Transcription failed", "Try again", true}));
}

TEST_F(DictationControllerTest, LockGoesHandsFreeOnceAndReleaseEndsIt) {
    // The hotkey side may believe in a lock that the controller cannot take up. onLockEnded tells
    // it to let go, although no lock began here.
    run(controller->lock(LockTrigger::doubleTap));
    EXPECT_EQ(lockEnds, 1) << "nothing recording: the hotkey side's lock is released";
    EXPECT_FALSE(controller->isHandsFree());

    run(controller->start(1));
    sounds->played.clear();  // the start's own cue
    // The first lock wins: the second changes neither the trigger that is recorded nor the pill,
    // and plays no cue.
    run(controller->lock(LockTrigger::fnSpace));
    run(controller->lock(LockTrigger::doubleTap));
    EXPECT_TRUE(controller->isHandsFree());
    EXPECT_EQ(sounds->played, std::vector<std::string>{"lock"}) << "the cue plays once, for the lock that took";
    EXPECT_EQ(pill->calls, (std::vector<std::string>{"recording", "handsFree"}));
    ASSERT_EQ(locks.size(), 1u);
    // Skips the 36 characters of the session id and the space after it, leaving the trigger.
    EXPECT_EQ(locks[0].substr(37), rawValue(DictationTrigger::fnSpace));

    // A hands-free recording takes a message as a notice, of which the headline and the seconds
    // are noted. A held recording drops it.
    controller->showMessage({"Copied", "detail", false}, 1.5);
    EXPECT_EQ(pill->calls.back(), "notice Copied 1.500000");

    controller->requestStop();
    finishJobs(controller);
    EXPECT_FALSE(controller->isHandsFree());
    EXPECT_EQ(handsFreeChanges, (std::vector<bool>{true, false}));
    // One for the refused lock at the top, one for the recording that has just ended.
    EXPECT_EQ(lockEnds, 2);
    EXPECT_EQ(delivered(), std::vector<std::string>{"4000 samples"});
}

TEST_F(DictationControllerTest, LongRecordingWarnsAMinuteAheadAndStopsAtTheLimit) {
    using namespace std::chrono_literals;
    for (bool handsFree : {false, true}) {
        SCOPED_TRACE(handsFree ? "hands-free" : "held");
        inserter->calls.clear();
        cards->shown.clear();
        run(controller->start(1));
        if (handsFree) run(controller->lock(LockTrigger::doubleTap));
        // The steps add up to the limit: 1139 s shows nothing, 1140 s (19 minutes) brings the
        // warning, 1199 s still records and 1200 s (20 minutes) stops. Testing one second before
        // each mark pins it exactly.
        scheduler.advance(1139s);
        main.drain();
        EXPECT_TRUE(cards->shown.empty());
        scheduler.advance(1s);
        main.drain();
        EXPECT_EQ(cards->shown, std::vector<std::string>{"One minute left\nRecording stops at 20 minutes"});
        // The start clears cards too, and the count runs on over both passes, so the stop is
        // measured as a difference.
        const int clearsBefore = cards->clears;
        scheduler.advance(59s);
        main.drain();
        EXPECT_EQ(controller->phase(), Phase::recording);
        scheduler.advance(1s);
        finishJobs(controller);
        EXPECT_EQ(controller->phase(), Phase::idle);
        EXPECT_EQ(cards->clears, clearsBefore + 1) << "the limit card comes down with the stop";
        EXPECT_EQ(delivered().size(), 1u);
        EXPECT_FALSE(controller->isHandsFree());
    }
}

TEST_F(DictationControllerTest, AnEndedRecordingLeavesNoLimitTimerBehind) {
    using namespace std::chrono_literals;
    run(controller->start(1));
    controller->stop(2);
    finishJobs(controller);
    // The first take ended by a release and this one ends by a cancel; both ways have to take
    // their limit timer with them. The jump of 1200 s also passes the end of the undo offer, so no
    // timer may be left.
    run(controller->start(3));
    run(controller->cancel());
    scheduler.advance(1200s);
    main.drain();
    EXPECT_EQ(cards->shown, std::vector<std::string>{"Cancelled"}) << "no limit card";
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(DictationControllerTest, HeldRecordingIgnoresRequestsAndMessages) {
    run(controller->start(1));
    // requestStop() and requestCancel() act on a hands-free recording. While the key is held its
    // release decides, so these requests and the message leave no trace.
    controller->requestStop();
    run(controller->requestCancel());
    controller->showMessage({"Copied", std::nullopt, false}, 1.5);
    main.drain();
    EXPECT_EQ(controller->phase(), Phase::recording);
    EXPECT_EQ(pill->calls, std::vector<std::string>{"recording"});

    run(controller->lock(LockTrigger::toggle));
    run(controller->discard());
    EXPECT_EQ(controller->phase(), Phase::recording) << "a hands-free recording is not discarded";

    // Unlike a discard, a cancel event does end a hands-free recording, and it leaves an undo
    // offer.
    run(controller->handle(HotkeyEvent::cancelled(CancelReason{})));
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(capture->calls.back(), "stop");
    EXPECT_TRUE(controller->undoPending());
    EXPECT_TRUE(delivered().empty());
}

TEST_F(DictationControllerTest, CancelledTakeCanBeUndoneWithinFiveSeconds) {
    using namespace std::chrono_literals;
    enum class Then { undoAt4s, wait5s, dismiss, press, failedStop };
    struct Case {
        const char* name;
        Then then;
        std::vector<std::string> delivered;
    };
    const std::vector<Case> cases = {
        {"undo", Then::undoAt4s, {"4000 samples"}},
        {"expiry", Then::wait5s, {}},
        {"dismissal", Then::dismiss, {}},
        {"a new press", Then::press, {}},
        {"no audio", Then::failedStop, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = freshController();
        // Starts the fake's count of takes again, so that each row's take is heard as 4000
        // samples.
        capture->takes = 0;
        // A cancel ends the microphone through stop(). When that fails there is no audio to bring
        // back, so a message takes the place of the undo card.
        capture->stopError = c.then == Then::failedStop;
        run(fresh->start(1));
        clock->uptime = 7'000'000'000;
        run(fresh->cancel());
        EXPECT_EQ(fresh->phase(), Phase::idle);
        const int clearsBefore = cards->clears;
        switch (c.then) {
            case Then::undoAt4s:
                scheduler.advance(4s);
                cards->onUndo();
                EXPECT_EQ(fresh->phase(), Phase::idle) << "the undo runs as a task of its own";
                // Runs a single queued step, enough to see the phase change; a full drain could
                // carry the job further.
                main.runOne();
                EXPECT_EQ(fresh->phase(), Phase::processing);
                break;
            case Then::wait5s:
                scheduler.advance(5s);
                main.drain();
                EXPECT_EQ(cards->clears, clearsBefore + 1);
                break;
            case Then::dismiss: {
                DeliveryCard card;
                card.kind = DeliveryCard::Kind::cancelled;
                // Checked without draining: the controller withdraws the offer inside the
                // callback.
                cards->onDismissed(card);
                EXPECT_EQ(cards->clears, clearsBefore + 1);
                break;
            }
            case Then::press:
                // The new press takes the offer away. The discard then ends the new take, so that
                // neither of the two may deliver.
                run(fresh->start(9));
                run(fresh->discard());
                break;
            case Then::failedStop:
                EXPECT_EQ(pill->calls,
                          (std::vector<std::string>{"recording", "hide", "present Cancelled /  2.500000", "hide"}));
                EXPECT_TRUE(cards->shown.empty());
                break;
        }
        finishJobs(fresh);
        EXPECT_FALSE(fresh->undoPending());
        // Tried in every row, also after an undo that worked, so a take cannot be brought back
        // twice.
        cards->onUndo();  // too late: nothing left to bring back
        main.drain();
        EXPECT_EQ(fresh->pendingJobs(), 0);
        EXPECT_EQ(delivered(), c.delivered);
        EXPECT_EQ(fresh->phase(), Phase::idle);
        capture->stopError = false;
    }
}

TEST_F(DictationControllerTest, AutomationStartParksItsEndAndACancelIsNeverReplaced) {
    struct Case {
        const char* name;
        std::vector<std::string> requests;
        // The end kept while the start is under way. A cancel replaces a parked stop, but a stop
        // does not replace a parked cancel; without a parked end the start turns hands-free.
        std::optional<AutomationEnd> parked;
        Phase after;
        std::size_t deliveries;
    };
    const std::vector<Case> cases = {
        {"none: locked", {}, std::nullopt, Phase::recording, 0},
        {"stop", {"stop"}, AutomationEnd::stop, Phase::idle, 1},
        {"stop then cancel", {"stop", "cancel"}, AutomationEnd::cancel, Phase::idle, 0},
        {"cancel then stop", {"cancel", "stop"}, AutomationEnd::cancel, Phase::idle, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = DictationController::create(main, withPipeline(ports()));
        int adopted = 0;
        fresh->onAutomationLock = [&] { ++adopted; };
        inserter->calls.clear();
        // Holds the start open so that the requests arrive before there is a recording to end. A
        // held recording would ignore them; an automation start keeps them for later.
        capture->startGate = std::make_shared<AsyncEvent>();
        run(fresh->automationStart());
        EXPECT_EQ(fresh->automationStartOwner(), 1);
        for (const auto& request : c.requests) {
            if (request == "stop") fresh->requestStop();
            else run(fresh->requestCancel());
        }
        EXPECT_EQ(fresh->pendingAutomationEnd(), c.parked);
        capture->startGate->set();
        main.drain();
        finishJobs(fresh);
        EXPECT_EQ(fresh->automationStartOwner(), std::nullopt);
        EXPECT_EQ(fresh->phase(), c.after);
        EXPECT_EQ(fresh->isHandsFree(), !c.parked);
        // onAutomationLock is called for a start that lives on as a hands-free recording, and not
        // for one whose end was already parked.
        EXPECT_EQ(adopted, c.parked ? 0 : 1);
        EXPECT_EQ(delivered().size(), c.deliveries);
        // Ends the recording that the first row leaves running; in the other rows nothing is
        // recording any more.
        run(fresh->cancel());
    }
}

TEST_F(DictationControllerTest, RefusedAutomationStartLeavesNoOwnerAndASecondIsDropped) {
    engine->current = EngineState::loading();
    run(controller->automationStart());
    EXPECT_EQ(controller->automationStartOwner(), std::nullopt);
    EXPECT_EQ(controller->phase(), Phase::idle);

    engine->current = EngineState::ready("fake", 0);
    capture->startGate = std::make_shared<AsyncEvent>();
    pill->calls.clear();
    run(controller->automationStart());
    run(controller->automationStart());
    // The refused start used up number 1. The dropped second request must not take over from
    // number 2, which is still starting.
    EXPECT_EQ(controller->automationStartOwner(), 2) << "numbered after the refused first";
    EXPECT_EQ(pill->calls,
              (std::vector<std::string>{"present Already starting / A recording is coming up 2.500000", "hide"}));
    capture->startGate->set();
    main.drain();
    // An automation start has no key event to bring a time, so it reads the clock, which stands at
    // 5 s here. A single entry shows that the dropped request never reached the microphone.
    EXPECT_EQ(capture->calls, std::vector<std::string>{"start 5000000000"});
}

// A free function with its arguments taken by value: the coroutine's frame then owns both pointers
// while it is suspended. `done` turns true after the wait has ended, which gives the test
// something to drain for.
Task<void> finishBeforeQuit(std::shared_ptr<DictationController> controller, std::shared_ptr<bool> done) {
    co_await controller->finishTakesBeforeQuit();
    *done = true;
}

// Before a quit asked for by a signal the live take ends as a release ends
// it and goes on to its text: pasted while the focus is still the take's
// own, kept unpasted once it moved. No new take starts meanwhile.
TEST_F(DictationControllerTest, FinishingBeforeAQuitEndsTheTakeAndPastesOnlyIntoItsOwnFocus) {
    struct Case {
        const char* name;
        bool focusMoves;
        std::vector<std::string> delivered;
    };
    for (const Case& c : {Case{"focus kept", false, {"4000 samples"}}, Case{"focus moved", true, {}}}) {
        SCOPED_TRACE(c.name);
        // The fake inserter is shared by both rows, so the focus is set back before the take
        // starts.
        inserter->full = FocusSnapshot{};
        auto fresh = freshController();
        run(fresh->handle(HotkeyEvent::pressed(4'000'000'000)));
        ASSERT_EQ(fresh->phase(), Phase::recording);
        // Moved after the press, so it differs from the focus the take began with. The text is
        // then not pasted.
        if (c.focusMoves) inserter->full.pid = 4321;

        auto done = std::make_shared<bool>(false);
        spawn(main, finishBeforeQuit(fresh, done));
        drainUntil(main, [&] { return *done; });
        EXPECT_EQ(fresh->phase(), Phase::idle);
        EXPECT_EQ(delivered(), c.delivered);
        EXPECT_EQ(capture->calls.back(), "keep") << "the recording ended keeping its audio";

        // The calls are counted because "start" entries of earlier takes are in the same list; a
        // new one would raise the count.
        const std::size_t callsBefore = capture->calls.size();
        run(fresh->handle(HotkeyEvent::pressed(9'000'000'000)));
        EXPECT_EQ(capture->calls.size(), callsBefore) << "no take starts before the quit";
        EXPECT_EQ(fresh->phase(), Phase::idle);
    }
}

}  // namespace
}  // namespace quillbox
