/*
 * Drives a DictationController through whole takes, from the key press to a cancel, discard,
 * release, quit or lost microphone, with fakes in place of the microphone, paste, sounds, pill and
 * engine. A typical test changes the fakes, builds the controller with make(), begins a take with
 * startLive() and ends it, then reads the history row, the calls noted by the fakes and the files
 * on disk. Time moves when a test calls advance(), while run(), runUntil() and main.drain() let
 * waiting work go on. The fakes outlive a single controller, so loops over cases clear the lists
 * they compare.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "LiveControllerFixture.hpp"

namespace quillbox {
namespace {

using namespace test;
using namespace std::chrono_literals;

using Phase = DictationController::Phase;

class DictationLiveTest : public LiveControllerFixture {};

// Compares whole strings, so a call noted with its arguments has to be spelled out in full; a
// prefix such as "samples from" finds nothing.
bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The row takes its application from the press, while the window title comes from the fuller
// snapshot read once capture runs. Both cases therefore expect Text Editor, and the second, where
// the snapshot names another application, expects no title, since that title would belong to a
// different window.
TEST_F(DictationLiveTest, StartTakesThePressedApplicationsFocusAndOpensItsRow) {
    struct Case {
        const char* name;
        std::optional<std::string> fullBundle;  // of the snapshot once capture runs
        std::optional<std::string> windowTitle;  // recorded
    };
    const std::vector<Case> cases = {
        {"same application", "org.gnome.TextEditor", "notes.txt"},
        {"switched application", "org.mozilla.firefox", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        inserter->full.bundleID = c.fullBundle;
        pipes.smart->holds.clear();
        quiet->calls.clear();
        sounds->played.clear();
        make();

        startLive();
        EXPECT_EQ(controller->phase(), Phase::recording);
        const DictationRecord started = row();
        EXPECT_EQ(started.status, DictationStatus::started);
        EXPECT_EQ(started.appBundleId, "org.gnome.TextEditor");
        EXPECT_EQ(started.appName, "Text Editor");
        EXPECT_EQ(started.windowTitle, c.windowTitle);
        EXPECT_EQ(sounds->played, std::vector<std::string>{"start"});
        EXPECT_EQ(quiet->calls, std::vector<std::string>{"begin"}) << "no start cue: quieted at once";
        EXPECT_EQ(pipes.smart->holds, std::vector<std::string>{"prewarm basic " + started.id});

        // A cancel closes the row, drops the hold and the quieting, and keeps the take for undo.
        run(controller->cancel());
        EXPECT_EQ(row().status, DictationStatus::cancelled);
        EXPECT_EQ(pipes.smart->holds.back(), "release " + started.id);
        EXPECT_EQ(quiet->calls, (std::vector<std::string>{"begin", "end"}));
        EXPECT_TRUE(controller->undoPending());
        EXPECT_EQ(controller->phase(), Phase::idle);
    }
}

// In both cases the press stops the correction watcher. The verification of the last paste is
// cancelled only when no job is queued; with one waiting, the first call to the inserter is the
// frontmost read instead.
TEST_F(DictationLiveTest, PressStopsTheWatcherAndDropsTheLastVerificationOnlyWithNoJobLeft) {
    for (bool jobQueued : {false, true}) {
        SCOPED_TRACE(jobQueued ? "a job queued" : "no job");
        auto watcher = std::make_shared<FakeWatcher>();
        inserter->calls.clear();
        // With a job wanted, the gate holds the first take's capture stop open, so its job stays
        // pending while the second press arrives. Without the gate the job could finish first and
        // both cases would test the same thing.
        capture->stopGate = jobQueued ? std::make_shared<AsyncEvent>() : nullptr;
        make(false);
        controller->setCorrections(watcher);
        if (jobQueued) {
            startLive();
            controller->stop(clock->now());
            main.drain();
            ASSERT_EQ(controller->pendingJobs(), 1);
            inserter->calls.clear();
        }
        // Launched and not run to its end, because in the queued case the start waits for the gate
        // that is set further down; waiting for it here would never return.
        TaskHandle starting = launch(controller->start(clock->now()));
        main.drain();
        EXPECT_EQ(watcher->calls.back(), "stop another dictation started");
        EXPECT_EQ(contains(inserter->calls, "cancelVerification"), !jobQueued);
        EXPECT_EQ(inserter->calls.front(), jobQueued ? "frontmost" : "cancelVerification");
        if (jobQueued) {
            EXPECT_EQ(capture->calls.back(), "keep") << "the capture starts once the last stop is done";
            capture->stopGate->set();
        }
        runUntil([&] { return starting.isFinished(); });
        EXPECT_EQ(controller->phase(), Phase::recording);
        run(controller->discard());
    }
}

// Both endings remove the partial and the full WAV and leave no error text. They differ in the
// status, in the undo, which the cancel alone offers, and in the capture call: a cancel stops the
// capture so that the take can be kept, a discard cancels it.
TEST_F(DictationLiveTest, EndingsRemoveThePartialFileAndRecordTheirStatus) {
    struct Case {
        const char* name;
        bool cancel;
        DictationStatus status;
    };
    const std::vector<Case> cases = {
        {"cancel", true, DictationStatus::cancelled},
        {"discard", false, DictationStatus::tooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        archive->appends = 0;
        make();
        startLive();
        const std::string id = row().id;
        // The flusher's period is 5 s, so one append writes these 8000 samples to the partial
        // file. settleFlush(1) waits for that append before the file is looked for.
        capture->live.assign(8000, 0.1f);
        advance(5s);
        settleFlush(1);
        EXPECT_TRUE(std::filesystem::exists(partialOf(id)));

        run(c.cancel ? controller->cancel() : controller->discard());
        EXPECT_EQ(row().status, c.status);
        EXPECT_EQ(row().errorMessage, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(partialOf(id)));
        EXPECT_FALSE(std::filesystem::exists(wavOf(id)));
        EXPECT_EQ(controller->undoPending(), c.cancel);
        EXPECT_EQ(capture->calls.back(), c.cancel ? "stop" : "cancel");
        advance(10s);
        EXPECT_EQ(archive->appends, 1) << "the flusher ended with the take";
    }
}

// The first tap of a double tap is no take: its too-short row goes when the
// second press locks hands-free. A short press that is not followed by a
// double tap's lock keeps its row.
TEST_F(DictationLiveTest, ADoubleTapLeavesOnlyItsHandsFreeRow) {
    struct Case {
        const char* name;
        std::optional<LockTrigger> lock;
        bool firstKept;
    };
    const std::vector<Case> cases = {
        {"double tap", LockTrigger::doubleTap, false},
        {"space while held", LockTrigger::fnSpace, true},
        {"held, no lock", std::nullopt, true},
    };
    // A cancel ends each take; its undo runs out before the next.
    const auto cancel = [this] {
        run(controller->cancel());
        advance(10s);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        make();
        startLive();
        run(controller->discard());
        startLive();
        if (c.lock) run(controller->lock(*c.lock));
        cancel();
        // The writer's ids are in the order the takes began and include a row that was removed
        // later, so there are two even where the first row is gone. Whether it still exists is
        // asked of the store.
        const std::vector<std::string> ids = writer->ids();
        ASSERT_EQ(ids.size(), 2u);
        const std::optional<DictationRecord> first = pipes.store->dictation(ids[0]);
        EXPECT_EQ(first.has_value(), c.firstKept);
        if (first) {
            EXPECT_EQ(first->status, DictationStatus::tooShort);
        }
        const std::optional<DictationRecord> second = pipes.store->dictation(ids[1]);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->status, DictationStatus::cancelled);
    }
    // Only the tap right before the locking press counts: with another take
    // between them, the tap's row stays.
    freshStore();
    make();
    startLive();
    run(controller->discard());
    startLive();
    cancel();
    startLive();
    run(controller->lock(LockTrigger::doubleTap));
    cancel();
    EXPECT_TRUE(pipes.store->dictation(writer->ids()[0])) << "the tap before the held take stays";
}

// The start reads the website's address and waits for it at most 0.15 s. Level basic is prewarmed
// first in either case; an address that comes in time brings a second prewarm at the level of its
// rule.
TEST_F(DictationLiveTest, WebsiteReadIsBoundedAndItsRuleRetunesTheLevel) {
    AppCleanupStyles styles;
    styles.setWebsite("mail.example.com", std::nullopt, CleanupLevel::medium);
    pipes.pipeline.appStyles = [styles] { return styles; };
    inserter->frontmost.bundleID = "com.google.Chrome";
    inserter->full.bundleID = "com.google.Chrome";

    // In time: the website's level is prewarmed under the same key.
    inserter->website = "mail.example.com";
    make();
    startLive();
    const std::string first = row().id;
    EXPECT_EQ(pipes.smart->holds,
              (std::vector<std::string>{"prewarm basic " + first, "prewarm medium " + first}));
    run(controller->discard());

    // Too slow: the start goes on without a website after 0.15 s.
    pipes.smart->holds.clear();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The reader blocks its thread until the promise is fulfilled, like a browser that does not
    // answer. It has to run away from the main queue, because the test goes on draining that queue
    // while the reader waits.
    inserter->reader = [released]() -> std::optional<std::string> {
        released.wait();
        return "mail.example.com";
    };
    TaskHandle starting = launch(controller->start(clock->now()));
    runUntil([&] { return rowCount() == 2; });
    main.drain();
    EXPECT_FALSE(starting.isFinished()) << "waiting for the address";
    // 140 ms is still within the 150 ms limit; 20 ms more make 160 ms and pass it.
    advance(140ms);
    EXPECT_FALSE(starting.isFinished());
    advance(20ms);
    runUntil([&] { return starting.isFinished(); });
    release.set_value();
    const std::string second = writer->ids().back();
    EXPECT_EQ(pipes.smart->holds, std::vector<std::string>{"prewarm basic " + second});
    EXPECT_EQ(controller->phase(), Phase::recording);
    run(controller->discard());
}

// Quieting waits for the cue's actual end by polling cuePlaying; the announced length is not
// enough. cueSeconds is 0.3, yet with the cue still playing at 390 ms nothing is quieted, and once
// it has ended the next 60 ms bring the begin.
TEST_F(DictationLiveTest, OtherAudioIsQuietedOnlyOnceTheStartCueHasEnded) {
    enum class Then { cueEndsAt400ms, cueNeverEnds, releasedAt200ms };
    struct Case {
        const char* name;
        Then then;
        bool quieted;
    };
    const std::vector<Case> cases = {
        {"cue ends during the polls", Then::cueEndsAt400ms, true},
        {"cue still playing a second later", Then::cueNeverEnds, false},
        {"released before the cue ends", Then::releasedAt200ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quiet->calls.clear();
        sounds->cueSeconds = 0.3;
        sounds->cuePlaying = true;
        make(false);
        startLive();
        EXPECT_TRUE(quiet->calls.empty());
        switch (c.then) {
            case Then::cueEndsAt400ms:
                advance(390ms);
                EXPECT_TRUE(quiet->calls.empty()) << "still playing";
                sounds->cuePlaying = false;
                advance(60ms);
                break;
            case Then::cueNeverEnds:
                advance(2s);
                EXPECT_EQ(scheduler.pendingTimers(), 1u) << "only the length limit is left";
                break;
            // The cue ends after the release here, so a poll still running would find it silent
            // and quiet other audio with no take recording.
            case Then::releasedAt200ms:
                advance(200ms);
                controller->stop(clock->now());
                sounds->cuePlaying = false;
                advance(2s);
                break;
        }
        EXPECT_EQ(contains(quiet->calls, "begin"), c.quieted);
        if (controller->phase() == Phase::recording) run(controller->discard());
    }
}

// With the stop limit at 30 s and the warning at 60 s, the take runs on past 30 s and the warning
// still comes first, at 60 s, with the stop right behind it. The card quotes the configured 30
// seconds.
TEST_F(DictationLiveTest, StopLimitBelowTheWarningStopsRightAfterIt) {
    DictationController::Limits limits;
    limits.warningAfter = 60;
    limits.stopAfter = 30;
    controller = DictationController::create(main, ControllerFakeSet::ports(), limits);
    startLive();
    advance(59s, 1s);
    EXPECT_TRUE(cards->shown.empty());
    advance(1s);
    EXPECT_EQ(cards->shown, std::vector<std::string>{"One minute left\nRecording stops at 30 seconds"});
    EXPECT_NE(controller->phase(), Phase::recording) << "stopped at once";
}

// The flusher moves its read position on only after a successful write. The first write of 100
// samples fails, so the second batch reads from 0 again and holds 250; after it succeeds the third
// reads from 250 and adds 50, which makes the 300 samples in the file with none lost or doubled.
TEST_F(DictationLiveTest, FlusherRetriesAFailedBatchWithTheNext) {
    startLive();
    const std::string id = row().id;
    capture->live.assign(100, 0.1f);
    archive->full = true;
    advance(5s);
    settleFlush(1);
    archive->full = false;
    capture->live.resize(250, 0.2f);
    advance(5s);
    settleFlush(2);
    capture->live.resize(300, 0.3f);
    advance(5s);
    settleFlush(3);
    EXPECT_EQ(AudioArchive::read(partialOf(id)).size(), 300u) << "both batches of the failed write went in";
    std::vector<std::string> reads;
    for (const auto& call : capture->calls) {
        if (call.rfind("samples", 0) == 0) reads.push_back(call);
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"samples from 0", "samples from 0", "samples from 250"}));
    run(controller->discard());
}

// Eleven seconds take in two flush periods; with no archive to write to, the captured samples are
// not even read.
TEST_F(DictationLiveTest, NoArchiveMeansNoFlusher) {
    pipes.pipeline.archive = nullptr;
    make();
    startLive();
    capture->live.assign(100, 0.1f);
    advance(11s);
    EXPECT_FALSE(contains(capture->calls, "samples from 0"));
    run(controller->discard());
}

TEST_F(DictationLiveTest, LiveWordsReachThePillOnlyForTheRunningTake) {
    previewOn = true;
    engine->previewAnswer = "  hello there ";
    capture->live.assign(32000, 0.1f);
    make(false);
    startLive();
    pill->current = PillState::recording();
    advance(2s);
    runUntil([&] { return contains(pill->calls, "preview hello there"); });

    run(controller->cancel());
    pill->calls.clear();
    advance(4s);
    EXPECT_TRUE(pill->calls.empty()) << "no words after the take ended";
    EXPECT_FALSE(preview->hasRequest());
}

// The secure flag comes with the full snapshot and has to be known before the flusher and the
// preview begin. The 11 s cover two flush periods, in which an ordinary take would have been read
// from 0 and written.
TEST_F(DictationLiveTest, SecureFieldGetsNoFlusherNoPreviewAndNoAudioOnDisk) {
    previewOn = true;
    engine->previewAnswer = "secret";
    inserter->full.isSecure = true;
    make();
    startLive();
    const std::string id = row().id;
    EXPECT_FALSE(preview->hasRequest());
    capture->live.assign(32000, 0.1f);
    advance(11s);
    EXPECT_FALSE(contains(capture->calls, "samples from 0"));
    EXPECT_EQ(archive->appends, 0);

    // A lost microphone keeps the take in memory only.
    capture->keptSamples = 16000;
    capture->onInterrupted();
    runUntil([&] { return controller->phase() == Phase::idle; });
    EXPECT_TRUE(controller->interruptionPending());
    EXPECT_TRUE(controller->unsavedQueuedAudio().empty());
    EXPECT_FALSE(std::filesystem::exists(wavOf(id)));
    EXPECT_FALSE(std::filesystem::exists(partialOf(id)));
    EXPECT_EQ(row().audioPath, std::nullopt);
    EXPECT_EQ(row().isSecure, true);
    EXPECT_EQ(row().rawText, std::nullopt);
}

// A take whose paste finds a password field (the window was too busy to
// answer at the press) ends as a take begun in that field: no words in its
// row, no audio on disk (its partial file included), the secure card.
TEST_F(DictationLiveTest, APasteThatFindsThePasswordFieldKeepsTheTakeAsASecureOne) {
    pipes.engine->result = transcriptionOf("the code is tulip seven", {{"the", 0.1, 0.2, 0.9F}, {"code", 0.3, 0.4, 0.9F}});
    capture->keepsTake = true;
    capture->samplesPerTake = 16000;
    // The delivery reports a secure discard and returns the password field as its target. In the
    // ordinary case the focus at the start was not secure, so this result is what turns the take
    // into a secure one.
    inserter->result.method = DeliveryResult::Method::none;
    inserter->result.outcome = DeliveryResult::Outcome::secureDiscard();
    FocusSnapshot password = inserter->full;
    password.role = "AXSecureTextField";
    password.isSecure = true;
    inserter->result.target = password;

    // The same take begun in the password field, and begun in an ordinary one.
    std::vector<DictationRecord> rows;
    for (const bool startsSecure : {true, false}) {
        SCOPED_TRACE(startsSecure ? "begun secure" : "found secure at the paste");
        freshStore();
        cards->cards.clear();
        inserter->full.isSecure = startsSecure;
        make();
        startLive();
        const std::string id = row().id;
        capture->live.assign(8000, 0.1f);
        advance(5s);
        // A take begun secure writes no partial file, so there is no flush to wait for. The other
        // must have one, or its removal later would prove nothing.
        if (!startsSecure) {
            settleFlush(1);
            ASSERT_TRUE(std::filesystem::exists(partialOf(id)));
        }
        controller->stop(clock->now());
        runUntil([&] { return !cards->cards.empty(); });
        ASSERT_FALSE(cards->cards.empty());

        EXPECT_FALSE(std::filesystem::exists(wavOf(id)));
        EXPECT_FALSE(std::filesystem::exists(partialOf(id)));
        EXPECT_EQ(cards->cards.back().kind, DeliveryCard::Kind::secure);
        ASSERT_TRUE(cards->cards.back().transcript);
        EXPECT_NE(cards->cards.back().transcript->find("tulip seven"), std::string::npos);
        rows.push_back(row());
    }
    inserter->full.isSecure = false;

    for (const DictationRecord& kept : rows) {
        EXPECT_EQ(kept.status, DictationStatus::failed);
        EXPECT_EQ(kept.errorMessage, "secure field, not pasted");
        EXPECT_EQ(kept.isSecure, true);
        EXPECT_EQ(kept.rawText, "");
        EXPECT_EQ(kept.finalText, "");
        EXPECT_EQ(kept.detText, std::nullopt);
        EXPECT_EQ(kept.wordsRaw, 0);
        EXPECT_EQ(kept.audioPath, std::nullopt);
        EXPECT_EQ(kept.audioExpiresAt, std::nullopt);
        EXPECT_TRUE(pipes.store->editOps(kept.id).empty());
    }
    ASSERT_EQ(rows.size(), 2u);
    // Timings and boost terms can contain recognised words too, so they have to match those of the
    // take that was secure from the start.
    EXPECT_EQ(rows[1].wordTimingsJson, rows[0].wordTimingsJson);
    EXPECT_EQ(rows[1].boostTermsAppliedJson, rows[0].boostTermsAppliedJson);
}

// A recording take hands the engine a begin and then its new samples as they come. The endings
// marked ended must send one end and nothing after it; a release must send nothing more.
TEST_F(DictationLiveTest, TheEngineIsHandedTheGrowingTakeAndEveryOtherEndingEndsIt) {
    enum class End { release, cancel, discard, lostMicrophone, quit };
    struct Case {
        const char* name;
        End end;
        bool secure;
        bool ended;  // a release leaves the live take to the transcription
    };
    const std::vector<Case> cases = {
        {"release", End::release, false, false},
        {"cancel", End::cancel, false, true},
        {"discard", End::discard, false, true},
        {"lost microphone, password field", End::lostMicrophone, true, true},
        {"quit", End::quit, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        archive->appends = 0;
        capture->live.clear();
        capture->keptSamples = 16000;
        engine->live = true;
        engine->liveCalls.clear();
        inserter->full.isSecure = c.secure;
        make();
        startLive();
        main.drain();
        EXPECT_EQ(engine->liveCalls, std::vector<std::string>{"begin"});

        // Every 50 ms what was captured since the last hand-over, if anything.
        capture->live.assign(800, 0.1f);
        // Worked through: at 40 ms nothing has been added, at 50 ms the 800 samples go, then 2000
        // - 800 = 1200. The next interval finds nothing new and makes no call, and the last one
        // sends 2160 - 2000 = 160.
        advance(40ms);
        EXPECT_EQ(engine->liveCalls.size(), 1u);
        advance(10ms);
        capture->live.resize(2000, 0.2f);
        advance(50ms);
        advance(50ms);
        capture->live.resize(2160, 0.3f);
        advance(50ms);
        EXPECT_EQ(engine->liveCalls, (std::vector<std::string>{"begin", "add 800", "add 1200", "add 160"}));

        switch (c.end) {
            case End::release: controller->stop(clock->now()); break;
            case End::cancel: run(controller->cancel()); break;
            case End::discard: run(controller->discard()); break;
            case End::lostMicrophone: capture->onInterrupted(); break;
            case End::quit: (void)quit(); break;
        }
        runUntil([&] { return controller->phase() == Phase::idle; });
        capture->live.resize(4000, 0.4f);
        advance(1s);
        const std::vector<std::string> after(engine->liveCalls.begin() + 4, engine->liveCalls.end());
        EXPECT_EQ(after, c.ended ? std::vector<std::string>{"end"} : std::vector<std::string>{});
        // A password field's take is decoded in memory only.
        if (c.secure) {
            EXPECT_EQ(archive->appends, 0);
        }
    }
    inserter->full.isSecure = false;

    // A start whose microphone fails begins no live take.
    engine->liveCalls.clear();
    capture->startError = CaptureError::noInputDevice();
    freshStore();
    make();
    run(controller->start(clock->now()));
    advance(1s);
    EXPECT_TRUE(engine->liveCalls.empty());
}

// The row exists even though the microphone never opened, so the failed start has one to finish,
// with the application's name and an error. The clearing up follows too: the capture is cancelled,
// the hold is released though none was prewarmed, the error cue sounds instead of the start cue,
// and onAttemptFinished is called once.
TEST_F(DictationLiveTest, FailedStartFinishesTheRowAsFailed) {
    int finished = 0;
    capture->startError = CaptureError::noInputDevice();
    make();
    controller->onAttemptFinished = [&] { ++finished; };
    run(controller->start(clock->now()));
    const DictationRecord failed = row();
    EXPECT_EQ(failed.status, DictationStatus::failed);
    EXPECT_TRUE(failed.errorMessage.has_value());
    EXPECT_EQ(failed.appName, "Text Editor");
    EXPECT_EQ(sounds->played, std::vector<std::string>{"error"});
    EXPECT_EQ(pipes.smart->holds, std::vector<std::string>{"release " + failed.id});
    EXPECT_EQ(capture->calls.back(), "cancel");
    EXPECT_EQ(pill->calls.front(), "present No microphone found / Connect one and try again error 3.000000");
    EXPECT_TRUE(quiet->calls.empty());
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "nothing went live";
}

}  // namespace
}  // namespace quillbox
