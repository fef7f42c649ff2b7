/*
 * Checks what a new launch does with takes that an earlier one left unfinished: it scans the
 * history and the audio files, offers the newest take on a card, then transcribes or discards it.
 * Tests lay down rows and files, run the scan, press a button through the handlers the fake card
 * caught, and compare the row, the files, the card, the pill and the log. The recovery works
 * between a main queue drained by hand and a real thread pool, so waiting means draining until a
 * condition holds. `finishes`, raised by the recovery's own callback, tells when an answer has
 * been dealt with.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "QuillboxApp/Dictation/CrashRecovery.hpp"
#include "ControllerFakes.hpp"
#include "PipelineTestSupport.hpp"
#include "support/LogCapture.hpp"
#include "support/SettlePool.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Real UUIDs in form, because the recovery refuses to offer a take under any other kind of id.
const std::string newerID = "8C1D5E2A-3B4F-4A6E-9D70-1F2E3D4C5B6A";
const std::string olderID = "2F7A9B3C-6D1E-4F80-A2B3-C4D5E6F7A8B9";
const std::string otherID = "5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A01";

// The newline parts the title from the line below it; tests compare the header as a whole.
constexpr const char* waitingHeader = "Recovery is waiting\nFinish dictating or retry the speech model first.";
constexpr const char* failedHeader = "Couldn't recover\nThe audio is kept. Try Recover again.";

// Carries a task's result out to a caller that is not a coroutine. The value is stored before
// `done` is set, so whoever sees `done` true finds `out` filled. A task that throws sets neither,
// which is why a listing expected to fail goes through listingFails() instead. Both pointers must
// outlive the task.
template <class T>
Task<void> into(Task<T> task, std::optional<T>* out, std::atomic<bool>* done) {
    Task<T> running = std::move(task);
    T value = co_await std::move(running);
    out->emplace(std::move(value));
    done->store(true);
}

// Whether awaiting the listing failed.
Task<void> listingFails(Task<std::vector<RecoverableDictation>> listing, std::optional<bool>* failed) {
    // `failed` doubles as the end signal: it stays empty until the listing has been awaited, so a
    // test can wait for it to hold a value.
    Task<std::vector<RecoverableDictation>> running = std::move(listing);
    try {
        co_await std::move(running);
        *failed = false;
    } catch (const std::exception&) {
        *failed = true;
    }
}

// Holds one history, one archive and one recovery per test. The clock is a plain value: `now`
// stands still, and rows, launches and ages are set relative to `nowSeconds`, so texts such as "1
// minute ago" come out the same on each run.
class CrashRecoveryTest : public ::testing::Test {
protected:
    // Blocking steps still on the pool post back to `main`: they end first.
    void TearDown() override { test::settleSharedPool(main); }

    CrashRecoveryTest() {
        fixture.engine->result = transcriptionOf("hello from the last run");
        // Reads `now` at the time of the call, so a test could move it after the recovery exists.
        // A recovery that a test creates itself needs this callback and the next one set again.
        recovery->currentDate = [this] { return now; };
        recovery->onFinished.set({[this] { ++finishes; }});
    }

    // Drains the main queue until `done`, while the pool does its part.
    void spinUntil(const std::function<bool()>& done) {
        // The limit is in real time, because the pool's work runs on real threads. It turns a
        // recovery that hangs into a test failure instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            main.drain();
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the recovery did not get there";
                return;
            }
            std::this_thread::yield();
        }
        // Runs what reached the main queue after the last drain in the loop, such as work posted
        // by the same step that made `done` true.
        main.drain();
    }

    // Runs a task on the main queue and returns its value, draining until it is there. If the wait
    // times out, `out` is empty and value() throws, which ends the test at this point.
    template <class T>
    T run(Task<T> task) {
        std::optional<T> out;
        std::atomic<bool> done{false};
        spawn(main, into(std::move(task), &out, &done));
        spinUntil([&] { return done.load(); });
        return std::move(out.value());
    }

    // Presses a button of the last card and waits for the recovery to end.
    void press(CardAction action) {
        // Read before the press, so a recovery that ended earlier is not taken for this one. Suits
        // answers that end in onFinished, as a discard does too; a refused Recover does not raise
        // it, and waiting here would run into the time limit.
        const int before = finishes;
        cards->handlers.at(action)();
        spinUntil([&] { return finishes > before; });
    }

    // A row as the controller opens it, moved on to `status`.
    void addRow(const std::string& id, double secondsAgo, DictationStatus status,
                std::optional<fs::path> audioPath = std::nullopt) {
        // The row is opened first and given its status afterwards, in the two steps a real take
        // goes through. `secondsAgo` counts back from `nowSeconds`; a negative value puts the
        // start after it, which the tests of several launches use.
        fixture.store->begin(DictationStart{id, at(nowSeconds - secondsAgo), TimeZone::utc(), DictationMode::hold,
                                            DictationTrigger::fn, DictationTarget{}, std::nullopt, std::nullopt,
                                            std::nullopt});
        std::vector<std::pair<std::string, DatabaseValue>> columns{{"status", status}};
        if (audioPath) columns.emplace_back("audio_path", audioPath->string());
        fixture.store->updateDictation(id, columns);
    }
    DictationRecord row(const std::string& id) { return fixture.store->dictation(id).value(); }
    static Instant at(double seconds) { return instantFromSecondsSince1970(seconds); }

    // An older take with its finished file and a newer one cut off while
    // recording, with only its partial file.
    void twoInterruptedTakes() {
        // The older take began 10 minutes ago and the newer one 90 s ago, so the newer is the one
        // to offer. Its row names no audio path, so the scan has to find the partial file by the
        // take's id.
        addRow(olderID, 600, DictationStatus::recorded, archive.write(speech, olderID).url);
        addRow(newerID, 90, DictationStatus::started);
        archive.appendPartial(speech, newerID);
    }

    const DeliveryCard& lastCard() const { return cards->cards.back(); }

    // Another launch of the application on the same history, at `seconds`.
    std::shared_ptr<CrashRecovery> launchAt(double seconds) {
        // The last argument lies 5 s before the current date, as for the fixture's own recovery.
        // History, archive, cards and pill are shared between launches; callbacks such as
        // canRecover belong to one launch and are gone with it.
        auto launch = CrashRecovery::create(
            main, {fixture.store, archive, fixture.pipeline, cards, pill, fixture.clock, at(seconds - 5)});
        launch->currentDate = [seconds] { return at(seconds); };
        launch->onFinished.set({[this] { ++finishes; }});
        return launch;
    }

    PipelineFixture fixture;
    ManualExecutor main;
    LogCapture log;
    std::shared_ptr<FakePill> pill = std::make_shared<FakePill>();
    std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
    double nowSeconds = 1'765'900'000;
    Instant now = at(nowSeconds);
    AudioArchive archive{fixture.dir.path()};
    std::vector<float> speech = toneWithSilence(0.2, 1.0, 0.2);
    // Must stay below the members it is built from: `fixture`, `main`, `pill`, `cards`,
    // `nowSeconds` and `archive` are initialised in the order they are declared.
    std::shared_ptr<CrashRecovery> recovery = CrashRecovery::create(
        main, {fixture.store, archive, fixture.pipeline, cards, pill, fixture.clock, at(nowSeconds - 5)});
    int finishes = 0;
};

TEST_F(CrashRecoveryTest, ScanOffersTheNewerOfTwoInterruptedTakesAndCountsTheOlder) {
    // A take already inserted, to show that the scan neither counts it nor changes its row.
    addRow(otherID, 900, DictationStatus::inserted);
    twoInterruptedTakes();

    const std::optional<RecoveryScan> scan = run(recovery->scan());

    ASSERT_TRUE(scan && scan->newest);
    EXPECT_EQ(scan->newest->id, newerID);
    EXPECT_TRUE(scan->newest->isPartial);
    EXPECT_EQ(scan->olderCount, 1);
    EXPECT_EQ(scan->lostCount, 0);
    EXPECT_TRUE(log.contains("app", "recovery: 1 to offer, 1 older kept, 0 without audio"));
    EXPECT_EQ(recovery->offered(), scan->newest);
    ASSERT_EQ(cards->cards.size(), 1U);
    EXPECT_EQ(lastCard().kind, DeliveryCard::Kind::recoverOffer);
    EXPECT_EQ(lastCard().header,
              "Recover your last dictation?\n1 second, 1 minute ago\nand 1 older one in Saved Recordings");
    EXPECT_TRUE(cards->handlers.count(CardAction::recover) && cards->handlers.count(CardAction::discard));
    // Both rows are marked, not just the offered one: the older take is kept for the saved
    // recordings with the same status and message.
    for (const std::string& id : {olderID, newerID}) {
        EXPECT_EQ(row(id).status, DictationStatus::failed) << id;
        EXPECT_EQ(row(id).errorMessage, "interrupted") << id;
    }
    EXPECT_EQ(row(otherID).status, DictationStatus::inserted);

    // The list holds the offered take as well as the older one, newest first.
    const std::vector<RecoverableDictation> saved = run(recovery->savedRecordings());
    ASSERT_EQ(saved.size(), 2U);
    EXPECT_EQ(saved[0].id, newerID);
    EXPECT_EQ(saved[1].id, olderID);
}

// The launch that offered a take ends before the user answers (killed): the
// next launch offers it again, also after a take that finished since. Only
// Recover and Discard settle it; a Recover refused or failed keeps it.
TEST_F(CrashRecoveryTest, OnlyRecoverOrDiscardSettlesAnOfferForTheLaunchesAfter) {
    struct Case {
        const char* name;
        std::function<void(CrashRecovery&)> answer;
        bool offeredAgain;
    };
    const std::vector<Case> cases = {
        {"no answer", [](CrashRecovery&) {}, true},
        {"Recover while busy",
         [this](CrashRecovery& launch) {
             launch.canRecover.set({[] { return false; }});
             // Pressed by hand, not through press(): a refused Recover never raises onFinished.
             cards->handlers.at(CardAction::recover)();
             main.drain();
             ASSERT_EQ(lastCard().header, waitingHeader);
         },
         true},
        {"Recover that fails",
         [this](CrashRecovery&) {
             fixture.engine->failure = "recogniser crashed";
             press(CardAction::recover);
             // The engine is shared by the cases, so the failure must be gone before the next one,
             // which needs a recovery that works.
             fixture.engine->failure.reset();
             ASSERT_EQ(lastCard().header, failedHeader);
         },
         true},
        {"Recover", [this](CrashRecovery&) { press(CardAction::recover); }, false},
        {"Discard", [this](CrashRecovery&) { press(CardAction::discard); }, false},
    };
    double start = nowSeconds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves each case 10'000 s on, so its take is newer than what the cases before it left in
        // the same history.
        start += 10'000;
        const std::string id = newUUIDString();
        addRow(id, nowSeconds - start, DictationStatus::started);
        archive.appendPartial(speech, id);
        {
            // The inner block ends this launch: the recovery goes away with the brace, answered or
            // not, before the next launches scan.
            std::shared_ptr<CrashRecovery> first = launchAt(start + 30);
            run(first->scan());
            ASSERT_TRUE(first->offered());
            ASSERT_EQ(first->offered()->id, id);
            c.answer(*first);
        }
        // With a negative age this row starts at `start + 40`, after the first launch at `start +
        // 30`: a newer, finished take must not hide the one still open.
        addRow(newUUIDString(), nowSeconds - start - 40, DictationStatus::inserted);
        // Two launches, because the first one's scan and unanswered card must not settle the offer
        // for the second either.
        for (double later : {60.0, 90.0}) {
            std::shared_ptr<CrashRecovery> next = launchAt(start + later);
            const std::optional<RecoveryScan> scan = run(next->scan());
            ASSERT_TRUE(scan);
            ASSERT_EQ(next->offered().has_value(), c.offeredAgain) << later;
            // A settled take leaves nothing to offer, and the checks below read through
            // `offered()`.
            if (!c.offeredAgain) break;
            EXPECT_EQ(next->offered()->id, id);
            EXPECT_EQ(lastCard().kind, DeliveryCard::Kind::recoverOffer);
            EXPECT_EQ(archive.resolvedPath(row(id).audioPath.value_or("")), next->offered()->audioURL)
                << "the row names the offered file";
        }
    }
}

// A partial file far longer than the longest take the program records (2 s
// here) is offered and recovered as that long: read up to there, and the log
// says so.
TEST_F(CrashRecoveryTest, APartialFileLongerThanTheLongestTakeIsReadOnlyThatFar) {
    // Replaces the fixture's recovery to pass the 2 s limit as last argument. The callbacks set in
    // the constructor belonged to the old object, so they are set again; without onFinished,
    // press() would wait in vain.
    recovery = CrashRecovery::create(main, {fixture.store, archive, fixture.pipeline, cards, pill, fixture.clock,
                                            at(nowSeconds - 5), 2.0});
    recovery->currentDate = [this] { return now; };
    recovery->onFinished.set({[this] { ++finishes; }});
    addRow(newerID, 60, DictationStatus::started);
    archive.appendPartial(speech, newerID);
    // Grows the file far past the speech in it. At 32'000 bytes a second, 300'000'000 bytes make
    // the 9375 s named in the log line below.
    fs::resize_file(archive.partialURL(newerID), 300'000'000);
    run(recovery->scan());
    ASSERT_EQ(cards->shown, std::vector<std::string>{"Recover your last dictation?\n2 seconds, 1 minute ago"});

    press(CardAction::recover);

    // The finished file holds its header and 2 s of audio, 64'000 bytes, and not the length of the
    // partial file.
    EXPECT_EQ(fs::file_size(archive.url(newerID)), AudioArchive::headerSize + 2 * 32'000);
    EXPECT_EQ(row(newerID).audioMs, 2000);
    EXPECT_TRUE(log.contains("app", newerID + ".partial.wav holds 9375 s of audio, more than the longest take; "
                                              "read only its first 2 s"));
    EXPECT_EQ(lastCard().header, "Recovered a dictation");
}

// A take whose row the history lost (its write-ahead log cut after a crash)
// is offered by its audio, and the scan's line says the rows were lost.
TEST_F(CrashRecoveryTest, AudioWhoseRowTheHistoryLostIsOfferedAndSaidSo) {
    archive.appendPartial(speech, newerID);
    // There is no row to give this take a time, and its file was written just now in real time. So
    // the launch is placed by the real clock and not by `nowSeconds`: dated 60 s after the write,
    // with its other instant 55 s after it.
    const double written = secondsSince1970(std::chrono::system_clock::now());
    std::shared_ptr<CrashRecovery> launch = launchAt(written + 60);

    const std::optional<RecoveryScan> scan = run(launch->scan());

    ASSERT_TRUE(scan && scan->newest);
    EXPECT_EQ(scan->newest->id, newerID);
    EXPECT_EQ(scan->restoredCount, 1);
    EXPECT_TRUE(log.contains("app", "recovery: 1 to offer, 0 older kept, 0 without audio; the history had lost the "
                                    "rows of 1 take(s), found again by their audio"));
    ASSERT_EQ(cards->cards.size(), 1U);
    EXPECT_EQ(lastCard().kind, DeliveryCard::Kind::recoverOffer);
    EXPECT_EQ(row(newerID).status, DictationStatus::failed);
}

TEST_F(CrashRecoveryTest, ScanFindingNothingShowsNoCardAndKeepsAnEarlierOffer) {
    // Offered by hand without a file on disk: offerSaved() puts up the card from these values
    // alone. The 2.4 s are shown as "2 seconds", and this header names no age.
    RecoverableDictation picked{olderID, at(nowSeconds - 7200), archive.url(olderID), 2.4, false, false};
    recovery->offerSaved(picked);
    ASSERT_EQ(cards->shown, std::vector<std::string>{"Recover a saved dictation?\n2 seconds"});

    const std::optional<RecoveryScan> scan = run(recovery->scan());

    // A scan that finds nothing still returns a result, with `newest` empty; an empty optional
    // stands for a scan that failed.
    ASSERT_TRUE(scan);
    EXPECT_FALSE(scan->newest);
    EXPECT_TRUE(log.contains("app", "recovery: nothing to offer, 0 older kept, 0 without audio"));
    EXPECT_EQ(cards->cards.size(), 1U);
    EXPECT_EQ(recovery->offered(), picked);
}

TEST_F(CrashRecoveryTest, StoreThatCannotBeReadOffersNothingAndReachesTheListCaller) {
    twoInterruptedTakes();
    // Dropping the table makes the next read of the history fail. The scan catches that, logs it
    // and returns an empty optional, while the listing passes the error on to its caller.
    fixture.store->pool().write([](DatabaseConnection& db) { db.execute("DROP TABLE dictation"); });

    EXPECT_FALSE(run(recovery->scan()));
    EXPECT_TRUE(log.contains("app", "recovery scan failed: "));
    EXPECT_TRUE(cards->cards.empty());
    EXPECT_FALSE(recovery->offered());

    std::optional<bool> failed;
    spawn(main, listingFails(recovery->savedRecordings(), &failed));
    spinUntil([&] { return failed.has_value(); });
    EXPECT_EQ(failed, true);
}

TEST_F(CrashRecoveryTest, TakeStartedAfterTheCurrentDateIsOfferedAsJustNow) {
    // The row starts 30 s before `nowSeconds` and the current date is set 60 s before it, so the
    // take seems to begin 30 s in the future. The age must not come out negative.
    addRow(newerID, 30, DictationStatus::transcribed, archive.write(speech, newerID).url);
    recovery->currentDate = [this] { return at(nowSeconds - 60); };

    run(recovery->scan());

    ASSERT_EQ(cards->shown, std::vector<std::string>{"Recover your last dictation?\n1 second, just now"});
}

TEST_F(CrashRecoveryTest, IdsThatAreNotUUIDsAreNeverOffered) {
    addRow("take-1", 60, DictationStatus::recorded, archive.write(speech, "take-1").url);

    const std::optional<RecoveryScan> scan = run(recovery->scan());
    // The scan does find the row; it is the offer that turns the id down, so `newest` is set and
    // still no card appears.
    ASSERT_TRUE(scan && scan->newest);
    // Ids become file names in the archive, so one holding a path could point outside its
    // directory. A take picked by hand goes through the same check as a scanned one.
    recovery->offerSaved(RecoverableDictation{"../quillbox", now, archive.directory / "x.wav", 1, false, false});

    EXPECT_TRUE(cards->cards.empty());
    EXPECT_FALSE(recovery->offered());
    EXPECT_TRUE(log.contains("app", "is not a UUID"));
}

TEST_F(CrashRecoveryTest, RecoveringAPartialFileWritesItsWavAndShowsTheText) {
    twoInterruptedTakes();
    run(recovery->scan());

    press(CardAction::recover);

    // Recovering turns the partial file into the finished one; just one of the two is left.
    EXPECT_TRUE(fs::exists(archive.url(newerID)));
    EXPECT_FALSE(fs::exists(archive.partialURL(newerID)));
    const DictationRecord recovered = row(newerID);
    EXPECT_EQ(recovered.status, DictationStatus::inserted);
    EXPECT_EQ(recovered.errorMessage, std::nullopt) << "the scan's \"interrupted\" no longer holds";
    EXPECT_EQ(recovered.finalText, "Hello from the last run");
    EXPECT_EQ(recovered.rawText, "hello from the last run");
    EXPECT_EQ(recovered.audioPath, "audio/" + newerID + ".wav");
    EXPECT_EQ(recovered.inputTransport, "recovered");
    // The text is shown on a card to copy and not pasted anywhere, so the row names no insert
    // method and an unknown outcome.
    EXPECT_EQ(recovered.insertMethod, "none");
    EXPECT_EQ(recovered.insertOutcome, "unknown");
    EXPECT_EQ(pill->calls, (std::vector<std::string>{"processing", "hide"}));
    EXPECT_EQ(lastCard().kind, DeliveryCard::Kind::recovered);
    EXPECT_EQ(lastCard().header, "Recovered a dictation");
    EXPECT_EQ(lastCard().transcript, "Hello from the last run");
    EXPECT_EQ(lastCard().actions, std::vector<CardAction>{CardAction::copy});
    // The card's Copy action comes without a handler, so the offer's Recover and Discard can no
    // longer be pressed.
    EXPECT_TRUE(cards->handlers.empty());
    EXPECT_FALSE(recovery->offered());
    EXPECT_FALSE(recovery->isRecovering());
    EXPECT_EQ(finishes, 1);
}

TEST_F(CrashRecoveryTest, FailedTranscriptionOffersTheTakeAgainFromItsFinishedFile) {
    twoInterruptedTakes();
    const std::optional<RecoveryScan> scan = run(recovery->scan());
    // Set after the scan, so the take is offered as usual and fails when it is transcribed.
    fixture.engine->failure = "recogniser crashed";

    press(CardAction::recover);

    EXPECT_TRUE(log.contains("app", "recovery failed: recogniser crashed"));
    EXPECT_EQ(row(newerID).status, DictationStatus::failed);
    EXPECT_EQ(row(newerID).errorMessage, "interrupted");
    EXPECT_EQ(row(newerID).audioPath, "audio/" + newerID + ".wav");
    EXPECT_EQ(pill->calls, (std::vector<std::string>{"processing", "present Couldn't recover / The audio is kept error 3.000000",
                                                     "hide"}));
    EXPECT_EQ(lastCard().kind, DeliveryCard::Kind::recoverOffer);
    EXPECT_EQ(lastCard().header, failedHeader);
    // The expected offer is the first one with two changes: the partial file was already turned
    // into a WAV before the engine failed, so a second try must read that file.
    RecoverableDictation again = scan->newest.value();
    again.audioURL = archive.url(newerID);
    again.isPartial = false;
    EXPECT_EQ(recovery->offered(), again);
    EXPECT_FALSE(recovery->isRecovering());

    // Presses the button of the card shown after the failure, which must carry handlers that work.
    fixture.engine->failure.reset();
    press(CardAction::recover);

    EXPECT_EQ(lastCard().header, "Recovered a dictation");
    EXPECT_EQ(row(newerID).status, DictationStatus::inserted);
}

TEST_F(CrashRecoveryTest, UnreadableAudioFailsAndKeepsTheOffer) {
    addRow(olderID, 60, DictationStatus::recorded, archive.write(speech, olderID).url);
    run(recovery->scan());
    // Overwritten after the scan, so the take is offered with good audio and found unreadable when
    // Recover opens it. The engine is then never reached.
    writeFileAtomically(archive.url(olderID), std::string(200, 'x'));

    press(CardAction::recover);

    EXPECT_TRUE(log.contains("app", "recovery failed: not a WAV file"));
    EXPECT_EQ(row(olderID).status, DictationStatus::failed);
    EXPECT_EQ(lastCard().header, failedHeader);
    ASSERT_TRUE(recovery->offered());
    EXPECT_EQ(recovery->offered()->audioURL, archive.url(olderID));
    EXPECT_EQ(fixture.engine->received.size(), 0U);
}

TEST_F(CrashRecoveryTest, CompletedTakeKeepsItsRowAndStillGetsTheCard) {
    addRow(otherID, 3600, DictationStatus::inserted, archive.write(speech, otherID).url);
    InsertionRecord insertion;
    insertion.finalText = "what was pasted back then";
    fixture.store->recordInsertion(otherID, insertion);
    // The whole record is kept for comparison, because recovering a completed take must not change
    // any column: the text once pasted stays in the history and the new text goes to the card
    // alone.
    const DictationRecord before = row(otherID);

    const std::vector<RecoverableDictation> completed = run(recovery->completedRecordings({before}));
    ASSERT_EQ(completed.size(), 1U);
    EXPECT_TRUE(completed[0].isCompleted);
    recovery->offerSaved(completed[0]);
    EXPECT_EQ(lastCard().header, "Recover a saved dictation?\n1 second");
    press(CardAction::recover);

    EXPECT_EQ(row(otherID), before);
    EXPECT_EQ(lastCard().header, "Recovered a dictation");
    EXPECT_EQ(lastCard().transcript, "Hello from the last run");
}

TEST_F(CrashRecoveryTest, SilenceOrOnlyFillersEndAsNothingToRecover) {
    struct Case {
        const char* name;
        std::string id;
        double secondsAgo;
        std::vector<float> audio;
        const char* heard;
        std::size_t edits;  // kept in the row
    };
    // Silence is dropped before the engine: if it were asked, "never asked" would come back as
    // text and the row would not end as empty. The fillers do reach the engine; the cleanup
    // removes both words, and the row keeps these two edits.
    const std::vector<Case> cases = {
        {"silence", newerID, 90, std::vector<float>(16000, 0.0F), "never asked", 0},
        {"fillers the cleanup removes", olderID, 30, speech, "uh um", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& id = c.id;
        addRow(id, c.secondsAgo, DictationStatus::started);
        archive.appendPartial(c.audio, id);
        fixture.engine->result = transcriptionOf(c.heard);
        // Pill and cards outlive a case, so their records are cleared to let the checks below
        // count this case's entries alone.
        pill->calls.clear();
        cards->cards.clear();
        run(recovery->scan());

        press(CardAction::recover);

        EXPECT_EQ(pill->calls, (std::vector<std::string>{"processing",
                                                         "present Nothing to recover / No speech in the audio 3.000000",
                                                         "hide"}));
        EXPECT_EQ(row(id).status, DictationStatus::empty);
        EXPECT_EQ(fixture.store->editOps(id).size(), c.edits);
        EXPECT_EQ(cards->cards.size(), 1U);  // the offer only
        EXPECT_FALSE(recovery->offered());
    }
}

TEST_F(CrashRecoveryTest, RecoverWhileBusyWaitsAndKeepsTheOffer) {
    twoInterruptedTakes();
    run(recovery->scan());
    const std::optional<RecoverableDictation> offered = recovery->offered();
    int changes = 0;
    // Watches the callback itself: both assignments in this test must be reported, the refusal and
    // the later consent.
    Observation watching = recovery->canRecover.onChange(main, [&] { ++changes; });
    recovery->canRecover.set({[] { return false; }});

    cards->handlers.at(CardAction::recover)();
    main.drain();

    EXPECT_EQ(lastCard().header, waitingHeader);
    EXPECT_EQ(lastCard().kind, DeliveryCard::Kind::recoverOffer);
    // The refusal leaves the offer as it was, starts no work on the pill and does not count as a
    // finish, so the same take can be recovered once canRecover allows it.
    EXPECT_EQ(recovery->offered(), offered);
    EXPECT_TRUE(pill->calls.empty());
    EXPECT_EQ(finishes, 0);

    recovery->canRecover.set({[] { return true; }});
    press(CardAction::recover);
    EXPECT_EQ(lastCard().header, "Recovered a dictation");
    EXPECT_EQ(changes, 2);  // every assignment of a callback is a change
}

TEST_F(CrashRecoveryTest, DiscardCancelsTheRowAndKeepsItsWav) {
    addRow(olderID, 60, DictationStatus::recorded, archive.write(speech, olderID).url);
    run(recovery->scan());

    press(CardAction::discard);

    // Cancelling the row is what settles the take for later scans; the audio stays on disk.
    EXPECT_EQ(row(olderID).status, DictationStatus::cancelled);
    EXPECT_TRUE(fs::exists(archive.url(olderID)));
    EXPECT_FALSE(recovery->offered());
    EXPECT_EQ(fixture.engine->received.size(), 0U);
}

TEST_F(CrashRecoveryTest, OfferSavedDuringARecoveryIsIgnored) {
    twoInterruptedTakes();
    run(recovery->scan());

    cards->handlers.at(CardAction::recover)();
    // Runs a single step from the main queue, enough to start the recovery and leave it in the
    // middle. press() would drain it to its end.
    ASSERT_TRUE(main.runOne());
    ASSERT_TRUE(recovery->isRecovering());
    recovery->offerSaved(RecoverableDictation{olderID, at(nowSeconds - 600), archive.url(olderID), 1.4, false, false});
    EXPECT_EQ(cards->cards.size(), 1U);
    // The running recovery has already taken its own offer down, so an empty value here shows that
    // the new one was not accepted.
    EXPECT_FALSE(recovery->offered());

    spinUntil([&] { return finishes == 1; });
    EXPECT_EQ(lastCard().header, "Recovered a dictation");
}

TEST_F(CrashRecoveryTest, CardButtonsDoNothingOnceTheRecoveryIsGone) {
    twoInterruptedTakes();
    run(recovery->scan());
    // Copied so the buttons can still be pressed after the recovery is released, as on a card left
    // on screen. They must not keep the recovery alive themselves.
    CardHandlers handlers = cards->handlers;
    recovery.reset();

    handlers.at(CardAction::recover)();
    handlers.at(CardAction::discard)();
    main.drain();

    EXPECT_TRUE(pill->calls.empty());
    // Still the status the scan gave it: a Recover that ran would have made it inserted, a Discard
    // cancelled.
    EXPECT_EQ(row(newerID).status, DictationStatus::failed);
}

}  // namespace
}  // namespace quillbox
