// The controller's processing jobs over the real dictation pipeline: its
// history writes reach a recording store, its audio a real archive in a
// temporary folder; every other port is a recording fake, time is virtual
// and the main queue is drained by hand.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Database/DatabaseError.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/Cards/CardSurface.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "ControllerFakes.hpp"
#include "JobFakes.hpp"
#include "PipelineTestSupport.hpp"
#include "support/LogCapture.hpp"
#include "support/SettlePool.hpp"
#include "support/TempDir.hpp"

namespace quillbox {

// Reaches the live take as a start that opened its history row leaves it.
struct DictationControllerProbe {
    // Reads through an optional, so there must be a live take; press() waits for hasLiveSession()
    // before using it.
    static DictationSession& liveSession(DictationController& controller) { return *controller.session_; }
    static bool hasLiveSession(const DictationController& controller) { return controller.session_.has_value(); }
    // What the quit step sets first; the jobs stop at their next check.
    static void beginQuit(DictationController& controller) { controller.shuttingDown_ = true; }
    // The partial-audio writer of the live take, ending when `ended` is set.
    static void setFlusher(DictationController& controller, std::shared_ptr<AsyncEvent> ended) {
        // The task handle is empty: the event alone stands for the writer's end, and the test
        // decides when that is.
        controller.flusher_ = DictationController::LiveTask{TaskHandle{}, std::move(ended)};
    }
};

namespace {

using namespace test;
using namespace std::chrono_literals;
using Phase = DictationController::Phase;
using Probe = DictationControllerProbe;

// A model cleaner that only notes the holds given up; the levels used here
// never ask it to clean.
struct HoldingSmart final : SmartCleaning {
    // The keys given up, in order; they are the ids of the takes.
    std::vector<std::string> released;
    void prewarm(CleanupLevel, std::string) override {}
    void releasePrewarm(std::string key) override { released.push_back(std::move(key)); }
    Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest, Clock::Duration) override {
        // Makes a test fail loudly if a change lets these cleanup levels reach the model.
        throw std::logic_error("no model cleanup at these levels");
    }
};


// Where the real card presenter puts its cards: each card shown, in order.
struct RecordingSurface final : CardSurface {
    std::vector<DeliveryCard> cards;
    std::vector<std::string> headers() const {
        std::vector<std::string> found;
        for (const DeliveryCard& card : cards) found.push_back(card.header);
        return found;
    }
    void show(const std::optional<CardViewState>& state) override {
        // An empty state is a card being taken down, and a state marked copied is the same card
        // after its Copy. Neither is a new card, so counting entries counts cards shown.
        if (state && !state->copied) cards.push_back(state->card);
    }
};

struct RecordingClipboard final : ClipboardWriting {
    std::vector<std::string> written;
    // The prefix lets a test see that a text was handed over as a secret.
    void write(const std::string& text, bool secret) override { written.push_back((secret ? "secret " : "") + text); }
};

class DictationJobsTest : public ::testing::Test, protected ControllerFakeSet {
protected:
    // Blocking steps still on the pool post back to `main`: they end first.
    void TearDown() override { test::settleSharedPool(main); }

    DictationJobsTest() {
        capture->keepsTake = true;
        capture->samplesPerTake = 4000;
        // The fake delivery reports a paste unless a test sets another method.
        inserter->result.method = DeliveryResult::Method::paste;
        // Set on this controller alone: a test that builds its own has to call it again if it
        // wants to see correction calls.
        controller->setCorrections(corrections);
    }

    // The real card presenter, the quieting, and the pipeline over the archive.
    DictationController::Ports ports(std::shared_ptr<const DictationArchiving> archive) {
        // Begins with the fakes' ports and swaps in three that do real work or are watched more
        // closely. Unlike the fixture of the controller's tests, cards go through the real
        // presenter, so a card's wording and actions are checked as the surface receives them.
        DictationController::Ports ports = ControllerFakeSet::ports();
        ports.cards = presenter;
        ports.audioQuiet = quiet;
        // The settings are read through a lambda, so a test can change them after the controller
        // exists. `smart` is handed over as it stands now; setting it later takes a new
        // controller.
        ports.pipeline =
            pipelineOver(store, std::move(archive), answering, clock, [this] { return settings; }, vocabulary, smart);
        return ports;
    }
    std::vector<std::string> delivered() const { return deliveredTexts(*inserter); }

