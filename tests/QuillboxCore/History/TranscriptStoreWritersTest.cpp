/*
 * Checks what each writing call of the store leaves in the database: columns, status, word and
 * character counts, and the errors for calls it refuses. A dictation is begun, then capture,
 * transcription and insertion each write their columns and move the status on, and finish and
 * reopen end or restart it; the tests call these steps in order or out of it and read the row back
 * after each. The rule they keep returning to is that a step replaces its whole set of columns,
 * absent values included, while a refused call changes nothing. Every test starts with an empty
 * store of its own.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "TranscriptStoreTestSupport.hpp"

namespace quillbox {
namespace {

using test::at;
using test::insertionOf;
using test::startOf;

// GoogleTest builds a new object for each test, and with it the StoreFixture base, so ids such as
// "A" can be used again and row ids start afresh.
class TranscriptStoreWritersTest : public ::testing::Test, public test::StoreFixture {
protected:
    TranscriptStore& s() { return *store; }
    // Reads the row from the database at each call, so a record kept from before a write does not
    // change with it. The optional is dereferenced, so the id has to exist; a test for a deleted
    // row calls s().dictation instead.
    DictationRecord row(const std::string& id) { return *store->dictation(id); }

    // The error is compared by value, with the status, id or column name it carries, and not just
    // by type. An exception of another type is not caught here and fails the test. The readable
    // text comes from description(), as what() is empty.
    template <class Body>
    void expectStoreError(const TranscriptStoreError& expected, Body body) {
        try {
            body();
            ADD_FAILURE() << "no error, expected " << expected.description();
        } catch (const TranscriptStoreError& error) {
            EXPECT_EQ(error, expected) << error.description();
            EXPECT_STREQ(error.what(), "");
        }
    }
};

// One dictation from the key press to the end, with the columns each step
// writes.
TEST_F(TranscriptStoreWritersTest, ALifecycleWritesEachStepsColumns) {
    // 2025-03-10 00:30 in a zone five hours ahead of UTC is 2025-03-09 19:30 UTC.
    DictationStart start = startOf("D1", 1'741'548'600.25, TimeZone::fixedOffset(5 * 3600));
    start.target.bundleID = "com.example.editor";
    start.target.appName = "Editor";
    start.target.windowTitle = "Notes";
    start.target.fieldRole = "AXTextArea";
    // No dictation D0 exists in this store and begin still succeeds, so retry_of is not held to an
    // existing row as the child tables' dictation_id is.
    start.retryOf = "D0";
    start.appVersion = "1.2";
    start.osVersion = "Debian 12";
    EXPECT_EQ(s().begin(start), "D1");
    DictationRecord r = row("D1");
    EXPECT_EQ(r.startedAt, 1'741'548'600.25);
    // The day is taken in the dictation's own zone: adding 18000 seconds to 19:30 UTC on the 9th
    // gives 00:30 on the 10th. A day taken in UTC would be 2025-03-09.
    EXPECT_EQ(r.localDay, "2025-03-10");
    EXPECT_EQ(r.utcOffsetS, 18000);
    EXPECT_EQ(r.status, DictationStatus::started);
    EXPECT_EQ(r.mode, "hold");
    EXPECT_EQ(r.trigger, "fn");
    EXPECT_EQ(r.appBundleId, "com.example.editor");
    EXPECT_EQ(r.appName, "Editor");
    EXPECT_EQ(r.windowTitle, "Notes");
    EXPECT_EQ(r.fieldRole, "AXTextArea");
    EXPECT_EQ(r.urlDomain, std::nullopt);
    EXPECT_EQ(r.isSecure, std::nullopt);  // absent in the target: NULL
    EXPECT_EQ(r.retryOf, "D0");
    EXPECT_EQ(r.appVersion, "1.2");
    EXPECT_EQ(r.osVersion, "Debian 12");
    EXPECT_EQ(r.finalText, std::nullopt);

    // Locking rewrites the mode and the trigger of a running dictation and leaves its status at
    // started, as the capture has not ended yet.
    s().recordLock("D1", DictationMode::handsFree, DictationTrigger::doubleTap);
    r = row("D1");
    EXPECT_EQ(r.mode, "hands_free");
    EXPECT_EQ(r.trigger, "double_tap");
    EXPECT_EQ(r.status, DictationStatus::started);

    CaptureRecord capture;
    // The time marks all differ, so two columns swapped in the writer would show up in the checks
    // below.
    capture.captureStartMs = 12;
    capture.firstSampleMs = 30;
    capture.firstNonzeroMs = 31;
    capture.speechOnsetMs = 250;
    capture.keyUpMs = 2400;
    capture.audioMs = 2380;
    capture.voicedMs = 1900;
    capture.audioPath = "/tmp/audio/D1.wav";
    capture.audioExpiresAt = at(1'749'324'600.5);
    capture.inputDeviceUID = "alsa_input.usb";
    capture.inputDeviceName = "USB Mic";
    capture.inputTransport = "usb";
    capture.sampleRateHz = 48000;
    // The fractions used here, such as .5, .25 and .75, are exact in binary, so the values can be
    // compared with == after passing through a REAL column.
    capture.rmsDb = -24.5;
    capture.peakDb = -3.25;
    capture.noiseFloorDb = -61.0;
    s().recordCapture("D1", capture);
    r = row("D1");
    EXPECT_EQ(r.status, DictationStatus::recorded);
    EXPECT_EQ(r.captureStartMs, 12);
    EXPECT_EQ(r.firstSampleMs, 30);
    EXPECT_EQ(r.firstNonzeroMs, 31);
    EXPECT_EQ(r.speechOnsetMs, 250);
    EXPECT_EQ(r.keyUpMs, 2400);
    EXPECT_EQ(r.audioMs, 2380);
    EXPECT_EQ(r.voicedMs, 1900);
    EXPECT_EQ(r.audioPath, "/tmp/audio/D1.wav");
    EXPECT_EQ(r.audioExpiresAt, 1'749'324'600.5);
    EXPECT_EQ(r.inputDeviceUid, "alsa_input.usb");
    EXPECT_EQ(r.inputDeviceName, "USB Mic");
    EXPECT_EQ(r.inputTransport, "usb");
    EXPECT_EQ(r.sampleRateHz, 48000);
    EXPECT_EQ(r.rmsDb, -24.5);
    EXPECT_EQ(r.peakDb, -3.25);
    EXPECT_EQ(r.noiseFloorDb, -61.0);

    // The boost terms appear twice with different contents, in the engine's transcription and in
    // the record around it, to show which of them is stored.
    TranscriptionRecord transcription{
        .transcription = Transcription{.text = "hello  world",
                                       .words = {{"hello", 0.25, 0.5, 0.75f}, {"world", 0.625, 1.0, 0.5f}},
                                       .confidence = 0.75f,
                                       .processingSeconds = 0.0015,
                                       .engineID = "parakeet-tdt-v3",
                                       .modelRevision = "nvidia/parakeet-tdt-0.6b-v3",
                                       .boostTermsApplied = std::vector<std::string>{"ignored"}},
        .rawText = "hello  world",
        .asrDoneMs = 2600,
        .speechOnsetMs = std::nullopt,
        .language = "en",
        .boostTerms = std::vector<std::string>{"Quillbox", "SQLite"},
    };
    s().recordTranscription("D1", transcription);
    r = row("D1");
    EXPECT_EQ(r.status, DictationStatus::transcribed);
    EXPECT_EQ(r.asrEngineId, "parakeet-tdt-v3");
    EXPECT_EQ(r.asrModelRev, "nvidia/parakeet-tdt-0.6b-v3");
    // 0.0015 seconds are 1.5 ms, which round up to 2.
    EXPECT_EQ(r.asrMs, 2);
    EXPECT_EQ(r.asrConfidence, 0.75);
    EXPECT_EQ(r.language, "en");
    EXPECT_EQ(r.wordTimingsJson,
              R"([{"word":"hello","start":0.25,"end":0.5,"confidence":0.75},)"
              R"({"word":"world","start":0.625,"end":1.0,"confidence":0.5}])");
    // Parses the stored JSON back into words, so writer and reader have to agree on the format and
    // not only on the text above.
    EXPECT_EQ(r.wordTimings(), transcription.transcription.words);
    EXPECT_EQ(r.boostTermsAppliedJson, R"(["Quillbox","SQLite"])");  // the record's terms
    EXPECT_EQ(r.asrDoneMs, 2600);
    EXPECT_EQ(r.speechOnsetMs, std::nullopt);  // the later write wins, also when absent
    EXPECT_EQ(r.rawText, "hello  world");
    // The two spaces between the words are one separator; counting gaps one by one would give 3.
    EXPECT_EQ(r.wordsRaw, 2);

    InsertionRecord insertion;
    insertion.finalText = "Hello  world\n";
    // Differs from finalText on purpose. finalText has 5 + 2 + 5 + 1 = 13 characters and this has
    // 11, so the count checked below can come only from finalText.
    insertion.detText = "Hello world";
    insertion.cleanup = CleanupRecord{.cleanerID = "rules",
                                      .cleanerRev = "3",
                                      .level = "light",
                                      .style = "formal",
                                      .ms = 14,
                                      .outcome = "applied",
                                      .promptSha = "ab12",
                                      .doneMs = 2650};
    insertion.method = "paste";
    insertion.outcome = "posted";
    insertion.focusMoved = false;
    insertion.pasteReceiptMs = 40;
    insertion.insertDoneMs = 2700;
    // Only two fields are set. The start wrote a bundle id, a window title and a field role, and
    // these must not survive next to the new application's name.
    DictationTarget delivered;
    delivered.appName = "Terminal";
    delivered.isSecure = false;
    insertion.target = delivered;
    s().recordInsertion("D1", insertion);
    r = row("D1");
    EXPECT_EQ(r.status, DictationStatus::inserted);
    EXPECT_EQ(r.finalText, "Hello  world\n");
    EXPECT_EQ(r.detText, "Hello world");
    EXPECT_EQ(r.wordsFinal, 2);
    EXPECT_EQ(r.charsFinal, 13);
    EXPECT_EQ(r.cleanerId, "rules");
    EXPECT_EQ(r.cleanerRev, "3");
    EXPECT_EQ(r.cleanupLevel, "light");
    EXPECT_EQ(r.style, "formal");
    EXPECT_EQ(r.cleanupMs, 14);
    EXPECT_EQ(r.cleanupOutcome, "applied");
    EXPECT_EQ(r.promptSha, "ab12");
    EXPECT_EQ(r.cleanupDoneMs, 2650);
    EXPECT_EQ(r.insertMethod, "paste");
    EXPECT_EQ(r.insertOutcome, "posted");
    EXPECT_EQ(r.focusMoved, false);
    EXPECT_EQ(r.pasteReceiptMs, 40);
    EXPECT_EQ(r.insertDoneMs, 2700);
    // The delivered target replaced all seven target columns.
    EXPECT_EQ(r.appName, "Terminal");
    EXPECT_EQ(r.appBundleId, std::nullopt);
    EXPECT_EQ(r.windowTitle, std::nullopt);
    EXPECT_EQ(r.fieldRole, std::nullopt);
    EXPECT_EQ(r.isSecure, false);

    // The receipt is an exception to the rule that an absent value clears its column: a verdict
    // without one keeps the 40 ms from the insertion, and a later verdict with one overwrites it.
    s().recordInsertVerdict("D1", "confirmed", std::nullopt);
    EXPECT_EQ(row("D1").insertOutcome, "confirmed");
    EXPECT_EQ(row("D1").pasteReceiptMs, 40);  // kept without a receipt
    s().recordInsertVerdict("D1", "late", 95);
    EXPECT_EQ(row("D1").pasteReceiptMs, 95);

    // The three edits cover text missing on either side, a negative and a zero word delta, and a
    // line break as text. Reading them back has to give the same values in the same order.
    std::vector<EditOp> edits = {
        {"filler", EditOp::Kind::delete_, "um", std::nullopt, -1, 0},
        {"spoken command", EditOp::Kind::insert, std::nullopt, "\n", 0, 12},
        {"dictionary", EditOp::Kind::replace, "quill box", "Quillbox", -1, 3},
    };
    s().appendEdits("D1", edits);
    EXPECT_EQ(s().editOps("D1"), edits);

    // The returned key is how the answer finds its offer later, since recordCorrectionOutcome
    // takes no dictation id. The keys also grow with each offer.
    auto first = s().recordCorrectionOffer("D1", CorrectionKind::remember, "quill box", "Quillbox", at(100.5));
    auto second = s().recordCorrectionOffer("D1", CorrectionKind::forget, "teh", "the", at(101));
    EXPECT_LT(first, second);
    auto offers = s().corrections("D1");
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0], (CorrectionRecord{first, "D1", CorrectionKind::remember, "quill box", "Quillbox",
                                           std::nullopt, 100.5}));
    EXPECT_EQ(offers[1].kind, CorrectionKind::forget);
    // An outcome has three states: accepted, declined and unanswered. It can be changed
    // afterwards, even back to unanswered, as the second offer shows.
    s().recordCorrectionOutcome(first, true);
    s().recordCorrectionOutcome(second, false);
    EXPECT_EQ(s().corrections("D1")[0].accepted, true);
    EXPECT_EQ(s().corrections("D1")[1].accepted, false);
    s().recordCorrectionOutcome(second, std::nullopt);
    EXPECT_EQ(s().corrections("D1")[1].accepted, std::nullopt);
    s().recordCorrectionOutcome(999, true);  // no such offer: nothing happens

    // Any row can be finished, also an inserted one.
    s().finish("D1", DictationStatus::cancelled, "user cancelled");
    EXPECT_EQ(row("D1").status, DictationStatus::cancelled);
    EXPECT_EQ(row("D1").errorMessage, "user cancelled");
    // Reopening goes back to started, not to the inserted status held before the cancellation, and
    // clears the message. It works here because the row is cancelled; other states are refused.
    s().reopen("D1");
    EXPECT_EQ(row("D1").status, DictationStatus::started);
    EXPECT_EQ(row("D1").errorMessage, std::nullopt);
    s().finish("D1", DictationStatus::failed, "interrupted");
    EXPECT_EQ(row("D1").status, DictationStatus::failed);
    // A second finish overrides the first, and finishing without a message removes the earlier
    // one.
    s().finish("D1", DictationStatus::tooShort, std::nullopt);
    EXPECT_EQ(row("D1").errorMessage, std::nullopt);
    // Reads the stored text itself. The record's enum would look the same if writer and reader
    // shared a wrong spelling.
    EXPECT_EQ(column("D1", "status"), DatabaseValue("too_short"));
}

TEST_F(TranscriptStoreWritersTest, AbsentValuesReplaceWhatTheColumnsHeld) {
    s().begin(startOf("A", 10));
    CaptureRecord capture;
    capture.voicedMs = 900;
    capture.speechOnsetMs = 100;
    s().recordCapture("A", capture);
    // Same record, one field now absent. Were the writer to skip absent fields, the 900 from the
    // first call would remain.
    capture.voicedMs.reset();
    s().recordCapture("A", capture);
    EXPECT_EQ(row("A").voicedMs, std::nullopt);

    InsertionRecord withCleanup = insertionOf("one");
    withCleanup.cleanup = CleanupRecord{.cleanerID = "c",
                                        .cleanerRev = "r",
                                        .level = "l",
                                        .style = "s",
                                        .ms = 1,
                                        .outcome = "o",
                                        .promptSha = "p",
                                        .doneMs = 2};
    s().recordInsertion("A", withCleanup);
    // This insertion carries no cleanup at all, so the eight columns that the first one filled
    // have to become NULL together.
    s().recordInsertion("A", insertionOf(""));
    for (const char* name : {"cleaner_id", "cleaner_rev", "cleanup_level", "style", "cleanup_ms", "cleanup_outcome",
                             "prompt_sha", "cleanup_done_ms"}) {
        EXPECT_TRUE(column("A", name).isNull()) << name;
    }
    // An empty final text is still a text: its counts are 0, where a dictation without an
    // insertion has NULL in these columns.
    EXPECT_EQ(row("A").wordsFinal, 0);
    EXPECT_EQ(row("A").charsFinal, 0);
}

// The counterpart to the delivered target in the lifecycle test: with no target in the record, the
// target columns are left alone instead of being set to NULL. This matters for is_secure, which
// decides whether the take is counted in the statistics.
TEST_F(TranscriptStoreWritersTest, AnInsertionWithoutTargetKeepsTheTargetOfTheStart) {
    DictationStart start = startOf("A", 10);
    start.target.appName = "Mail";
    start.target.isSecure = true;
    s().begin(start);
    s().recordInsertion("A", insertionOf("hi"));
    EXPECT_EQ(row("A").appName, "Mail");
    EXPECT_EQ(row("A").isSecure, true);
}

TEST_F(TranscriptStoreWritersTest, CountsWordsAtUnicodeWhiteSpaceAndCharactersAsGraphemeClusters) {
    struct Case {
        const char* text;
        std::int64_t words, characters;
    };
    // Words are runs between white space and characters are what a reader sees as one. "café au
    // lait" is 13 code points here because the accent is separate, but 4 + 1 + 2 + 1 + 4 = 12
    // characters. White space counts as characters even where there are no words, as in the second
    // case.
    const Case cases[] = {
        {"", 0, 0},
        {"   \t\n", 0, 5},
        {"Hello  world\n", 2, 13},
        {"caf\u0065\u0301 au lait", 3, 12},       // e + combining accent is one character
        {"one\u00a0two\u2003three\u2028four", 4, 18},  // no-break, em space, line separator
        {"line\r\nbreak", 2, 10},                 // CR LF is one character
        {"\U0001F44D\U0001F3FD ok", 2, 4},        // emoji with skin tone is one character
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string id = "W" + std::to_string(n++);
        s().begin(startOf(id, n));
        s().recordInsertion(id, insertionOf(c.text));
        EXPECT_EQ(row(id).wordsFinal, c.words) << c.text;
        EXPECT_EQ(row(id).charsFinal, c.characters) << c.text;
        // The same text goes through the transcription as well, so words_raw and words_final are
        // held to one rule. Recording a transcription after an insertion is accepted.
        TranscriptionRecord record{.transcription = Transcription{.text = c.text, .words = {},
                                                                  .processingSeconds = 0, .engineID = "e"},
                                   .rawText = c.text,
                                   .asrDoneMs = std::nullopt,
                                   .speechOnsetMs = std::nullopt,
                                   .language = std::nullopt,
                                   .boostTerms = std::nullopt};
        s().recordTranscription(id, record);
        EXPECT_EQ(row(id).wordsRaw, c.words) << c.text;
    }
}

TEST_F(TranscriptStoreWritersTest, ProcessingTimeRoundsHalfAwayFromZeroAndStoresNullWhenItCannot) {
    struct Case {
        double seconds;
        std::optional<std::int64_t> ms;
    };
    // The halves tell rounding modes apart: 0.5 ms gives 1 where rounding to even would give 0,
    // and -1.5 ms gives -2 where rounding up would give -1. NaN, infinity and values beyond 64
    // bits have no integer form and become NULL.
    const Case cases[] = {
        {0.0015, 2},
        {0.0014, 1},
        {1.2345, 1235},
        {0.0005, 1},
        {-0.0015, -2},
        {0, 0},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {1e17, std::nullopt},  // 1e20 ms does not fit 64 bits
    };
    s().begin(startOf("A", 10));
    // The cases write to the same row in turn, so the NULL expected for NaN also shows that the 0
    // of the case before it was replaced.
    for (const auto& c : cases) {
        TranscriptionRecord record{.transcription = Transcription{.text = "t", .words = {},
                                                                  .processingSeconds = c.seconds, .engineID = "e"},
                                   .rawText = "words here",
                                   .asrDoneMs = 5,
                                   .speechOnsetMs = std::nullopt,
                                   .language = std::nullopt,
                                   .boostTerms = std::nullopt};
        s().recordTranscription("A", record);
        DictationRecord r = row("A");
        EXPECT_EQ(r.asrMs, c.ms) << c.seconds;
        // The rest of the write goes on.
        EXPECT_EQ(r.status, DictationStatus::transcribed);
        // The raw text has two words and the engine's text has one, so the count is taken from
        // rawText.
        EXPECT_EQ(r.wordsRaw, 2);
        // An empty list of words is stored as an empty JSON array, while boost terms that are
        // absent are stored as NULL. The two are kept apart.
        EXPECT_EQ(r.wordTimingsJson, "[]");
        EXPECT_EQ(r.boostTermsAppliedJson, std::nullopt);
    }
}

TEST_F(TranscriptStoreWritersTest, ANonFiniteWordTimingWritesNothing) {
    s().begin(startOf("A", 10));
    TranscriptionRecord record{
        .transcription = Transcription{.text = "t",
                                       .words = {{"t", 0, std::numeric_limits<double>::quiet_NaN(), 1}},
                                       .processingSeconds = 1,
                                       .engineID = "e"},
        .rawText = "t",
        .asrDoneMs = std::nullopt,
        .speechOnsetMs = std::nullopt,
        .language = std::nullopt,
        .boostTerms = std::vector<std::string>{},
    };
    // JSON has no form for NaN, so building the timings throws. The status and the raw text must
    // then be untouched: a transcribed row without its timings would be a half-written step.
    EXPECT_THROW(s().recordTranscription("A", record), JsonError);
    EXPECT_EQ(row("A").status, DictationStatus::started);
    EXPECT_EQ(row("A").rawText, std::nullopt);
    record.transcription.words.clear();
    s().recordTranscription("A", record);
    // An empty list of terms gives "[]", in contrast to the NULL for an absent list in the test
    // above.
    EXPECT_EQ(row("A").boostTermsAppliedJson, "[]");
}

TEST_F(TranscriptStoreWritersTest, StatusRulesAndUnknownDictations) {
    s().begin(startOf("A", 10));
    s().recordInsertion("A", insertionOf("done"));

    // These are the statuses that other steps write, so finish refuses them whatever the row's
    // state. inserted is among them although the row already has it: it is set by recordInsertion
    // together with the text and the counts.
    for (DictationStatus status : {DictationStatus::inserted, DictationStatus::started, DictationStatus::recorded,
                                   DictationStatus::transcribed}) {
        expectStoreError(TranscriptStoreError::notTerminal(status), [&] { s().finish("A", status, "x"); });
    }
    EXPECT_EQ(row("A").status, DictationStatus::inserted);
    EXPECT_EQ(row("A").errorMessage, std::nullopt);

    // Only a cancelled dictation can be reopened; the error names the status that the row really
    // has.
    expectStoreError(TranscriptStoreError::notCancelled(DictationStatus::inserted), [&] { s().reopen("A"); });
    EXPECT_EQ(row("A").status, DictationStatus::inserted);

    auto unknown = TranscriptStoreError::unknownDictation("nope");
    expectStoreError(unknown, [&] { s().finish("nope", DictationStatus::failed, std::nullopt); });
    expectStoreError(unknown, [&] { s().reopen("nope"); });
    // The list is empty, so no insert could fail on the foreign key; the call has to check for the
    // dictation itself.
    expectStoreError(unknown, [&] { s().appendEdits("nope", {}); });
    expectStoreError(unknown, [&] { s().recordLock("nope", DictationMode::hold, DictationTrigger::fn); });
    expectStoreError(unknown, [&] { s().recordCapture("nope", CaptureRecord{}); });
    expectStoreError(unknown, [&] { s().recordInsertion("nope", insertionOf("x")); });
    expectStoreError(unknown, [&] { s().recordInsertVerdict("nope", "ok", std::nullopt); });

    // Writers that pass over an unknown id.
    s().deleteDictation("nope");
    s().clearAudio({"nope"});
    s().clearAudio({});

    // An offer for no dictation fails on the foreign key.
    try {
        // Unlike the writers above, this one leaves the check to the database, so a caller gets a
        // DatabaseError here and not an unknownDictation error.
        s().recordCorrectionOffer("nope", CorrectionKind::remember, "a", "b", test::at(1));
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.extendedResultCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
}

TEST_F(TranscriptStoreWritersTest, AnInsertionWritesItsStatusAndReplacesAnEarlierError) {
    s().begin(startOf("A", 10));
    s().finish("A", DictationStatus::failed, std::string("interrupted"));  // closed by a recovery scan
    // An insertion may follow a failed status. The record has no error message, and since absent
    // values are written too, the old "interrupted" is cleared with the change of status.
    s().recordInsertion("A", insertionOf("recovered words"));
    EXPECT_EQ(row("A").status, DictationStatus::inserted);
    EXPECT_EQ(row("A").errorMessage, std::nullopt);

    s().begin(startOf("B", 20));
    InsertionRecord nowhere = insertionOf("");
    // An insertion is inserted unless the record says otherwise. Saying failed keeps the final
    // text and the error message in a single write.
    nowhere.status = DictationStatus::failed;
    nowhere.errorMessage = "secure field, not pasted";
    s().recordInsertion("B", nowhere);
    EXPECT_EQ(row("B").status, DictationStatus::failed);
    EXPECT_EQ(row("B").errorMessage, "secure field, not pasted");

    InsertionRecord cancelled = insertionOf("x");
    // finish accepts cancelled but recordInsertion does not, although both report it as
    // notTerminal. The refusal comes before a write, so B stays failed.
    cancelled.status = DictationStatus::cancelled;
    expectStoreError(TranscriptStoreError::notTerminal(DictationStatus::cancelled),
                     [&] { s().recordInsertion("B", cancelled); });
    EXPECT_EQ(row("B").status, DictationStatus::failed);
}

TEST_F(TranscriptStoreWritersTest, BeginWithAnExistingIdFailsAndLeavesTheRowAlone) {
    DictationStart start = startOf("A", 10);
    start.appVersion = "first";
    s().begin(start);
    // The second start differs in one field, so the check at the end can tell a refused insert
    // from one that replaced the row.
    start.appVersion = "second";
    try {
        s().begin(start);
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.extendedResultCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    EXPECT_EQ(row("A").appVersion, "first");
}

TEST_F(TranscriptStoreWritersTest, AppendEditsStoresAllOrNone) {
    s().begin(startOf("A", 10));
    std::vector<EditOp> edits = {
        {"filler", EditOp::Kind::delete_, "uh", std::nullopt, -1, 0},
        {"blend", EditOp::Kind::replace, "a", "b", 0, 4},
    };
    s().appendEdits("A", edits);
    // An empty list is accepted for an existing dictation and neither adds edits nor removes the
    // earlier ones.
    s().appendEdits("A", {});
    EXPECT_EQ(s().editOps("A"), edits);

    // The second edit of this call is refused: the first is rolled back with it.
    s().pool().write([](DatabaseConnection& db) {
        db.executeScript("CREATE TRIGGER refuse BEFORE INSERT ON edit_op WHEN NEW.stage = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(s().appendEdits("A", {{"good", EditOp::Kind::insert, std::nullopt, "x", 1, 0},
                                       {"bad", EditOp::Kind::insert, std::nullopt, "y", 1, 1}}),
                 DatabaseError);
    EXPECT_EQ(s().editOps("A"), edits);
}

TEST_F(TranscriptStoreWritersTest, EditKindsReadBackWithUnknownTextsAsReplace) {
    s().begin(startOf("A", 10));
    // The rows are written as SQL because the writers take enums and could not produce 'swap' or
    // 'other'. The tables accept such texts, so a reader has to map them to something.
    s().pool().write([](DatabaseConnection& db) {
        db.executeScript(
            "INSERT INTO edit_op (dictation_id, stage, kind) VALUES ('A', 's', 'insert'), ('A', 's', 'delete'), "
            "('A', 's', 'replace'), ('A', 's', 'swap');"
            "INSERT INTO correction (dictation_id, kind, heard, corrected, accepted, created_at) VALUES "
            "('A', 'forget', 'a', 'b', 7, 1), ('A', 'other', 'a', 'b', 0, 2)");
    });
    std::vector<EditOp::Kind> kinds;
    for (const auto& edit : s().editOps("A")) kinds.push_back(edit.kind);
    EXPECT_EQ(kinds, (std::vector<EditOp::Kind>{EditOp::Kind::insert, EditOp::Kind::delete_, EditOp::Kind::replace,
                                                EditOp::Kind::replace}));
    auto offers = s().corrections("A");
    EXPECT_EQ(offers[0].kind, CorrectionKind::forget);
    // The stored 7 reads as accepted, since a number other than 0 counts as true, and the 0 of the
    // second offer reads as declined.
    EXPECT_EQ(offers[0].accepted, true);
    EXPECT_EQ(offers[1].kind, CorrectionKind::remember);
    EXPECT_EQ(offers[1].accepted, false);
}

TEST_F(TranscriptStoreWritersTest, TheColumnUpdaterAcceptsOnlyDictationColumns) {
    s().begin(startOf("A", 10));
    // SQL parameters can stand for values but not for column names, so a name has to match the
    // known list before it becomes part of a statement. The match is exact: "STATUS" is refused
    // although SQLite itself ignores case in names.
    for (const char* name : {"status = 'failed' --", "nope", "STATUS", "id = 'B', status", ""}) {
        // The valid pair comes first, so an updater that checked and wrote pair by pair would
        // already have stored "ok" when it met the bad name.
        expectStoreError(TranscriptStoreError::unknownColumn(name),
                         [&] { s().updateDictation("A", {{"final_text", "ok"}, {name, "x"}}); });
    }
    DictationRecord r = row("A");
    EXPECT_EQ(r.status, DictationStatus::started);
    EXPECT_EQ(r.finalText, std::nullopt);  // nothing ran, not even the valid pair

    // Values go in as arguments, whatever they hold.
    s().updateDictation("A", {{"final_text", "'); DROP TABLE dictation; --"}, {"words_final", 3}});
    EXPECT_EQ(row("A").finalText, "'); DROP TABLE dictation; --");
    EXPECT_EQ(row("A").wordsFinal, 3);
    // A row matched with unchanged values counts as changed.
    s().updateDictation("A", {{"words_final", 3}});
}

TEST_F(TranscriptStoreWritersTest, DeleteCascadesAndClearAudioEmptiesOnlyTheGivenRows) {
    // The three dictations share one start time, which is allowed: only the id has to be unique.
    for (const char* id : {"A", "B", "C"}) {
        s().begin(startOf(id, 10));
        CaptureRecord capture;
        capture.audioPath = std::string("/audio/") + id + ".wav";
        capture.audioExpiresAt = at(500);
        s().recordCapture(id, capture);
    }
    s().appendEdits("A", {{"filler", EditOp::Kind::delete_, "um", std::nullopt, -1, 0}});
    s().recordCorrectionOffer("A", CorrectionKind::remember, "a", "b", at(1));

    // An unknown id in the middle of the list must not stop the rows after it, so C is cleared as
    // well. The path and its expiry go together; an expiry without a path would refer to nothing.
    s().clearAudio({"B", "missing", "C"});
    EXPECT_EQ(row("A").audioPath, "/audio/A.wav");
    EXPECT_EQ(row("B").audioPath, std::nullopt);
    EXPECT_EQ(row("B").audioExpiresAt, std::nullopt);
    EXPECT_EQ(row("C").audioPath, std::nullopt);

    s().deleteDictation("A");
    EXPECT_EQ(s().dictation("A"), std::nullopt);
    // editOps and corrections return empty lists for a dictation that is gone; they do not throw.
    EXPECT_TRUE(s().editOps("A").empty());
    EXPECT_TRUE(s().corrections("A").empty());
    // AUTOINCREMENT keys are not reused after a delete.
    s().appendEdits("B", {{"filler", EditOp::Kind::delete_, "um", std::nullopt, -1, 0}});
    // A's edit had key 1 and went with its dictation, so the single row left is B's. Its key is 2;
    // reusing the freed key would give 1.
    auto ids = s().pool().read([](DatabaseConnection& db) { return *db.fetchValue<std::int64_t>("SELECT id FROM edit_op"); });
    EXPECT_EQ(ids, 2);
}

}  // namespace
}  // namespace quillbox
