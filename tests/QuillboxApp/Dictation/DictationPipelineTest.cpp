/*
 * Runs the steps of DictationPipeline one at a time, without the controller, against a history
 * database in a temporary folder and a scripted speech engine. A session opens its row with begin,
 * then passes through archiveAudio, transcribe, clean and the store calls for edits, insertion and
 * verdict, and the tests read the row back from the store. They change the fixture's engine,
 * vocabulary, settings, archive or store writer to shape a step. Failures come from a writer that
 * fails one named operation, a full archive or a folder blocked by a file. Other tests check how
 * errors, deliveries and versions are mapped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "QuillboxCore/Speech/SilenceTrimmer.hpp"
#include "Support/Database/DatabaseError.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"
#include "PipelineTestSupport.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::PipelineFixture;
using test::transcriptionOf;

// PipelineFixture does not bring ::testing::Test with it, so the two are joined here; the tests
// then use its members directly.
class DictationPipelineTest : public ::testing::Test, public PipelineFixture {};

// ---- One dictation end to end ----

TEST_F(DictationPipelineTest, RecordsEveryStepOfADictationInTheHistory) {
    // The saved spelling does two jobs: transcribe hands it to the engine as a bias, and clean
    // applies it to the lower-case word that was recognised.
    vocabulary->rules = {DictionaryRule("kubernetes", "Kubernetes", true)};
    engine->result = transcriptionOf("um deploy kubernetes today",
                                     {{"um", 0.05, 0.2, 0.9F}, {"deploy", 0.3, 0.6, 0.9F}});
    engine->recognitionMs = 700;
    clock->advanceMs(0);

    DictationSession session = openedSession();
    ASSERT_TRUE(session.rowOpen);
    auto row = store->dictation(session.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, DictationStatus::started);
    EXPECT_EQ(row->mode, "hold");
    EXPECT_EQ(row->trigger, "fn");
    EXPECT_EQ(row->appName, "Notes");
    EXPECT_EQ(row->appVersion, AppInfo::version());
    EXPECT_EQ(row->osVersion, DictationPipeline::osVersion());

    // One second of silence, then a second of tone, then silence.
    CapturedAudio audio = test::captured(test::toneWithSilence(1.0, 1.0, 1.0));
    // 3100 is the key-up time in ms, stored as given. It is independent of the audio's length,
    // which is 3000 ms from 48000 samples at 16 kHz.
    auto archived = blockingWait(pipeline.archiveAudio(audio, session, 3100));
    EXPECT_TRUE(archived.accountedFor);
    EXPECT_GT(archived.features.voicedMs, 500);
    row = store->dictation(session.id);
    EXPECT_EQ(row->status, DictationStatus::recorded);
    EXPECT_EQ(row->captureStartMs, 31);  // 30.5 rounds away from zero
    EXPECT_EQ(row->firstSampleMs, 42);
    EXPECT_EQ(row->firstNonzeroMs, 48);
    EXPECT_EQ(row->keyUpMs, 3100);
    EXPECT_EQ(row->audioMs, 3000);
    // The voiced time is kept in the row as whole milliseconds, rounded to the nearest, while the
    // level rmsDb is kept unrounded.
    EXPECT_EQ(row->voicedMs, std::llround(archived.features.voicedMs));
    EXPECT_EQ(row->sampleRateHz, 16000);
    EXPECT_EQ(row->inputDeviceUid, "usb-mic-1");
    EXPECT_EQ(row->inputDeviceName, "Desk Mic");
    EXPECT_EQ(row->inputTransport, "usb");
    EXPECT_EQ(row->rmsDb, archived.features.rmsDb);
    ASSERT_TRUE(row->audioPath);
    // Relative to the data folder, which may move.
    EXPECT_EQ(*row->audioPath, "audio/" + session.id + ".wav");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / *row->audioPath));
    ASSERT_TRUE(row->audioExpiresAt);  // 90 days by default
    const double expectedExpiry =
        secondsSince1970(std::chrono::system_clock::now()) + 90 * 86'400.0;
    EXPECT_NEAR(*row->audioExpiresAt, expectedExpiry, 60);

    auto transcribed = blockingWait(pipeline.transcribe(audio, session, archived.features.voicedMs)).dictation;
    ASSERT_TRUE(transcribed);
    // The engine was given the trimmed take and the saved spelling as its bias, with no settle time.
    ASSERT_EQ(engine->received.size(), 1U);
    EXPECT_LT(engine->received[0], audio.samples.size());
    ASSERT_EQ(engine->biases.size(), 1U);
    ASSERT_TRUE(engine->biases[0]);
    EXPECT_EQ(engine->biases[0]->terms(), std::vector<std::string>{"Kubernetes"});
    EXPECT_FALSE(engine->settles[0]);

    // The engine hears the trimmed take, so its word times count from the cut. transcribe adds the
    // trimmed head back so that they fit the whole recording: with 800 ms cut off, a word at 0.05
    // s would move to 0.85 s. The test repeats the trim to learn the real amount.
    const double headTrim = SilenceTrimmer::trim(audio.samples).headTrimmedMs;
    EXPECT_GT(headTrim, 0);
    ASSERT_EQ(transcribed->words.size(), 2U);
    EXPECT_DOUBLE_EQ(transcribed->words[0].start, 0.05 + headTrim / 1000);
    EXPECT_DOUBLE_EQ(transcribed->words[1].end, 0.6 + headTrim / 1000);
    EXPECT_EQ(transcribed->rawText, "um deploy kubernetes today");
    EXPECT_EQ(transcribed->asrDoneMs, 700);
    row = store->dictation(session.id);
    EXPECT_EQ(row->status, DictationStatus::transcribed);
    EXPECT_EQ(row->rawText, "um deploy kubernetes today");
    EXPECT_EQ(row->asrDoneMs, 700);
    // The onset counts from key-down: the first word's start in the take plus the 42.4 ms until
    // the first sample arrived. With a head trim of 800 ms that would be 850 + 42.4 = 892.4,
    // stored as 892.
    EXPECT_EQ(row->speechOnsetMs, std::llround((0.05 + headTrim / 1000) * 1000 + 42.4));
    EXPECT_EQ(row->asrEngineId, "scripted");
    EXPECT_FALSE(row->language);
    ASSERT_EQ(row->wordTimings().size(), 2U);
    EXPECT_DOUBLE_EQ(row->wordTimings()[0].start, transcribed->words[0].start);

    CleanedDictation cleaned = blockingWait(pipeline.clean(*transcribed, inputs(), std::nullopt, std::nullopt,
                                                           S1MiniControls::Destination::general, std::nullopt));
    // The filler is gone, the sentence starts with a capital and the saved spelling is applied.
    EXPECT_EQ(cleaned.text.rfind("Deploy Kubernetes today", 0), 0U) << cleaned.text;
    EXPECT_EQ(cleaned.cleanup.cleanerID, "deterministic");
    EXPECT_EQ(cleaned.cleanup.level, "basic");
    EXPECT_EQ(cleaned.cleanup.style, "formal");
    EXPECT_EQ(cleaned.cleanup.outcome, "ok");
    // No separate rule-based text is returned when the rules produced the delivered text
    // themselves. insertionRecord then takes the cleaned text as detText, which the row shows
    // below.
    EXPECT_FALSE(cleaned.deterministicText);
    EXPECT_FALSE(cleaned.edits.empty());

    // A HistoryWrite is a callable that store runs against the history, or does not run at all
    // when there is no store or open row. It captures the id and the edits by copy, so it does not
    // depend on the session staying as it is.
    DictationPipeline::HistoryWrite edits = [id = session.id, ops = cleaned.edits](DictationStoring& history) {
        return history.appendEdits(id, ops);
    };
    EXPECT_TRUE(blockingWait(pipeline.store(edits, "appendEdits", session)).written);
    DeliveryResult delivery;
    delivery.method = DeliveryResult::Method::paste;
    // Right after the paste its effect is unknown. The verdict, which arrives later, replaces the
    // outcome with confirmed and the receipt time 3900 with 3950, while insertDoneMs keeps the
    // 4000 of the insertion.
    delivery.outcome = DeliveryResult::Outcome::unknown();
    delivery.finalText = cleaned.text;
    delivery.pasteReceiptMs = 3900;
    InsertionRecord insertion = DictationPipeline::insertionRecord(delivery, cleaned, 4000);
    DictationPipeline::HistoryWrite insert = [id = session.id, insertion](DictationStoring& history) {
        return history.recordInsertion(id, insertion);
    };
    EXPECT_TRUE(blockingWait(pipeline.store(insert, "recordInsertion", session)).written);
    DictationPipeline::HistoryWrite verdict = [id = session.id](DictationStoring& history) {
        return history.recordInsertVerdict(id, std::string(DictationPipeline::verdictOutcome(PasteVerdict::confirmed)),
                                           3950);
    };
    EXPECT_TRUE(blockingWait(pipeline.store(verdict, "recordInsertVerdict", session)).written);

    row = store->dictation(session.id);
    EXPECT_EQ(row->status, DictationStatus::inserted);
    EXPECT_EQ(row->finalText, cleaned.text);
    EXPECT_EQ(row->detText, cleaned.text);
    EXPECT_EQ(row->cleanerId, "deterministic");
    EXPECT_EQ(row->insertMethod, "paste");
    EXPECT_EQ(row->insertOutcome, "confirmed");
    EXPECT_EQ(row->pasteReceiptMs, 3950);
    EXPECT_EQ(row->insertDoneMs, 4000);
    EXPECT_EQ(store->editOps(session.id), cleaned.edits);
}

TEST(OsVersionTest, TakesTheLeadingThreeNumbersOfTheRelease) {
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"6.5.11", "6.5.11"}, {"5.15", "5.15.0"},
        {"6.8.0.1-custom", "6.8.0"}, {"", "0.0.0"}, {"linux", "0.0.0"},
    };
    for (const auto& [release, version] : cases) EXPECT_EQ(DictationPipeline::versionNumbers(release), version);
}

// live() wires the settings as functions that read the preferences when they are called. That is
// why a pipeline built once shows the defaults first and the changed values afterwards, without
// being built again.
TEST(LivePipelineTest, ReadsTheUserDefaultsAtEveryUse) {
    test::TempDir dir;
    auto defaults = std::make_shared<InMemoryPreferences>();
    auto store = std::make_shared<TranscriptStore>(dir / "quillbox.sqlite");
    DictationPipeline pipeline =
        DictationPipeline::live(store, AudioArchive(dir.path()), std::make_shared<test::ScriptedEngine>(),
                                std::make_shared<EmptyVocabulary>(), nullptr, defaults,
                                TextPipeline(nullptr, nullptr, nullptr));
    EXPECT_TRUE(pipeline.storeWriter);
    EXPECT_EQ(pipeline.archive->directory(), dir.path() / "audio");
    EXPECT_EQ(pipeline.cleanupBudget, 50);
    EXPECT_FALSE(pipeline.boostSavedWords());
    EXPECT_FALSE(pipeline.editorHints());
    EXPECT_EQ(pipeline.settings().level, CleanupLevel::basic);
    EXPECT_EQ(pipeline.audioRetention().age, AudioRetentionAge::days90);

    prefs::setBoostSavedWordsWhileRecognising(*defaults, true);
    prefs::setUseEditorCodeNames(*defaults, true);
    prefs::setCleanupLevel(*defaults, "medium");
    prefs::setAudioRetentionAge(*defaults, "days14");
    EXPECT_TRUE(pipeline.boostSavedWords());
    EXPECT_TRUE(pipeline.editorHints());
    EXPECT_EQ(pipeline.settings().level, CleanupLevel::medium);
    EXPECT_EQ(pipeline.audioRetention().age, AudioRetentionAge::days14);

    // Rules that cannot be read count as none; the contexts still apply.
    defaults->set(prefs::keys::cleanupAppStyles, PreferenceValue(std::string("not a document")));
    EXPECT_EQ(pipeline.appStyles(), AppCleanupStyles{});
    StyleContexts contexts;
    contexts.setLevel(CleanupLevel::basic, StyleContextID::work);
    // The contexts are saved apart from the application rules, so the unreadable document set
    // above does not take them along.
    contexts.save(*defaults);
    EXPECT_EQ(pipeline.appStyles().contexts, contexts);

    LogCapture logs;
    pipeline.smartDiagnostic("smart cleanup ok ms=12");
    EXPECT_TRUE(logs.contains("cleaner", "smart cleanup ok ms=12"));

    // Without a store no history is kept.
    EXPECT_FALSE(DictationPipeline::live(nullptr, AudioArchive(dir.path()), nullptr, nullptr, nullptr, defaults,
                                         TextPipeline(nullptr, nullptr, nullptr))
                     .storeWriter);
}

// ---- Transcription ----

TEST_F(DictationPipelineTest, ATakeWithoutSpeechFinishesEmptyBeforeTheEngineRuns) {
    DictationSession session = openedSession();
    CapturedAudio silence = test::captured(std::vector<float>(32000, 0.0F));
    // The caller passes the voiced time, and 0 ends this take before recognition. The engine
    // receives nothing and the raw text stays unset, unlike a transcript that was recognised and
    // then emptied.
    EXPECT_FALSE(blockingWait(pipeline.transcribe(silence, session, 0.0)).dictation);
    EXPECT_TRUE(engine->received.empty());
    auto row = store->dictation(session.id);
    EXPECT_EQ(row->status, DictationStatus::empty);
    EXPECT_FALSE(row->rawText);
}

// The transcript is recorded first and the row finished as empty afterwards, so the history keeps
// the raw text and the edit that removed it, while the caller gets no dictation to deliver.
TEST_F(DictationPipelineTest, ATranscriptTheGuardEmptiesIsRecordedThenFinishedEmpty) {
    engine->result = transcriptionOf("[BLANK_AUDIO]");
    DictationSession session = openedSession();
    CapturedAudio audio = test::captured(test::toneWithSilence(0.1, 0.5, 0.1));
    EXPECT_FALSE(blockingWait(pipeline.transcribe(audio, session, 400.0)).dictation);
    auto row = store->dictation(session.id);
    EXPECT_EQ(row->status, DictationStatus::empty);
    EXPECT_EQ(row->rawText, "[BLANK_AUDIO]");
    EXPECT_FALSE(store->editOps(session.id).empty());  // the guard's removal

    // Too little voiced audio empties any transcript.
    engine->result = transcriptionOf("hello");
    DictationSession second = openedSession("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A02");
    // The same audio as above; what differs is the voiced time handed in, 100 ms where it was 400.
    EXPECT_FALSE(blockingWait(pipeline.transcribe(audio, second, 100.0)).dictation);
    EXPECT_EQ(store->dictation(second.id)->status, DictationStatus::empty);
}

// A secure start focus lets the steps run as usual but holds back what would be stored: no WAV, no
// path, no words, no edits. The status and the recognition time are still written, so the row
// shows that a dictation took place.
TEST_F(DictationPipelineTest, APasswordFieldsTakeKeepsNoAudioFileWordsOrEdits) {
    FocusSnapshot password;
    password.isSecure = true;
    DictationSession secure = openedSession();
    secure.startFocus = password;
    const CapturedAudio audio = test::captured(test::toneWithSilence(0.1, 0.5, 0.1));
    auto archived = blockingWait(pipeline.archiveAudio(audio, secure, 1000));
    EXPECT_TRUE(archived.accountedFor) << "nothing to keep for a later save";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "audio" / (secure.id + ".wav")));
    EXPECT_FALSE(store->dictation(secure.id)->audioPath);

    engine->result = transcriptionOf("tulip seven", {{"tulip", 0.1, 0.3}, {"seven", 0.3, 0.5}});
    auto transcribed = blockingWait(pipeline.transcribe(audio, secure, 400.0));
    ASSERT_TRUE(transcribed.dictation);
    EXPECT_EQ(transcribed.dictation->text, "tulip seven") << "the text itself goes on to the delivery";
    auto row = store->dictation(secure.id);
    EXPECT_EQ(row->status, DictationStatus::transcribed);
    EXPECT_EQ(row->rawText.value_or(""), "");
    EXPECT_TRUE(row->asrDoneMs);

    // A transcript the guard empties leaves no edits either.
    engine->result = transcriptionOf("[BLANK_AUDIO]");
    DictationSession blank = openedSession("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A03");
    blank.startFocus = password;
    EXPECT_FALSE(blockingWait(pipeline.transcribe(audio, blank, 400.0)).dictation);
    EXPECT_EQ(store->dictation(blank.id)->status, DictationStatus::empty);
    EXPECT_TRUE(store->editOps(blank.id).empty());
}

// The recognition time is the distance from key-down to now. Here key-down lies ahead, where a
// plain unsigned subtraction would wrap round to a huge number, so the result is held at 0.
TEST_F(DictationPipelineTest, AKeyDownLaterThanNowGivesZeroRecognitionTime) {
    engine->result = transcriptionOf("hello there");
    DictationSession session = openedSession();
    session.keyDownAt = clock->now() + 5'000'000'000ULL;
    auto transcribed =
        blockingWait(pipeline.transcribe(test::captured(test::toneWithSilence(0, 1, 0)), session, 900.0)).dictation;
    ASSERT_TRUE(transcribed);
    EXPECT_EQ(transcribed->asrDoneMs, 0);
    EXPECT_FALSE(store->dictation(session.id)->speechOnsetMs);  // no words
}

// The bias sent to the engine has the saved spelling first and the editor's name after it, and
// with editor names it carries a settle time. The engine reports both as applied, yet the row
// keeps the saved one alone, so a name taken from the editor does not enter the history this way.
TEST_F(DictationPipelineTest, EditorHintsJoinTheBiasWithTheirSettleTimeAndLeaveTheStoredBoostTerms) {
    vocabulary->rules = {DictionaryRule("cube control", "kubectl", false)};
    engine->result = transcriptionOf("run kubectl against userName");
    engine->result.boostTermsApplied = std::vector<std::string>{"kubectl", "userName"};
    DictationSession session = openedSession();
    // The lambda is called on the spot and its closure is a temporary that ends with this
    // statement, while the coroutine may still run on the pool. It must therefore capture nothing;
    // data for it would have to be passed as parameters by value.
    session.editorHints = EditorHintsTask::start(
        ThreadPool::shared(), []() -> Task<EditorHintsTask::Terms> { co_return EditorHintsTask::Terms{{"userName", {}}}; }());

    auto transcribed =
        blockingWait(pipeline.transcribe(test::captured(test::toneWithSilence(0, 1, 0)), session, 900.0)).dictation;
    ASSERT_TRUE(transcribed);
    ASSERT_TRUE(engine->biases.back());
    EXPECT_EQ(engine->biases.back()->terms(), (std::vector<std::string>{"kubectl", "userName"}));
    EXPECT_EQ(engine->settles.back(), VocabularyBias::editorSettle);
    // Only the spelling the user saved is kept as applied.
    EXPECT_EQ(store->dictation(session.id)->boostTermsAppliedJson, "[\"kubectl\"]");

    // Boosting off: the bias is cleared (handed over as none).
    boost = false;
    session.editorHints = nullptr;
    blockingWait(pipeline.transcribe(test::captured(test::toneWithSilence(0, 1, 0)), session, 900.0));
    EXPECT_FALSE(engine->biases.back());
    EXPECT_FALSE(engine->settles.back());
}

// An engine error leaves transcribe as an exception, and the row is not finished on the way. Its
// status stays where archiveAudio put it, so ending the row is up to the caller.
TEST_F(DictationPipelineTest, TheEnginesFailurePropagatesAndLeavesTheRowRecorded) {
    engine->failure = "Parakeet TDT v3 is not prepared";
    DictationSession session = openedSession();
    CapturedAudio audio = test::captured(test::toneWithSilence(0, 1, 0));
    blockingWait(pipeline.archiveAudio(audio, session, 1000));
    EXPECT_THROW(blockingWait(pipeline.transcribe(audio, session, 900.0)), std::runtime_error);
    EXPECT_EQ(store->dictation(session.id)->status, DictationStatus::recorded);
}

// ---- History writes and archiving ----

TEST_F(DictationPipelineTest, HistoryWritesRunOnlyWithAStoreAndAnOpenRow) {
    int runs = 0;
    // Counts its runs to show that a write which is refused is not even started. The lambda is a
    // coroutine that holds a reference to runs, which stays valid because blockingWait returns
    // only after the write is done.
    DictationPipeline::HistoryWrite counted = [&runs](DictationStoring&) -> Task<void> {
        ++runs;
        co_return;
    };
    DictationSession closed = session();
    EXPECT_FALSE(blockingWait(pipeline.store(counted, "recordLock", closed)).written);
    DictationPipeline withoutHistory = pipeline;
    withoutHistory.storeWriter = nullptr;
    DictationSession open = openedSession();
    EXPECT_FALSE(blockingWait(withoutHistory.store(counted, "recordLock", open)).written);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(blockingWait(pipeline.store(counted, "recordLock", open)).written);
    EXPECT_EQ(runs, 1);

    // A failing write is logged and reported, never thrown.
    LogCapture logs;
    // Only a cancelled row can be reopened. This one is in status started, so the store refuses,
    // and the refusal comes back as written being false plus a log line that names the status
    // found.
    DictationPipeline::HistoryWrite reopen = [id = open.id](DictationStoring& history) { return history.reopen(id); };
    EXPECT_FALSE(blockingWait(pipeline.store(reopen, "reopen", open)).written);
    EXPECT_TRUE(logs.contains("app", "store reopen failed: notCancelled(started)"));
}

// Each case locks its take and then finishes it. The lock replaces the mode and trigger of the
// opened row, and finish leaves them alone, so the closed row still tells how the take was held.
TEST_F(DictationPipelineTest, TheControllersWritesCloseTheRowInEachTerminalStatus) {
    struct Case {
        DictationStatus status;
        std::optional<std::string> message;
        const char* stored;
    };
    const Case cases[] = {{DictationStatus::tooShort, std::nullopt, "too_short"},
                          {DictationStatus::failed, std::string("interrupted"), "failed"},
                          {DictationStatus::cancelled, std::nullopt, "cancelled"}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter becomes the last digit of the id, giving ids that end in A20, A21 and A22.
        // The cancelled case is the third, so the id ending in A22 further down is its row;
        // changing the order of the cases would break that.
        DictationSession open = openedSession("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A2" + std::to_string(n++));
        DictationPipeline::HistoryWrite lock = [id = open.id](DictationStoring& history) {
            return history.recordLock(id, DictationMode::handsFree, DictationTrigger::toggle);
        };
        EXPECT_TRUE(blockingWait(pipeline.store(lock, "recordLock", open)).written);
        DictationPipeline::HistoryWrite finish = [id = open.id, c](DictationStoring& history) {
            return history.finish(id, c.status, c.message);
        };
        EXPECT_TRUE(blockingWait(pipeline.store(finish, "finish", open)).written);
        auto row = store->dictation(open.id);
        EXPECT_EQ(rawValue(row->status), c.stored);
        EXPECT_EQ(row->errorMessage, c.message);
        EXPECT_EQ(row->mode, "hands_free");
        EXPECT_EQ(row->trigger, "toggle");
    }
    // A cancelled row can be reopened for undo.
    DictationSession cancelled = session("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A22");
    // This session was built afresh for an existing row and not opened by begin, so the flag that
    // lets store write has to be set by hand.
    cancelled.rowOpen = true;
    DictationPipeline::HistoryWrite reopen = [id = cancelled.id](DictationStoring& history) {
        return history.reopen(id);
    };
    EXPECT_TRUE(blockingWait(pipeline.store(reopen, "reopen", cancelled)).written);
    EXPECT_EQ(store->dictation(cancelled.id)->status, DictationStatus::started);
}

// begin reports a refused insert through its result and the log and does not throw. The log check
// stops after the fixed prefix, since the rest is the database's own wording.
TEST_F(DictationPipelineTest, BeginFailsQuietlyWhenTheRowCannotBeWritten) {
    LogCapture logs;
    DictationSession first = openedSession();
    ASSERT_TRUE(first.rowOpen);
    // The same id again violates the row's key.
    DictationSession again = session(first.id);
    EXPECT_FALSE(blockingWait(pipeline.begin(again, DictationTarget{})).written);
    EXPECT_TRUE(logs.contains("app", "store begin failed: "));
}

// accountedFor tells whether the take's audio is dealt with, not whether a file exists. Without a
// store it is true although no WAV remains, because nothing is left to save later.
TEST_F(DictationPipelineTest, WithoutAStoreTheWrittenAudioStillCountsAsAccountedFor) {
    pipeline.storeWriter = nullptr;
    DictationSession unopened = session();
    EXPECT_FALSE(blockingWait(pipeline.begin(unopened, DictationTarget{})).written);
    CapturedAudio audio = test::captured(test::toneWithSilence(0, 1, 0));
    auto archived = blockingWait(pipeline.archiveAudio(audio, unopened, 1000));
    EXPECT_TRUE(archived.accountedFor);
    // No row would ever point to the file, nor purge it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "audio" / (unopened.id + ".wav")));
}

// A file named audio sits where the archive wants its folder, so the write fails. The capture is
// still recorded, with neither path nor expiry, and accountedFor is false because the audio did
// not reach the disk.
TEST_F(DictationPipelineTest, AnArchiveThatCannotWriteLeavesTheCaptureWithoutAPath) {
    // The archive's folder is taken by a file.
    test::TempDir blocked;
    std::ofstream(blocked / "audio") << "not a folder";
    pipeline.archive = DictationArchiving::over(AudioArchive(blocked.path()));
    LogCapture logs;
    DictationSession open = openedSession();
    auto archived = blockingWait(pipeline.archiveAudio(test::captured(test::toneWithSilence(0, 1, 0)), open, 1000));
    EXPECT_FALSE(archived.accountedFor);
    EXPECT_TRUE(logs.contains("app", "audio archive write failed: "));
    auto row = store->dictation(open.id);
    EXPECT_EQ(row->status, DictationStatus::recorded);
    EXPECT_FALSE(row->audioPath);
    EXPECT_FALSE(row->audioExpiresAt);

    // Written audio whose capture record fails is not accounted for either.
    pipeline.archive = DictationArchiving::over(AudioArchive(dir.path()));
    DictationSession missingRow = session("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A09");
    missingRow.rowOpen = true;  // claims a row the history does not have
    EXPECT_FALSE(blockingWait(pipeline.archiveAudio(test::captured(test::toneWithSilence(0, 1, 0)), missingRow, 1000))
                     .accountedFor);
}

// FailingStore wraps the real store and fails the one operation it is given by name. Whichever
// step that hits, the transcription must still come back, and the failures gathered from the four
// steps must be exactly that one.
TEST_F(DictationPipelineTest, AFailedWriteReachesTheCallerOfItsStepAndTheTakeGoesOn) {
    using StoreFailure = DictationPipeline::StoreFailure;
    engine->result = transcriptionOf("deploy the service today");
    const CapturedAudio audio = test::captured(test::toneWithSilence(0, 1, 0));
    int n = 0;
    for (const char* failing : {"begin", "recordCapture", "recordTranscription", "recordInsertion"}) {
        SCOPED_TRACE(failing);
        LogCapture logs;
        pipeline.storeWriter = std::make_shared<test::FailingStore>(store, failing);
        DictationSession take = session("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A3" + std::to_string(n++));
        const DictationPipeline::StoreResult opened = blockingWait(pipeline.begin(take, DictationTarget{}));
        // Later steps look at rowOpen before they write, so it has to follow the result of begin.
        // When begin fails it stays false, the other writes are skipped without an attempt, and
        // the list has a single failure and not four.
        take.rowOpen = opened.written;
        const DictationPipeline::ArchivedAudio archived = blockingWait(pipeline.archiveAudio(audio, take, 1000));
        const DictationPipeline::Transcribed transcribed = blockingWait(pipeline.transcribe(audio, take, 900.0));
        ASSERT_TRUE(transcribed.dictation);  // the take goes on
        const InsertionRecord record = DictationPipeline::insertionRecord(DeliveryResult{}, std::nullopt, 10);
        const DictationPipeline::HistoryWrite insertion = [record, id = take.id](DictationStoring& history) {
            return history.recordInsertion(id, record);
        };
        const DictationPipeline::StoreResult inserted = blockingWait(pipeline.store(insertion, "recordInsertion", take));

        // Each step names its own failure; a row that was never opened takes no later write.
        std::vector<StoreFailure> failures;
        if (opened.failure) failures.push_back(*opened.failure);
        failures.insert(failures.end(), archived.storeFailures.begin(), archived.storeFailures.end());
        failures.insert(failures.end(), transcribed.storeFailures.begin(), transcribed.storeFailures.end());
        if (inserted.failure) failures.push_back(*inserted.failure);
        EXPECT_EQ(failures, (std::vector<StoreFailure>{{failing, test::FailingStore::message}}));
        EXPECT_EQ(opened.written, std::string(failing) != "begin");
        EXPECT_TRUE(logs.contains("app", std::string("store ") + failing + " failed: database or disk is full"));
    }

    // Silence finishes the row as empty; that write's failure comes back too.
    pipeline.storeWriter = std::make_shared<test::FailingStore>(store, "finish");
    DictationSession silent = openedSession("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A40");
    const auto empty = blockingWait(pipeline.transcribe(test::captured(std::vector<float>(16000, 0.0F)), silent, 0.0));
    EXPECT_FALSE(empty.dictation);
    EXPECT_EQ(empty.storeFailures, (std::vector<StoreFailure>{{"finish", test::FailingStore::message}}));

    // A full archive: the capture is still recorded, without a path.
    pipeline.storeWriter = std::make_shared<TranscriptStoreWriter>(store);
    // FullArchive fails as a full disk would. Its failure comes back in the same list as those of
    // the store, under the operation archive, but is worded as an archive write and not as a store
    // call.
    pipeline.archive = std::make_shared<test::FullArchive>(dir.path() / "audio");
    LogCapture logs;
    DictationSession full = openedSession("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A41");
    const auto archived = blockingWait(pipeline.archiveAudio(audio, full, 1000));
    ASSERT_EQ(archived.storeFailures.size(), 1U);
    EXPECT_EQ(archived.storeFailures[0].operation, "archive");
    EXPECT_EQ(archived.storeFailures[0].description(),
              "audio archive write failed: cannot write the take: No space left on device");
    EXPECT_TRUE(logs.contains("app", archived.storeFailures[0].description()));
    EXPECT_EQ(store->dictation(full.id)->status, DictationStatus::recorded);
    EXPECT_FALSE(store->dictation(full.id)->audioPath);
}

// A WAV that no row can point to would never be found or purged: it goes.
// One whose row exists stays for recovery when its capture record fails.
TEST_F(DictationPipelineTest, AWavWithoutItsRowGoesAndOneWithItsRowStays) {
    // kept and accountedFor are separate: kept says whether the WAV is on disk, accountedFor
    // whether the take counts as dealt with. When the capture record fails the file stays, yet the
    // take is not dealt with; with no row the file is removed and nothing more is owed.
    struct Case {
        const char* name;
        bool rowOpen;
        const char* failing;
        bool kept;
        bool accountedFor;
    };
    const Case cases[] = {
        {"recorded", true, "", true, true},
        {"capture record failed", true, "recordCapture", true, false},
        {"row never opened", false, "", false, true},
    };
    const CapturedAudio audio = test::captured(test::toneWithSilence(0, 1, 0));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, so that the failing writer does not replace the one in the fixture's own
        // pipeline, which the next case starts from.
        DictationPipeline steps = pipeline;
        steps.storeWriter = std::make_shared<test::FailingStore>(store, c.failing);
        DictationSession take = c.rowOpen ? openedSession("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A5" + std::to_string(n))
                                          : session("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A5" + std::to_string(n));
        ++n;
        const auto archived = blockingWait(steps.archiveAudio(audio, take, 1000));
        EXPECT_EQ(std::filesystem::exists(dir / "audio" / (take.id + ".wav")), c.kept);
        EXPECT_EQ(archived.accountedFor, c.accountedFor);
    }
}

// problemOf sorts an exception into one of four problems, and one it does not recognise, such as a
// plain runtime_error, counts as unavailable. A full disk or a refused write can be reported by
// SQLite or by the file system, and both ways have to give the same words.
TEST(DictationPipelineProblems, EachFailedWriteSaysWhatItMeansForTheHistory) {
    struct Case {
        std::exception_ptr error;
        HistoryProblem problem;
        const char* words;
    };
    const auto system = [](std::errc code) {
        return std::make_exception_ptr(std::filesystem::filesystem_error("write", std::make_error_code(code)));
    };
    // SQLite keeps its primary result code in the low eight bits and puts detail above them. The
    // read-only case uses such an extended code, 8 | (1 << 8) = 264, so a comparison with the
    // whole number would miss it; 264 & 255 gives 8 again.
    const Case cases[] = {
        {std::make_exception_ptr(DatabaseError(13, "database or disk is full")), HistoryProblem::diskFull,
         "the disk is full"},
        {system(std::errc::no_space_on_device), HistoryProblem::diskFull, "the disk is full"},
        {std::make_exception_ptr(DatabaseError(8 | (1 << 8), "attempt to write a readonly database")),
         HistoryProblem::readOnly, "the history is read-only"},
        {system(std::errc::read_only_file_system), HistoryProblem::readOnly, "the history is read-only"},
        {system(std::errc::permission_denied), HistoryProblem::readOnly, "the history is read-only"},
        {std::make_exception_ptr(DatabaseError(26, "file is not a database")), HistoryProblem::damaged,
         "the history database is damaged"},
        {std::make_exception_ptr(DatabaseError(11, "database disk image is malformed")), HistoryProblem::damaged,
         "the history database is damaged"},
        {std::make_exception_ptr(DatabaseError(14, "unable to open database file")), HistoryProblem::unavailable,
         "the history can't be written"},
        {std::make_exception_ptr(std::runtime_error("something else")), HistoryProblem::unavailable,
         "the history can't be written"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DictationPipeline::problemOf(c.error), c.problem) << DictationPipeline::errorText(c.error);
        EXPECT_EQ(describe(c.problem), c.words);
    }
}

// The expiry is the archiving time plus the age in seconds, for example 14 * 86400 = 1209600 for
// days14. Without an age limit it stays unset and not zero, which as a time would lie in the past.
TEST_F(DictationPipelineTest, ArchivedAudioExpiresByTheRetentionAge) {
    struct Case {
        AudioRetentionAge age;
        std::optional<double> days;
    };
    const Case cases[] = {{AudioRetentionAge::days14, 14.0},
                          {AudioRetentionAge::days30, 30.0},
                          {AudioRetentionAge::days90, 90.0},
                          {AudioRetentionAge::noAgeLimit, std::nullopt}};
    int n = 0;
    for (const Case& c : cases) {
        // The retention setting is read at the moment of archiving, so changing it between takes
        // is enough and the pipeline is not built again.
        retention.age = c.age;
        DictationSession open = openedSession("5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A1" + std::to_string(n++));
        blockingWait(pipeline.archiveAudio(test::captured(test::toneWithSilence(0, 1, 0)), open, 1000));
        auto row = store->dictation(open.id);
        if (!c.days) {
            EXPECT_FALSE(row->audioExpiresAt);
            continue;
        }
        ASSERT_TRUE(row->audioExpiresAt);
        EXPECT_NEAR(*row->audioExpiresAt, secondsSince1970(std::chrono::system_clock::now()) + *c.days * 86'400, 60);
    }
}

// The row's status says whether the text left the application at all, and
// its error why not.
TEST(InsertionRecordTest, StatusAndErrorSayWhereTheTextWent) {
    using Method = DeliveryResult::Method;
    using Outcome = DeliveryResult::Outcome;
    struct Case {
        const char* end;
        Method method;
        Outcome outcome;
        DictationStatus status;
        std::optional<std::string> error;
    };
    // The method is looked at before the outcome. With the text pasted or on the clipboard the
    // take counts as inserted without an error, even if the paste key was missing. With method
    // none an unknown outcome still counts as inserted, for text recovered onto its card, while a
    // discard, a failure or an unreadable field makes the row failed and gives it an error text.
    const Case cases[] = {
        {"pasted", Method::paste, Outcome::unknown(), DictationStatus::inserted, std::nullopt},
        {"split paste stopped", Method::paste, Outcome::partialPaste(), DictationStatus::inserted, std::nullopt},
        {"left on the clipboard", Method::clipboardOnly, Outcome::unknown(), DictationStatus::inserted, std::nullopt},
        {"no paste key, on the clipboard", Method::clipboardOnly, Outcome::failed("no paste key in this keyboard layout"),
         DictationStatus::inserted, std::nullopt},
        {"recovered onto its card", Method::none, Outcome::unknown(), DictationStatus::inserted, std::nullopt},
        {"password field", Method::none, Outcome::secureDiscard(), DictationStatus::failed,
         "secure field, not pasted"},
        {"focus moved away", Method::none, Outcome::failed("Focus changed before paste"), DictationStatus::failed,
         "Focus changed before paste"},
        {"clipboard not saved", Method::none, Outcome::failed("the clipboard could not be saved whole"),
         DictationStatus::failed, "the clipboard could not be saved whole"},
        {"a window the accessibility bus lost", Method::none, Outcome::unreadableField(), DictationStatus::failed,
         "the window could not be read: its application is not on the accessibility bus"},
    };
    for (const Case& c : cases) {
        DeliveryResult delivery;
        delivery.method = c.method;
        delivery.outcome = c.outcome;
        delivery.finalText = "Hello.";
        const InsertionRecord record = DictationPipeline::insertionRecord(delivery, std::nullopt, 900);
        EXPECT_EQ(record.status, c.status) << c.end;
        EXPECT_EQ(record.errorMessage, c.error) << c.end;
    }
}

TEST(InsertionRecordTest, MapsTheDeliveryAndTheCleanupOntoTheRow) {
    struct Case {
        DeliveryResult::Method method;
        DeliveryResult::Outcome outcome;
        const char* methodText;
        const char* outcomeText;
    };
    // A partial paste is stored as unknown, like a full paste still without a verdict, and a
    // failure is stored as not landed, without its message.
    const Case cases[] = {
        {DeliveryResult::Method::paste, DeliveryResult::Outcome::unknown(), "paste", "unknown"},
        {DeliveryResult::Method::paste, DeliveryResult::Outcome::partialPaste(), "paste", "unknown"},
        {DeliveryResult::Method::none, DeliveryResult::Outcome::secureDiscard(), "none", "secure discard"},
        {DeliveryResult::Method::clipboardOnly, DeliveryResult::Outcome::failed("Paste blocked"), "clipboard only",
         "not landed"},
    };
    for (const Case& c : cases) {
        DeliveryResult delivery;
        delivery.method = c.method;
        delivery.outcome = c.outcome;
        delivery.finalText = "Hello.";
        InsertionRecord record = DictationPipeline::insertionRecord(delivery, std::nullopt, 900);
        EXPECT_EQ(record.method, c.methodText);
        EXPECT_EQ(record.outcome, c.outcomeText) << static_cast<int>(c.outcome.kind);
        EXPECT_EQ(record.finalText, "Hello.");
        EXPECT_FALSE(record.detText);
        EXPECT_FALSE(record.cleanup);
        EXPECT_FALSE(record.target);
        EXPECT_EQ(record.insertDoneMs, 900);
    }

    DeliveryResult delivery;
    delivery.finalText = "Hi Ana.";
    delivery.focusMoved = true;
    delivery.pasteReceiptMs = 81;
    FocusSnapshot target;
    target.bundleID = "org.gnome.TextEditor";
    target.appName = "Text Editor";
    target.windowTitle = "notes.txt";
    target.role = "AXTextArea";
    target.isSecure = false;
    delivery.target = target;
    // The fourth member is the rule-based text that goes with a model's answer. When present it
    // becomes detText, here hi ana, next to the final Hi Ana.
    CleanedDictation fromModel{"Hi Ana.", {}, CleanupRecord{}, std::string("hi ana")};
    InsertionRecord record = DictationPipeline::insertionRecord(delivery, fromModel, std::nullopt);
    EXPECT_EQ(record.detText, "hi ana");
    EXPECT_TRUE(record.cleanup);
    EXPECT_EQ(record.focusMoved, true);
    EXPECT_EQ(record.pasteReceiptMs, 81);
    ASSERT_TRUE(record.target);
    EXPECT_EQ(record.target->bundleID, "org.gnome.TextEditor");
    EXPECT_EQ(record.target->appName, "Text Editor");
    EXPECT_EQ(record.target->windowTitle, "notes.txt");
    EXPECT_EQ(record.target->fieldRole, "AXTextArea");
    EXPECT_EQ(record.target->isSecure, false);
    EXPECT_FALSE(record.target->urlDomain);
    EXPECT_FALSE(record.target->category);
    // Without a model's text the delivered text is the rule-based one.
    CleanedDictation ruleBased{"Hi Ana.", {}, CleanupRecord{}, std::nullopt};
    EXPECT_EQ(DictationPipeline::insertionRecord(delivery, ruleBased, std::nullopt).detText, "Hi Ana.");
    // The paste's boundary space or line break is not kept with the take;
    // a discarded text stays empty.
    for (const char* pasted : {" Hi Ana.", "\nHi Ana."}) {
        delivery.finalText = pasted;
        EXPECT_EQ(DictationPipeline::insertionRecord(delivery, ruleBased, std::nullopt).finalText, "Hi Ana.");
    }
    delivery.finalText.clear();
    EXPECT_EQ(DictationPipeline::insertionRecord(delivery, ruleBased, std::nullopt).finalText, "");

    EXPECT_EQ(DictationPipeline::verdictOutcome(PasteVerdict::confirmed), "confirmed");
    EXPECT_EQ(DictationPipeline::verdictOutcome(PasteVerdict::notLanded), "not landed");
    EXPECT_EQ(DictationPipeline::verdictOutcome(PasteVerdict::unknown), "unknown");
}

// ---- Partial audio ----

TEST_F(DictationPipelineTest, PartialAudioIsAppendedAndReadBackAsARecoveredTake) {
    DictationSession open = openedSession();
    EXPECT_FALSE(blockingWait(pipeline.recoverPartialAudio(open)));  // nothing written yet
    // Each chunk is 8000 samples, half a second at 16 kHz. The second append has to continue the
    // file and not replace it, which gives 16000 samples and 1000 ms.
    std::vector<float> chunk(8000, 0.5F);
    EXPECT_TRUE(blockingWait(pipeline.appendPartialAudio(chunk, open)));
    EXPECT_TRUE(blockingWait(pipeline.appendPartialAudio(chunk, open)));

    auto recovered = blockingWait(pipeline.recoverPartialAudio(open));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->samples.size(), 16000U);
    EXPECT_NEAR(recovered->samples[100], 0.5F, 1e-4);
    EXPECT_EQ(recovered->sampleRate, 16000);
    // The recovered take has neither the device nor the timings of the capture, so the transport
    // is marked as recovered, the device and first-sample fields are unset and the capture start
    // is 0.
    EXPECT_EQ(recovered->deviceTransport, "recovered");
    EXPECT_FALSE(recovered->deviceUID);
    EXPECT_FALSE(recovered->deviceName);
    EXPECT_FALSE(recovered->firstSampleMs);
    EXPECT_FALSE(recovered->firstNonzeroMs);
    EXPECT_EQ(recovered->captureStartMs, 0);
    EXPECT_EQ(recovered->audioMs, 1000);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "audio" / (open.id + ".partial.wav")));  // kept
}

// Three ways to have nothing: a file that is no WAV, one with a header and no samples, and no
// archive at all. Each gives an empty result and none throws; for the first the cause is logged
// too.
TEST_F(DictationPipelineTest, AnUnreadableOrEmptyPartialFileRecoversNothing) {
    DictationSession open = openedSession();
    std::filesystem::create_directories(dir.path() / "audio");
    const auto partial = dir.path() / "audio" / (open.id + ".partial.wav");
    std::ofstream(partial) << "this is not a wave file at all, just some text";
    LogCapture logs;
    EXPECT_FALSE(blockingWait(pipeline.recoverPartialAudio(open)));
    EXPECT_TRUE(logs.contains("app", "partial audio recovery failed: "));

    // A plain WAV header counts 36 bytes plus the data in its RIFF size, so 36 with 0 data bytes
    // describes a well-formed file without a single sample.
    std::ofstream(partial, std::ios::trunc) << AudioArchive::header(36, 0);
    EXPECT_FALSE(blockingWait(pipeline.recoverPartialAudio(open)));

    pipeline.archive = nullptr;
    EXPECT_FALSE(blockingWait(pipeline.recoverPartialAudio(open)));
    EXPECT_FALSE(blockingWait(pipeline.appendPartialAudio(std::vector<float>(10, 0.1F), open)));
}

// The session has no open row, yet the write is tried: the log line shows that it got as far as
// the blocked folder. Partial audio thus does not wait for the history, and the false result tells
// the caller that these samples are not on disk.
TEST_F(DictationPipelineTest, AFailedPartialWriteIsLoggedAndReported) {
    test::TempDir blocked;
    std::ofstream(blocked / "audio") << "not a folder";
    pipeline.archive = DictationArchiving::over(AudioArchive(blocked.path()));
    LogCapture logs;
    EXPECT_FALSE(blockingWait(pipeline.appendPartialAudio(std::vector<float>(10, 0.1F), session())));
    EXPECT_TRUE(logs.contains("app", "partial audio write failed: "));
}

}  // namespace
}  // namespace quillbox
