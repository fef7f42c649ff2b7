/*
 * Exercises what a DictationController does with recorded audio when the microphone is lost or the
 * app quits, at different moments of a take. Each test sets up the fixture's fakes, starts a take
 * and drives it with a hand-advanced clock and a drained main queue, then checks the stored row,
 * the WAV and the calls the fakes logged. Gates hold a start or stop half done so that a quit or
 * loss can land in the middle. Fakes live as long as the test, so loops reset the logs and
 * settings their checks depend on. A last test checks key-up time rounding without a controller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "LiveControllerFixture.hpp"

namespace quillbox {
namespace {

using namespace test;
using namespace std::chrono_literals;

using Phase = DictationController::Phase;

class DictationQuitTest : public LiveControllerFixture {
protected:
    // Matches whole log entries, not prefixes, and counts everything since the log was last
    // cleared. A loop that expects exactly one "keep" per pass must therefore clear the calls
    // first.
    int count(const std::string& call) const {
        return static_cast<int>(std::count(capture->calls.begin(), capture->calls.end(), call));
    }

    // A start held in its wait for the browser's address, which answers
    // only when `release` is set.
    TaskHandle startHeldOnTheWebsite() {
        AppCleanupStyles styles;
        styles.setWebsite("mail.example.com", std::nullopt, CleanupLevel::medium);
        pipes.pipeline.appStyles = [styles] { return styles; };
        inserter->frontmost.bundleID = "com.google.Chrome";
        inserter->full.bundleID = "com.google.Chrome";
        // A lambda holding a plain std::future could not be copied, while a shared_future can be
        // copied and waited on by each copy. get_future works once per promise, so a second call
        // of this helper needs a fresh `release`.
        std::shared_future<void> released = release.get_future().share();
        inserter->reader = [released]() -> std::optional<std::string> {
            released.wait();
            return std::nullopt;
        };
        make();
        TaskHandle starting = launch(controller->start(clock->now()));
        // The row appears while the address is still unanswered, so on return the take exists but
        // its start has not finished.
        runUntil([&] { return rowCount() == 1; });
        main.drain();
        return starting;
    }

    // Runs before the base class tears down, so a reader still waiting gets its answer first.
    // set_value throws if the test already released the promise, and an exception must not leave a
    // destructor.
    ~DictationQuitTest() override {
        try {
            release.set_value();
        } catch (...) {
            // already released
        }
    }

    std::promise<void> release;
};

TEST_F(DictationQuitTest, LostMicrophoneKeepsWhatCanBeFound) {
    struct Case {
        const char* name;
        bool duringStart;
        int kept;           // samples the capture keeps
        int partial;        // samples flushed to the partial file before the loss
        std::size_t archived;  // samples in the take's WAV; 0: none
    };
    // The third case keeps no samples in memory but has flushed 8000, so the WAV must be rebuilt
    // from the partial file with 8000 samples. Only when both sources are empty is the take left
    // without audio.
    const std::vector<Case> cases = {
        {"during a start, with audio", true, 16000, 0, 16000},
        {"with audio", false, 32000, 0, 32000},
        {"with only a partial file", false, 0, 8000, 8000},
        {"with nothing", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        archive->appends = 0;
        sounds->played.clear();
        cards->shown.clear();
        pill->calls.clear();
        capture->keptSamples = c.kept;
        capture->live.assign(static_cast<std::size_t>(c.partial), 0.2f);
        // Only the first case holds the start open; with a null gate the start is not held.
        capture->startGate = c.duringStart ? std::make_shared<AsyncEvent>() : nullptr;
        make();
        TaskHandle starting = launch(controller->start(clock->now()));
        main.drain();
        if (c.duringStart) {
            capture->onInterrupted();
            main.drain();
            EXPECT_EQ(controller->phase(), Phase::recording) << "handled once the start is done";
            capture->startGate->set();
        }
        runUntil([&] { return starting.isFinished(); });
        const std::string id = row().id;
        if (c.partial > 0) {
            // Time must pass and the flush must settle before the loss, or the partial file would
            // not yet hold the samples this case recovers.
            advance(5s);
            settleFlush(1);
        }
        if (!c.duringStart) capture->onInterrupted();
        runUntil([&] { return controller->phase() == Phase::idle; });

        const DictationRecord lost = row();
        EXPECT_EQ(lost.status, DictationStatus::failed);
        EXPECT_EQ(sounds->played.back(), "error");
        if (c.archived > 0) {
            EXPECT_EQ(lost.errorMessage, "interrupted");
            ASSERT_TRUE(lost.audioPath.has_value());
            EXPECT_EQ(*lost.audioPath, "audio/" + lost.id + ".wav");
            EXPECT_EQ(AudioArchive::read(wavOf(lost.id)).size(), c.archived);
            ASSERT_EQ(cards->shown.size(), 1u);
            EXPECT_EQ(cards->shown[0].rfind("Microphone disconnected", 0), 0u);
            EXPECT_TRUE(controller->interruptionPending());
        } else {
            EXPECT_EQ(lost.errorMessage, "microphone disconnected");
            EXPECT_EQ(lost.audioPath, std::nullopt);
            EXPECT_TRUE(cards->shown.empty());
            // The message is the second-to-last pill call because one more call follows it. With
            // fewer than two calls the unsigned index wraps and at() throws, so the test fails
            // instead of reading out of bounds.
            EXPECT_EQ(pill->calls.at(pill->calls.size() - 2),
                      "present Microphone disconnected / No audio could be recovered error 3.000000");
        }
        EXPECT_TRUE(controller->unsavedQueuedAudio().empty());
    }
}

TEST_F(DictationQuitTest, QuitKeepsTheLiveTakeAndLeavesItsRowForRecovery) {
    capture->keptSamples = 24000;
    startLive();
    const std::string id = row().id;
    EXPECT_TRUE(quit());
    EXPECT_EQ(count("keep"), 1);
    EXPECT_EQ(AudioArchive::read(wavOf(id)).size(), 24000u);
    EXPECT_EQ(row().status, DictationStatus::recorded) << "left unfinished for the next start's recovery";
    EXPECT_EQ(row().audioPath, "audio/" + id + ".wav");
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_TRUE(controller->isShuttingDown());
    EXPECT_EQ(controller->terminationCapture(), std::nullopt);

    // Snapshot of the log size, so that any capture call caused by the key press shows up,
    // whatever its name.
    const std::size_t calls = capture->calls.size();
    run(controller->handle(HotkeyEvent::pressed(clock->now())));
    EXPECT_EQ(capture->calls.size(), calls) << "a quit controller records nothing";
}

TEST_F(DictationQuitTest, ArchiveFailureKeepsTheAudioUntilALaterQuitSavesIt) {
    for (bool lostFirst : {false, true}) {
        SCOPED_TRACE(lostFirst ? "a lost microphone's take" : "the live take");
        freshStore();
        capture->keptSamples = 16000;
        // Makes the save fail. The unsaved samples are then held in one of two places:
        // unsavedQueuedAudio under the row's id for a lost microphone, terminationCapture for a
        // take still live at the quit.
        archive->full = true;
        make();
        startLive();
        const std::string id = row().id;
        if (lostFirst) {
            capture->onInterrupted();
            runUntil([&] { return controller->phase() == Phase::idle; });
            EXPECT_EQ(controller->unsavedQueuedAudio().count(id), 1u);
        }

        EXPECT_FALSE(quit());
        EXPECT_FALSE(controller->isShuttingDown()) << "still usable";
        EXPECT_FALSE(std::filesystem::exists(wavOf(id)));
        if (!lostFirst) {
            ASSERT_TRUE(controller->terminationCapture().has_value());
            pill->calls.clear();
            // While terminationCapture holds audio, a new start is refused with a message and the
            // phase stays idle, so the kept take is not replaced.
            run(controller->start(clock->now()));
            EXPECT_EQ(pill->calls.front(),
                      "present Recording not saved / Retry Quit to save the kept audio error 3.000000");
            EXPECT_EQ(controller->phase(), Phase::idle);
        }

        archive->full = false;
        EXPECT_TRUE(quit());
        EXPECT_EQ(AudioArchive::read(wavOf(id)).size(), 16000u);
        EXPECT_EQ(controller->terminationCapture(), std::nullopt);
        EXPECT_TRUE(controller->unsavedQueuedAudio().empty());
    }
}

TEST_F(DictationQuitTest, QuitWaitsUpToEightSecondsForATakeOnItsWayToTheArchive) {
    for (bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "arrives after 3 s" : "never arrives");
        capture->stopGate = std::make_shared<AsyncEvent>();
        make(false);
        startLive();
        controller->stop(clock->now());
        main.drain();
        auto answer = launchQuit();
        advance(3s);
        EXPECT_FALSE(answer->has_value());
        if (arrives) capture->stopGate->set();
        // Arrival is noticed within 40 ms of the gate opening, at 3.04 s in total. Otherwise 3 s +
        // 5.1 s = 8.1 s passes the eight-second limit and the quit answers false.
        advance(arrives ? 40ms : 5100ms);
        main.drain();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, arrives);
        // Lets the held stop finish in the pass that timed out, before the next setup; in the
        // other pass the gate is already open.
        capture->stopGate->set();
        main.drain();
    }
}

TEST_F(DictationQuitTest, SecondQuitSharesTheFirst) {
    capture->startGate = std::make_shared<AsyncEvent>();
    capture->keptSamples = 8000;
    make(false);
    TaskHandle starting = launch(controller->start(clock->now()));
    main.drain();
    auto first = launchQuit();
    // Both quits are launched while the start is held, so they overlap. One "keep" for two true
    // answers shows that the second did not save the take again.
    auto second = launchQuit();
    advance(100ms);
    EXPECT_FALSE(first->has_value()) << "waiting for the start";
    capture->startGate->set();
    advance(40ms);
    ASSERT_TRUE(first->has_value() && second->has_value());
    EXPECT_TRUE(**first);
    EXPECT_TRUE(**second);
    EXPECT_EQ(count("keep"), 1);
    EXPECT_TRUE(starting.isFinished());
}

TEST_F(DictationQuitTest, QuitOrLossDuringTheStartsLastWaitIsHandledAfterIt) {
    enum class During { quit, loss, quitThenLoss };
    for (During during : {During::quit, During::loss, During::quitThenLoss}) {
        SCOPED_TRACE(static_cast<int>(during));
        // A promise can be fulfilled only once, so each pass needs a new one.
        release = {};
        cards->shown.clear();
        capture->calls.clear();
        capture->keptSamples = 4000;
        freshStore();
        TaskHandle starting = startHeldOnTheWebsite();
        ASSERT_FALSE(starting.isFinished());
        std::shared_ptr<std::optional<bool>> answer;
        if (during != During::loss) answer = launchQuit();
        if (during != During::quit) capture->onInterrupted();
        main.drain();
        EXPECT_EQ(count("keep"), 0) << "nothing happens before the start is done";
        if (answer) {
            EXPECT_FALSE(answer->has_value());
        }

        // The address read gives up after 0.15 s; time goes on for the quit's polls.
        runUntil([&] {
            advance(10ms);
            return starting.isFinished() && (!answer || answer->has_value());
        });
        // When a loss follows the quit, this branch still applies: the quit saves the take and no
        // microphone card is shown.
        if (answer) {
            EXPECT_TRUE(**answer);
            EXPECT_EQ(row().status, DictationStatus::recorded);
            EXPECT_TRUE(row().audioPath.has_value());
            EXPECT_TRUE(cards->shown.empty()) << "the quit took the take";
        } else {
            runUntil([&] { return controller->interruptionPending(); });
            EXPECT_EQ(cards->shown.size(), 1u);
            EXPECT_EQ(row().errorMessage, "interrupted");
        }
        EXPECT_EQ(count("keep"), 1);
        // Released only now, so the start above finished by giving up on the address, not by
        // receiving it.
        release.set_value();
    }
}

TEST_F(DictationQuitTest, QuitDropsACancelledTakeStillUndoable) {
    startLive();
    run(controller->cancel());
    ASSERT_TRUE(controller->undoPending());
    EXPECT_TRUE(quit());
    EXPECT_FALSE(controller->undoPending());
    EXPECT_EQ(row().status, DictationStatus::cancelled);
    EXPECT_FALSE(std::filesystem::exists(wavOf(row().id)));
    // Undo pressed on a card that outlived the quit must not bring the take back.
    cards->onUndo();
    main.drain();
    EXPECT_EQ(controller->phase(), Phase::idle);
}

TEST(DictationKeyUpTest, MillisecondsAreSignedBeforeRoundingAndNeverNegative) {
    DictationSession session;
    session.keyDownAt = 10'000'000'000;
    struct Case {
        std::uint64_t at;
        std::int64_t ms;
    };
    // Times are in nanoseconds: 10'001'499'999 is 1.499999 ms after key-down and gives 1, while
    // 2.5 ms rounds up to 3. A key-up before key-down, such as 9'000'000'000, gives 0; plain
    // unsigned subtraction would wrap to a huge value.
    const std::vector<Case> cases = {
        {10'001'499'999, 1}, {10'002'500'000, 3}, {10'000'000'000, 0}, {9'000'000'000, 0}, {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(DictationController::keyUpMs(session, c.at), c.ms);
    }
}

}  // namespace
}  // namespace quillbox