    // A take pressed at 1 s whose history row is open; returns its id. What
    // the start itself plays, quiets and stops is forgotten.
    std::string press(std::uint64_t at = 1'000'000'000) {
        spawn(main, controller->start(at));
        // Waiting for the session and not for the phase: the phase turns to recording as soon as a
        // start begins, before there is a session to change.
        drainUntil(main, [&] { return Probe::hasLiveSession(*controller); });
        sounds->played.clear();
        quiet->calls.clear();
        corrections->calls.clear();
        DictationSession& session = Probe::liveSession(*controller);
        // Set by hand, so the later steps treat the row as open. The pill's calls are not cleared
        // here, so "recording" still shows up in the lists that tests compare.
        session.rowOpen = true;
        return session.id;
    }
    // Pressed at 1 s, released at 3.5 s.
    std::string take() {
        const std::string id = press();
        // 3.5 s less the press at 1 s is the 2500 ms found in the recordCapture lines.
        controller->stop(3'500'000'000);
        return id;
    }
    // Cancels the live take and waits until the cancel is over.
    void cancelLive() {
        // A cancel is no job, so the job count would not show its end; leaving the recording phase
        // does.
        spawn(main, controller->cancel());
        drainUntil(main, [&] { return controller->phase() != Phase::recording; });
    }
    void finishJobs() {
        drainUntil(main, [&] { return controller->pendingJobs() == 0; });
    }
    // The take's history writes after the row was begun.
    std::vector<std::string> writesOf(const std::string& id) const {
        std::vector<std::string> found;
        for (const std::string& line : store->writes()) {
            // Lines of other takes in the same store are skipped by the id, and lines that start
            // with "begin " by their prefix.
            if (line.find(id) != std::string::npos && line.rfind("begin ", 0) != 0) found.push_back(line);
        }
        return found;
    }
    std::vector<std::filesystem::path> wavs() const {
        std::vector<std::filesystem::path> found;
        std::error_code missing;
        // The error code keeps a folder that was never made from throwing: the iterator is then
        // already at its end and the list stays empty.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "audio", missing)) found.push_back(entry.path());
        return found;
    }

    TempDir dir;
    std::shared_ptr<FakeWatcher> corrections = std::make_shared<FakeWatcher>();
    std::shared_ptr<AnsweringEngine> answering = std::make_shared<AnsweringEngine>();
    std::shared_ptr<RecordingSurface> surface = std::make_shared<RecordingSurface>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    // Members are built in the order they are declared. The presenter needs the surface and the
    // clipboard before it, and `controller` comes last because its initializer calls ports(),
    // which reads nearly all the others.
    std::shared_ptr<DeliveryCardPresenter> presenter = DeliveryCardPresenter::make(surface, clipboard, clock);
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<ListVocabulary> vocabulary = std::make_shared<ListVocabulary>();
    std::shared_ptr<FakeQuiet> quiet = std::make_shared<FakeQuiet>();
    // Null except in the test of the model hold, which sets it and then builds another controller.
    std::shared_ptr<HoldingSmart> smart;
    // With cleanup off the text is delivered as the engine heard it, which keeps the expected
    // strings exact.
    CleanupSettings settings = settingsAt(CleanupLevel::off);
    std::shared_ptr<DictationController> controller =
        DictationController::create(main, ports(DictationArchiving::over(AudioArchive(dir.path()))));
};

TEST_F(DictationJobsTest, ReleaseArchivesTranscribesDeliversAndRecordsTheTake) {
    int finished = 0;
    controller->onAttemptFinished = [&] { ++finished; };
    const std::string id = take();
    EXPECT_EQ(controller->phase(), Phase::processing);
    finishJobs();

    // The whole list is compared, so this also fixes the order of the writes and shows that no
    // further one is made.
    EXPECT_EQ(writesOf(id), (std::vector<std::string>{
                                   "recordCapture " + id + " keyUp 2500 with audio",
                                   "recordTranscription " + id + " \"4000 samples\"",
                                   "recordInsertion " + id + " \"4000 samples\" unknown at 4000",
                                   // insertion done at uptime 5 s, 4 s after the press
                               }));
    EXPECT_EQ(wavs(), std::vector<std::filesystem::path>{dir / "audio" / (id + ".wav")});
    EXPECT_EQ(delivered(), std::vector<std::string>{"4000 samples"});
    EXPECT_EQ(corrections->calls, std::vector<std::string>{"watch 4000 samples " + id});
    EXPECT_EQ(pill->calls, (std::vector<std::string>{"recording", "processing", "hide"}));
    EXPECT_EQ(sounds->played, std::vector<std::string>{"stop"});
    EXPECT_EQ(quiet->calls, std::vector<std::string>{"end"}) << "other audio comes back with the stop";
    EXPECT_TRUE(surface->cards.empty());
    // The audio reached the archive, so no copy is held back for a quit.
    EXPECT_TRUE(controller->unsavedQueuedAudio().empty());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(controller->phase(), Phase::idle);
}

TEST_F(DictationJobsTest, SecondQuickReleaseIsArchivedDuringTheFirstJobAndDeliveredAfterIt) {
    // Both passes must deliver in the order spoken. In the first the second take is archived while
    // the first is still being delivered; in the second its archiving is held until the first job
    // has ended, so the second job starts its delivery late.
    for (bool archivedLate : {false, true}) {
        SCOPED_TRACE(archivedLate ? "archived after the first job ended" : "archived during the first job");
        inserter->calls.clear();
        pill->calls.clear();
        inserter->deliveryGate = std::make_shared<AsyncEvent>();
        const std::string first = take();
        drainUntil(main, [&] { return delivered().size() == 1; });
        // Holds the second take's recordCapture write; the first take has made its own by now, as
        // it is already being delivered.
        store->captureGate = archivedLate ? std::make_shared<AsyncEvent>() : nullptr;
        const std::string second = press(4'000'000'000);
        controller->stop(4'500'000'000);
        if (archivedLate) {
            inserter->deliveryGate->set();
            // The count falling from 2 to 1 shows that the first job is over while the second
            // still waits at its write.
            drainUntil(main, [&] { return controller->pendingJobs() == 1; });
            store->captureGate->set();
        } else {
            drainUntil(main, [&] { return store->writesStarting("recordCapture " + second).size() == 1; });
            EXPECT_EQ(delivered().size(), 1u) << "archived while the first take is being delivered";
            EXPECT_EQ(controller->pendingJobs(), 2);
            inserter->deliveryGate->set();
        }
        finishJobs();
        EXPECT_EQ(delivered().size(), 2u);
        const auto insertions = store->writesStarting("recordInsertion");
        ASSERT_GE(insertions.size(), 2u);
        // The store keeps the lines of both passes, so the last two belong to this one: the first
        // take's and then the second's.
        EXPECT_EQ(insertions.end()[-2].rfind("recordInsertion " + first, 0), 0u);
        EXPECT_EQ(insertions.back().rfind("recordInsertion " + second, 0), 0u);
        // The first job settles the pill; the second brings the processing look back.
        EXPECT_EQ(pill->calls, (std::vector<std::string>{"recording", "processing", "recording", "processing", "hide",
                                                         "processing", "hide"}));
        EXPECT_EQ(controller->phase(), Phase::idle);
    }
}

TEST_F(DictationJobsTest, JobEndingDuringANewRecordingLeavesItsPhaseAndPillAlone) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "delivering");
        pill->calls.clear();
        sounds->played.clear();
        if (fails) answering->failure = "model missing";
        // Keeps the delivering job from ending before the new start is under way.
        inserter->deliveryGate = std::make_shared<AsyncEvent>();
        const std::string id = take();
        capture->startGate = std::make_shared<AsyncEvent>();  // the job runs during the new start
        spawn(main, controller->start(4'000'000'000));
        // The new start stops at its gate with the phase already at recording. That is the state
        // in which the old job must end.
        main.drain();
        EXPECT_EQ(controller->phase(), Phase::recording);
        inserter->deliveryGate->set();
        finishJobs();
        EXPECT_EQ(controller->phase(), Phase::recording);
        EXPECT_EQ(pill->calls, (std::vector<std::string>{"recording", "processing"})) << "no hide, no message";
        // The error cue is still played although no message is shown: the pill belongs to the new
        // recording, the sound does not.
        const std::vector<std::string> cues = fails ? std::vector<std::string>{"stop", "error"}
                                                    : std::vector<std::string>{"stop"};
        EXPECT_EQ(sounds->played, cues);
        if (fails) {
            EXPECT_EQ(store->writesStarting("finish " + id),
                      std::vector<std::string>{"finish " + id + " failed model missing"});
        }
        // Lets the held start finish and cancels its take, so that the next pass begins with an
        // idle controller and neither failure nor gate.
        capture->startGate->set();
        drainUntil(main, [&] { return Probe::hasLiveSession(*controller); });
        cancelLive();
        answering->failure.reset();
        capture->startGate.reset();
    }
}

TEST_F(DictationJobsTest, FailuresAreRecordedCuedAndShownForThreeSeconds) {
    struct Case {
        const char* name;
        bool engineFails;
        int kept;  // -1: the capture stop fails
        std::string shown;
        // Whether the audio was recorded in the history before the failure: a failing engine comes
        // after the archive step, a failing stop before it.
        bool archived;
    };
    const std::vector<Case> cases = {
        {"engine", true, 0, "present Transcription failed / Try again error 3.000000", true},
        {"capture stop", false, -1, "present Couldn't record / Try again error 3.000000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pill->calls.clear();
        sounds->played.clear();
        answering->failure = c.engineFails ? std::optional<std::string>("model missing") : std::nullopt;
        // For the engine row, 0 keeps keepsTake on, so the fake makes an ordinary take and there
        // is something to transcribe. For -1 it is off and the stop fails.
        capture->keepsTake = c.kept >= 0;
        capture->keptSamples = c.kept;
        LogCapture log;
        const std::string id = take();
        finishJobs();
        EXPECT_EQ(pill->calls, (std::vector<std::string>{"recording", "processing", c.shown, "hide"}));
        EXPECT_EQ(sounds->played.back(), "error");
        EXPECT_EQ(quiet->calls.back(), "end") << "also when the stop failed";
        // Besides the cue and the message, the row is closed as failed, and that happens once.
        const auto finishes = store->writesStarting("finish " + id + " failed ");
        EXPECT_EQ(finishes.size(), 1u);
        EXPECT_TRUE(log.contains("app", "dictation failed: "));
        EXPECT_EQ(store->writesStarting("recordCapture " + id).size(), c.archived ? 1u : 0u);
        EXPECT_TRUE(delivered().empty());
        EXPECT_EQ(controller->phase(), Phase::idle);
    }
}

TEST_F(DictationJobsTest, TakesWithoutTextSettleThePillAndDeliverNothing) {
    struct Case {
        const char* name;
        std::string heard;
        int kept;
        std::string lastWrite;
    };
    const std::vector<Case> cases = {
        {"silence", "", 0, "finish {} empty"},                  // no voiced audio: no transcription
        {"only a filler", "um", 8000, "finish {} empty"},       // cleaned to nothing
    };
    // The second row needs cleanup to take the filler away; with the level off, "um" would be
    // delivered as it is.
    settings = settingsAt(CleanupLevel::basic);
    capture->keepsTake = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pill->calls.clear();
        sounds->played.clear();
        answering->answer = c.heard;
        capture->keptSamples = c.kept;
        const std::string id = take();
        finishJobs();
        std::string expected = c.lastWrite;
        // The id is known once the take has been pressed, so the table holds a placeholder that is
        // filled in here.
        expected.replace(expected.find("{}"), 2, id);
        EXPECT_EQ(store->writes().back(), expected);
        EXPECT_TRUE(delivered().empty());
        EXPECT_EQ(pill->calls.back(), "hide");
        // An empty take is a normal ending: the row is finished as empty and the pill goes without
        // a message.
        EXPECT_EQ(sounds->played, std::vector<std::string>{"stop"}) << "no error cue";
    }
}

TEST_F(DictationJobsTest, CleanupReadsTheCaretTextAndClipboardOnlyWhenTheyAreUsed) {
    struct Case {
        const char* name;
        // A level set on the session goes before the general settings; without one, the basic
        // level below applies.
        std::optional<CleanupLevel> sessionLevel;
        bool clipboardSnippet;
        bool secureInput;
        std::vector<std::string> reads;
    };
    const std::vector<Case> cases = {
        {"level off for the application", CleanupLevel::off, true, false, {}},
        {"basic", std::nullopt, false, false, {"context"}},
        {"a clipboard snippet", std::nullopt, true, false, {"context", "clipboard"}},
        {"secure keyboard entry", std::nullopt, false, true, {}},
    };
    settings = settingsAt(CleanupLevel::basic);
    answering->answer = "sign off please";
    inserter->clipboard = "Best, Ana";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inserter->calls.clear();
        vocabulary->snippets.clear();
        if (c.clipboardSnippet) vocabulary->snippets.emplace_back("sign off", "{clipboard}");
        inserter->secureInput = c.secureInput;
        press();
        // Changed while the take is live, because the stop hands the session on to the job.
        Probe::liveSession(*controller).cleanupLevel = c.sessionLevel;
        controller->stop(3'500'000'000);
        finishJobs();
        std::vector<std::string> reads;
        for (const std::string& call : inserter->calls) {
            // The inserter notes deliveries and other calls in the same list, so just the two
            // reads in question are picked out.
            if (call == "context" || call == "clipboard") reads.push_back(call);
        }
        EXPECT_EQ(reads, c.reads);
        // The text is delivered in every row; secure entry or a level of off saves the reads, not
        // the take.
        ASSERT_EQ(delivered().size(), 1u);
        // An empty level compares as different from off, so the clipboard snippet row expands. The
        // first row has the same snippet, but its level is off and the text stays as heard.
        const bool expanded = c.clipboardSnippet && c.sessionLevel != CleanupLevel::off;
        EXPECT_EQ(delivered()[0].find("Best, Ana") != std::string::npos, expanded) << delivered()[0];
    }
}

TEST_F(DictationJobsTest, SecureTakeLeavesNoTextEditsOrAudioBehind) {
    settings = settingsAt(CleanupLevel::basic);
    answering->answer = "um the code is tulip seven";
    // The fake inserter is told to answer as for a password field: no method used and the text
    // held back.
    inserter->result.method = DeliveryResult::Method::none;
    inserter->result.outcome = DeliveryResult::Outcome::secureDiscard();
    LogCapture log;
    const std::string id = press();
    FocusSnapshot password;
    password.appName = "Keys";
    password.isSecure = true;
    // The focus noted at the start marks the take as secure, so it has to be in place before the
    // stop sends the session into processing.
    Probe::liveSession(*controller).startFocus = password;
    controller->stop(3'500'000'000);
    finishJobs();

    EXPECT_TRUE(wavs().empty());
    // The row still gets its three writes, so the take is counted with its length, but the audio
    // is left out and both texts are empty.
    EXPECT_EQ(writesOf(id), (std::vector<std::string>{
                                   "recordCapture " + id + " keyUp 2500 no audio",
                                   "recordTranscription " + id + " \"\"",
                                   "recordInsertion " + id + " \"\" secure discard at 4000",
                               }));
    // The lines above show the text alone, so the stored values are looked at as well: words and
    // detected text would give the content away just as much.
    const auto transcriptions = store->transcriptions();
    ASSERT_EQ(transcriptions.size(), 1u);
    EXPECT_TRUE(transcriptions[0].transcription.text.empty());
    EXPECT_TRUE(transcriptions[0].transcription.words.empty());
    const auto insertions = store->insertions();
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].detText, std::nullopt);
    EXPECT_TRUE(controller->unsavedQueuedAudio().empty()) << "nothing is kept back for the quit step";
    // The text lives on only in the card, for its Copy.
    ASSERT_EQ(surface->cards.size(), 1u);
    EXPECT_EQ(surface->cards[0].kind, DeliveryCard::Kind::secure);
    ASSERT_TRUE(surface->cards[0].transcript);
    EXPECT_NE(surface->cards[0].transcript->find("tulip seven"), std::string::npos);
    // Goes through the presenter as a press of Copy would, to see that the secret mark travels
    // with the text.
    presenter->handle(CardAction::copy);
    ASSERT_EQ(clipboard->written.size(), 1u);
    EXPECT_EQ(clipboard->written[0], "secret " + *surface->cards[0].transcript) << "copied as a secret";
    EXPECT_EQ(pill->calls.back(), "message Your text is safe");
    // Debug lines may quote it; nothing above them does.
    for (const LogLine& line : log.lines()) {
        // spdlog orders its levels upwards from trace and debug, so this takes in info and all
        // that is graver.
        if (line.level >= spdlog::level::info) {
            EXPECT_EQ(line.message.find("tulip"), std::string::npos) << line.message;
        }
    }
    EXPECT_TRUE(corrections->calls.empty());
}

TEST_F(DictationJobsTest, ArchiveFailureKeepsTheTakeUntilItsJobEndsOrAQuitStopsIt) {
    // An archive that cannot store the audio. The controller has to hold the samples itself until
    // the text has been dealt with.
    controller = DictationController::create(main, ports(std::make_shared<FullArchive>(dir.path())));
    inserter->deliveryGate = std::make_shared<AsyncEvent>();
    const std::string first = take();
    drainUntil(main, [&] { return delivered().size() == 1; });
    EXPECT_EQ(controller->unsavedQueuedAudio().count(first), 1u) << "kept while its job runs";
    inserter->deliveryGate->set();
    finishJobs();
    EXPECT_TRUE(controller->unsavedQueuedAudio().empty());

    // Quitting with two takes queued: neither is processed further, both stay.
    inserter->deliveryGate = std::make_shared<AsyncEvent>();
    const std::string second = take();
    // The deliveries of this test add up: the first take was one, and the second is now waiting at
    // the new gate.
    drainUntil(main, [&] { return delivered().size() == 2; });
    const std::string third = press(4'000'000'000);
    controller->stop(4'500'000'000);
    // The second take is at its delivery and the third behind it, both with audio that no file
    // holds.
    drainUntil(main, [&] { return controller->unsavedQueuedAudio().size() == 2; });
    // Set before the gate opens, so the jobs meet it at their next check. What they leave in
    // unsavedQueuedAudio() is what a quit can still save; clearing it as after an ordinary job
    // would lose both takes.
    Probe::beginQuit(*controller);
    inserter->deliveryGate->set();
    finishJobs();
    EXPECT_EQ(delivered().size(), 2u) << "the third take is not delivered";
    EXPECT_EQ(controller->unsavedQueuedAudio().count(second), 1u);
    EXPECT_EQ(controller->unsavedQueuedAudio().count(third), 1u);
    EXPECT_TRUE(store->writesStarting("recordTranscription " + third).empty());
}

// A take the history did not keep is told once per reason, by a card that
// keeps its text with Copy and a pill message; the text still lands.
TEST_F(DictationJobsTest, AnUnsavedTakeIsToldOncePerReasonByACardKeepingItsText) {
    const auto error = [](int code, const char* message) {
        return std::make_exception_ptr(DatabaseError(code, message));
    };
    // One failing history write and the SQLite code it fails with. The code decides what the user
    // is told, not the write.
    struct Step {
        const char* failing;
        int code;
        std::optional<std::string> told;  // the card's header, none: no card
    };
    // One controller goes through the steps in order, which is what the second one needs: its
    // write differs, but the full disk has been told already, so no card comes.
    const std::vector<Step> steps = {
        {"recordInsertion", SQLITE_FULL, "Not saved to history\nThe disk is full"},
        {"recordTranscription", SQLITE_FULL, std::nullopt},  // the same reason again
        {"recordCapture", SQLITE_READONLY, "Not saved to history\nThe history is read-only"},
        {"recordInsertion", SQLITE_NOTADB, "Not saved to history\nThe history database is damaged"},
        {"recordInsertion", SQLITE_IOERR, "Not saved to history\nThe history can't be written"},
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE(index);
        store->failWith(steps[index].failing, error(steps[index].code, "failed"));
        surface->cards.clear();
        pill->calls.clear();
        take();
        finishJobs();
        // Lifts the failure again, so the next step fails in its own write alone.
        store->failWith(steps[index].failing, nullptr);
        // The deliveries are not cleared between steps, so after the step at index 2 there are 3.
        EXPECT_EQ(delivered().size(), index + 1) << "the text is delivered all the same";
        if (!steps[index].told) {
            EXPECT_TRUE(surface->cards.empty());
            // Nothing was told, so there is no card to look at.
            continue;
        }
        ASSERT_EQ(surface->cards.size(), 1u);
        const DeliveryCard& card = surface->cards.front();
        EXPECT_EQ(card.kind, DeliveryCard::Kind::notSaved);
        EXPECT_EQ(card.header, *steps[index].told);
        EXPECT_EQ(card.transcript, delivered().back());
        EXPECT_EQ(card.actions, std::vector<CardAction>{CardAction::copy});
        EXPECT_EQ(pill->calls.back(), "message Not saved to history");
    }
}

// A take with a card of its own says it there; no history at all is told
// with the reason it could not be opened, and its audio is not left behind.
TEST_F(DictationJobsTest, AnUnsavedTakeWithItsOwnCardOrWithoutHistoryIsToldOnce) {
    // A failed paste brings a card of its own. The history problem is then added as a line of that
    // card, where a second card would take its place.
    inserter->result.outcome.kind = DeliveryResult::Outcome::Kind::failed;
    store->failWith("recordInsertion", std::make_exception_ptr(DatabaseError(SQLITE_FULL, "full")));
    take();
    finishJobs();
    ASSERT_EQ(surface->cards.size(), 1u);
    EXPECT_EQ(surface->cards.front().kind, DeliveryCard::Kind::pasteFailed);
    EXPECT_EQ(surface->cards.front().header, "Paste failed\nNot saved to history: the disk is full");

    // The pipeline is copied out of its shared pointer, so that the reason for the unopened
    // history can be set before it is wrapped as const again. A null store stands for no history.
    auto unopened = *pipelineOver(nullptr, DictationArchiving::over(AudioArchive(dir.path())), answering, clock,
                                  [this] { return settings; });
    unopened.unopenedHistory = HistoryProblem::damaged;
    DictationController::Ports withoutHistory = ports(DictationArchiving::over(AudioArchive(dir.path())));
    withoutHistory.pipeline = std::make_shared<const DictationPipeline>(std::move(unopened));
    controller = DictationController::create(main, withoutHistory);
    // Back to an outcome without a card of its own, so a card seen below can come from the history
    // problem alone.
    inserter->result.outcome.kind = DeliveryResult::Outcome::Kind::unknown;
    // The same controller takes twice: the first round tells the reason, the second stays quiet.
    for (int round = 0; round < 2; ++round) {
        surface->cards.clear();
        const std::string id = take();
        finishJobs();
        EXPECT_FALSE(std::filesystem::exists(dir / "audio" / (id + ".wav"))) << "no row would ever point to it";
        if (round == 0) {
            ASSERT_EQ(surface->cards.size(), 1u);
            EXPECT_EQ(surface->cards.front().header, "Not saved to history\nThe history database is damaged");
        } else {
            EXPECT_TRUE(surface->cards.empty()) << "told once";
        }
    }
}

TEST_F(DictationJobsTest, UndoReopensTheRowAndProcessesTheTakeFromItsCancelTime) {
    const std::string first = press();
    cancelLive();
    // A new press withdraws the offer of the first take, so the cancel that follows leaves one
    // offer and one timer, although two cards were shown.
    const std::string id = press(2'000'000'000);
    clock->uptime = 6'000'000'000;
    cancelLive();
    EXPECT_EQ(scheduler.pendingTimers(), 1u) << "one offer, one timer";
    EXPECT_EQ(surface->headers(), (std::vector<std::string>{"Cancelled", "Cancelled"}));

    // One second inside the five of the offer.
    scheduler.advance(4s);
    presenter->handle(CardAction::undo);
    finishJobs();
    const auto writes = writesOf(id);
    const auto reopened = std::find(writes.begin(), writes.end(), "reopen " + id);
    // Cancelled 4 s after the press.
    const auto archived = std::find(writes.begin(), writes.end(), "recordCapture " + id + " keyUp 4000 with audio");
    // find() gives end() when a line is absent, and end() is never before `archived`. The
    // comparison thus proves that the reopening was written, as well as that it came before the
    // audio.
    EXPECT_LT(reopened, archived);
    EXPECT_NE(archived, writes.end());
    EXPECT_EQ(store->writesStarting("recordInsertion " + id).size(), 1u);
    // The undo belongs to the latest cancel; the first take stays cancelled.
    EXPECT_TRUE(store->writesStarting("reopen " + first).empty());
    EXPECT_EQ(delivered().size(), 1u);
    EXPECT_FALSE(controller->undoPending());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(DictationJobsTest, UndoAndKeepWhileTheShellIsBusyDoNothing) {
    bool busy = true;
    // Reads `busy` by reference, so the test can let a take through and then block what follows
    // it.
    controller->canStartRecording = [&] { return !busy; };
    busy = false;
    press();
    cancelLive();
    busy = true;
    // Undo starts work as a press does, so it asks the same hook. The refusal must use up neither
    // the offer nor its timer.
    presenter->handle(CardAction::undo);
    main.drain();
    EXPECT_TRUE(controller->undoPending()) << "the offer stays";
    EXPECT_EQ(controller->pendingJobs(), 0);
    // The refused undo has not restarted the countdown: five seconds after the cancel the offer is
    // gone.
    scheduler.advance(5s);
    main.drain();
    EXPECT_FALSE(controller->undoPending()) << "and expires after its five seconds";

    busy = false;
    capture->keepsTake = false;
    capture->keptSamples = 32000;
    press();
    capture->onInterrupted();
    // The lost take is put away on the pool first, so the card's take is waited for and not
    // expected at once.
    drainUntil(main, [&] { return controller->interruptionPending(); });
    busy = true;
    presenter->handle(CardAction::insert);
    main.drain();
    EXPECT_TRUE(controller->interruptionPending()) << "the card's take is still there";
    EXPECT_EQ(controller->pendingJobs(), 0);
    EXPECT_TRUE(delivered().empty());
}

TEST_F(DictationJobsTest, VerdictIsRecordedOnceTheDeliveringJobHasWrappedUp) {
    // A delivery with an id stays open for a verdict on whether the paste landed. The table
    // decides when that verdict comes and whether it carries this id.
    inserter->result.verificationID = 7;
    struct Case {
        const char* name;
        bool early;  // arrives while the delivery is being recorded
        std::int64_t id;
        PasteVerdict verdict;
        std::optional<std::string> recorded;
        bool card;
    };
    const std::vector<Case> cases = {
        {"early", true, 7, PasteVerdict::confirmed, "confirmed", false},
        {"late", false, 7, PasteVerdict::confirmed, "confirmed", false},
        {"stale", false, 6, PasteVerdict::notLanded, std::nullopt, false},
        {"not landed", false, 7, PasteVerdict::notLanded, "not landed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        surface->cards.clear();
        corrections->calls.clear();
        // For the early row the recordInsertion write is held, so the verdict comes in while the
        // job is unfinished.
        store->insertionGate = c.early ? std::make_shared<AsyncEvent>() : nullptr;
        const std::string id = take();
        const PasteVerification verdict{c.id, c.verdict, 12};
        if (c.early) {
            drainUntil(main, [&] { return controller->verifying().has_value(); });
            inserter->onVerified(verdict);
            // An early verdict is parked and not written: a verdict recorded before its insertion
            // would refer to something the row does not have yet. It is written once the job has
            // wrapped up.
            EXPECT_EQ(controller->verifying()->arrived, verdict);
            EXPECT_FALSE(controller->verifying()->wrappedUp);
            store->insertionGate->set();
            finishJobs();
        } else {
            finishJobs();
            ASSERT_TRUE(controller->verifying());
            EXPECT_TRUE(controller->verifying()->wrappedUp);
            // The job has wrapped up, so a verdict with the right id is recorded at once. The
            // stale row sends 6 while 7 is awaited, and nothing may change.
            inserter->onVerified(verdict);
        }
        if (c.recorded) {
            // The write comes after the callback has returned, so it is waited for.
            drainUntil(main, [&] { return !store->writesStarting("recordInsertVerdict " + id).empty(); });
            EXPECT_EQ(store->writesStarting("recordInsertVerdict " + id),
                      std::vector<std::string>{"recordInsertVerdict " + id + " " + *c.recorded});
            EXPECT_FALSE(controller->verifying());
        } else {
            main.drain();
            EXPECT_TRUE(store->writesStarting("recordInsertVerdict " + id).empty());
            EXPECT_TRUE(controller->verifying()) << "an older paste's verdict leaves the pending one";
        }
        if (c.card) {
            ASSERT_EQ(surface->cards.size(), 1u);
            EXPECT_EQ(surface->cards[0].header, "Paste didn't land\nThe field didn't change");
            EXPECT_EQ(surface->cards[0].transcript, delivered().back()) << "the text of that paste";
            // A paste that did not land leaves no text in the field to watch, so the correction
            // watcher is stopped for that take.
            EXPECT_EQ(corrections->calls.back(), "stop " + id + " paste didn't land");
        } else {
            EXPECT_TRUE(surface->cards.empty());
        }
    }

    // Without an id there is nothing to wait for, and none may be pending afterwards.
    inserter->result.verificationID.reset();
    take();
    finishJobs();
    EXPECT_FALSE(controller->verifying()) << "a delivery without verification clears the pending one";
}

TEST_F(DictationJobsTest, NotLandedDuringANewRecordingIsRecordedWithoutACard) {
    inserter->result.verificationID = 9;
    inserter->deliveryGate = std::make_shared<AsyncEvent>();
    const std::string id = take();
    drainUntil(main, [&] { return delivered().size() == 1; });
    // The new recording is live before the first job ends, so the verdict below arrives in the
    // middle of it.
    press(4'000'000'000);  // while the job still runs
    inserter->deliveryGate->set();
    finishJobs();
    ASSERT_TRUE(controller->verifying());
    inserter->onVerified({9, PasteVerdict::notLanded, std::nullopt});
    // The verdict still reaches the row and the watcher is still stopped. Just the card is left
    // out, since it would come up during a recording.
    drainUntil(main, [&] { return !store->writesStarting("recordInsertVerdict " + id).empty(); });
    EXPECT_EQ(corrections->calls.back(), "stop " + id + " paste didn't land");
    EXPECT_TRUE(surface->cards.empty());
    EXPECT_EQ(controller->phase(), Phase::recording);
}

TEST_F(DictationJobsTest, CardChangesKeepThePillInStep) {
    // This kind of card comes with a readout on the pill, here the 4 seconds; the plain one has
    // none.
    DeliveryCard withReadout = DeliveryCard::micDisconnected(4);
    DeliveryCard plain;
    plain.kind = DeliveryCard::Kind::cancelled;
    plain.header = "Cancelled";

    // Shown through the presenter directly, without a take, to see the controller follow the card
    // with the pill.
    presenter->show(withReadout, {});
    EXPECT_EQ(pill->calls, std::vector<std::string>{"message 4 seconds recorded"});
    EXPECT_EQ(controller->shownCard(), withReadout);
    presenter->clear();
    EXPECT_EQ(pill->calls.back(), "hide") << "the held readout goes with its card";
    EXPECT_EQ(controller->shownCard(), std::nullopt);

    // With another take still processing, the pill returns to its processing look.
    inserter->deliveryGate = std::make_shared<AsyncEvent>();
    take();
    drainUntil(main, [&] { return delivered().size() == 1; });
    presenter->show(withReadout, {});
    // Replacing the card ends the readout just as clearing it does. As a job is still at its gate,
    // the pill goes back to processing and is not hidden.
    presenter->show(plain, {});
    EXPECT_EQ(pill->calls.back(), "processing");

    press(4'000'000'000);
    // Drops the calls of the start, so the list is empty unless a card touches the pill.
    pill->calls.clear();
    presenter->show(withReadout, {});
    presenter->clear();
    EXPECT_TRUE(pill->calls.empty()) << "the pill belongs to the recording";
    inserter->deliveryGate->set();
    finishJobs();
}

TEST_F(DictationJobsTest, InterruptedTakeIsKeptOnceOrDiscardedKeepingItsFile) {
    for (CardAction answer : {CardAction::insert, CardAction::discard}) {
        SCOPED_TRACE(answer == CardAction::insert ? "insert" : "discard");
        inserter->calls.clear();
        capture->keepsTake = false;
        capture->keptSamples = 32000;
        const std::string id = press();
        capture->onInterrupted();
        drainUntil(main, [&] { return controller->interruptionPending(); });
        presenter->handle(answer);
        // Guards against a double press: a second insert would deliver the text twice, which the
        // exact list and the count of one further down would show.
        presenter->handle(answer);  // the card is gone: nothing more happens
        main.drain();
        finishJobs();
        EXPECT_FALSE(controller->interruptionPending());
        EXPECT_TRUE(controller->unsavedQueuedAudio().empty());
        // Discarding gives up the text, not the recording: the file stays in both passes.
        EXPECT_TRUE(std::filesystem::exists(dir / "audio" / (id + ".wav")));
        if (answer == CardAction::insert) {
            EXPECT_EQ(delivered(), std::vector<std::string>{"32000 samples"});
            EXPECT_EQ(store->writesStarting("recordInsertion " + id).size(), 1u);
        } else {
            // Waits for the write itself; finishJobs() watches the job count and would not show
            // that it had been made.
            drainUntil(main, [&] { return !store->writesStarting("finish " + id + " cancelled").empty(); });
            EXPECT_EQ(store->writesStarting("finish " + id).back(), "finish " + id + " cancelled");
            EXPECT_TRUE(delivered().empty());
        }
    }
}

TEST_F(DictationJobsTest, TakeIsArchivedOnlyOnceThePartialWriterHasEnded) {
    auto writing = std::make_shared<AsyncEvent>();
    const std::string id = press();
    // The writer counts as running until the event is set. Archiving before that could have two
    // writers at work on the same take's audio.
    Probe::setFlusher(*controller, writing);
    controller->stop(3'500'000'000);
    // Given the time an archive write would take, none happens.
    const auto until = std::chrono::steady_clock::now() + 50ms;
    while (std::chrono::steady_clock::now() < until) main.drain();
    // The cue does not wait for the writer, so the user hears the stop at once.
    EXPECT_EQ(sounds->played, std::vector<std::string>{"stop"});
    EXPECT_TRUE(store->writesStarting("recordCapture " + id).empty()) << "waits for the writer";
    writing->set();
    finishJobs();
    EXPECT_EQ(store->writesStarting("recordCapture " + id).size(), 1u);
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(DictationJobsTest, ModelHoldIsGivenUpOnEveryWayOut) {
    struct Case {
        const char* name;
        std::optional<std::string> failure;
        int kept;  // -1: the capture stop fails; 0: silence
    };
    const std::vector<Case> cases = {
        {"delivered", std::nullopt, 1},
        {"transcription failed", "model missing", 1},
        {"silence", std::nullopt, 0},
        {"capture stop failed", std::nullopt, -1},
    };
    // Set before the controller is built, because ports() passes on the pointer it finds at that
    // moment.
    smart = std::make_shared<HoldingSmart>();
    controller = DictationController::create(main, ports(DictationArchiving::over(AudioArchive(dir.path()))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answering->failure = c.failure;
        // Here 0 turns keepsTake off, so the fake returns a take of no samples: silence. A 1
        // stands for an ordinary take, and -1 makes the stop fail.
        capture->keepsTake = c.kept > 0;
        capture->keptSamples = c.kept;
        const std::string id = take();
        finishJobs();
        // The hold is keyed by the take's id. A way out that skipped the release would leave the
        // model held for a take that is over, so failures and silence are checked like a delivery.
        EXPECT_NE(std::find(smart->released.begin(), smart->released.end(), id), smart->released.end());
    }
}

TEST(DictationFailureMessageTest, EveryCaptureErrorHasItsWordsAndAnythingElseIsATranscriptionFailure) {
    struct Case {
        std::exception_ptr error;
        PillMessage message;
    };
    // Wraps the error with its own type, as the message is chosen from what the exception pointer
    // holds.
    const auto capture = [](CaptureError error) { return std::make_exception_ptr(error); };
    // Several errors share their words: an unusable input format reads like no microphone, access
    // still pending like access denied, and a failed engine start like not recording. Details such
    // as 44100 or "Unknown command" do not reach the user, and each message is marked as an error.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(std::runtime_error("engine")), {"Transcription failed", "Try again", true}},
        {capture(CaptureError::invalidInputFormat(44100, 2)), {"No microphone found", "Connect one and try again", true}},
        {capture(CaptureError::engineStartFailed({"PulseAudio", 3, "connect", "Unknown command"})), {"Couldn't record", "Try again", true}},
        {capture(CaptureError::microphoneDenied()), {"Microphone access needed", "Allow it in the sound server", true}},
        {capture(CaptureError::microphonePending()), {"Microphone access needed", "Allow it in the sound server", true}},
        // No server answers: nothing to allow anything in.
        {capture(CaptureError::soundServerUnreachable()), {"No sound server", "Start PulseAudio or PipeWire", true}},
        {capture(CaptureError::noInputDevice()), {"No microphone found", "Connect one and try again", true}},
        {capture(CaptureError::selectedMicrophoneUnavailable()),
         {"Chosen microphone unavailable", "Choose an input in Quillbox Settings", true}},
        {capture(CaptureError::microphonePreferenceUnreadable()),
         {"Check microphone choice", "Choose an input in Quillbox Settings", true}},
        {capture(CaptureError::routeChanged()), {"Microphone changed", "Try again", true}},
        {capture(CaptureError::notRecording()), {"Couldn't record", "Try again", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.headline);
        EXPECT_EQ(DictationController::failureMessage(c.error), c.message);
    }
}

}  // namespace
}  // namespace quillbox
