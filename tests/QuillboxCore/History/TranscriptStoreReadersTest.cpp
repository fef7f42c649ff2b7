/*
 * Pins down which rows the readers of the transcript store return, in which order and within which
 * bounds. The tests add rows with chosen statuses, texts and start times, often patch a column
 * directly to reach states the normal calls do not produce, and compare the ids that come back.
 * The readers differ on purpose in how they treat secure rows, blank texts and failed dictations,
 * so a filter changed for one must not be carried over to the others. The last two tests read a
 * database file by its path through TranscriptHistory, without going through a store object.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "TranscriptStoreTestSupport.hpp"

namespace quillbox {
namespace {

using test::at;
using test::startOf;

class TranscriptStoreReadersTest : public ::testing::Test, public test::StoreFixture {
protected:
    static std::vector<std::string> ids(const std::vector<DictationRecord>& records) {
        std::vector<std::string> result;
        for (const auto& record : records) result.push_back(record.id);
        return result;
    }
    using Ids = std::vector<std::string>;
};

TEST_F(TranscriptStoreReadersTest, BlankAndSecureTextsAreLeftOutOfTheReadersThatShowOrReuseThem) {
    add("plain", 1, DictationStatus::inserted, "hello");
    add("empty", 2, DictationStatus::inserted, "");
    add("spaces", 3, DictationStatus::inserted, "   ");
    add("newline", 4, DictationStatus::inserted, "\n");
    add("secure", 5, DictationStatus::inserted, "secret", true);
    add("secure-null", 6, DictationStatus::inserted, "public");  // is_secure NULL: not secure
    add("no-text", 7, DictationStatus::started);

    // This reader asks for a final text to be present and nothing more: empty and secure texts are
    // listed, and just the row without one is missing.
    EXPECT_EQ(ids(store->recent(-1)), (Ids{"secure-null", "secure", "newline", "spaces", "empty", "plain"}));
    // Empty texts, texts of spaces and secure rows drop out here. The newline stays, as it would
    // with SQLite's trim(), which removes spaces alone by default.
    EXPECT_EQ(ids(store->recentTakes(-1)), (Ids{"secure-null", "newline", "plain"}));
    EXPECT_EQ(store->lastTranscript(), "public");
    store->finish("secure-null", DictationStatus::cancelled, std::nullopt);
    // A newer cancelled row with a text is passed over; a single line break counts as text.
    EXPECT_EQ(store->lastTranscript(), "\n");
    // Unlike lastTranscript(), this list does not look at the status, so the cancelled row keeps
    // its place.
    EXPECT_EQ(ids(store->recentTakes(-1)), (Ids{"secure-null", "newline", "plain"}));
}

TEST_F(TranscriptStoreReadersTest, LimitsFollowSQLite) {
    add("a", 1, DictationStatus::inserted, "one");
    add("b", 2, DictationStatus::inserted, "two");
    add("c", 3, DictationStatus::inserted, "three");
    EXPECT_TRUE(store->recent(0).empty());
    EXPECT_EQ(ids(store->recent(2)), (Ids{"c", "b"}));
    // A negative limit means no limit, as in SQL; 0 gives no rows.
    EXPECT_EQ(ids(store->recent(-1)), (Ids{"c", "b", "a"}));
    EXPECT_EQ(ids(store->recentTakes(1)), (Ids{"c"}));
}

TEST_F(TranscriptStoreReadersTest, NothingMatchingIsNoneOrEmptyNotAnError) {
    EXPECT_EQ(store->dictation("none"), std::nullopt);
    EXPECT_EQ(store->lastTranscript(), std::nullopt);
    EXPECT_EQ(store->latestTerminalStartedAt(), std::nullopt);
    EXPECT_TRUE(store->editOps("none").empty());
    EXPECT_TRUE(store->corrections("none").empty());
    EXPECT_TRUE(store->audioRetentionCandidateIDs().empty());
    EXPECT_TRUE(store->unfinished(at(0), at(1e9)).empty());
}

TEST_F(TranscriptStoreReadersTest, StatusGroupsOfTheRecoveryAndRetentionReaders) {
    add("started", 100, DictationStatus::started);
    add("recorded", 200, DictationStatus::recorded);
    add("transcribed", 300, DictationStatus::transcribed);
    add("inserted", 400, DictationStatus::inserted, "text");
    add("cancelled", 500, DictationStatus::cancelled);
    add("too-short", 600, DictationStatus::tooShort);
    add("empty", 700, DictationStatus::empty);
    add("failed", 800, DictationStatus::failed);
    add("secure-started", 150, DictationStatus::started, std::nullopt, true);

    // Failed rows are not candidates, although they count as terminal in the next check; the
    // recovery reader further down still returns their recordings.
    EXPECT_EQ(store->audioRetentionCandidateIDs(),
              (std::set<std::string>{"inserted", "cancelled", "too-short", "empty"}));
    EXPECT_EQ(store->latestTerminalStartedAt(), at(800));
    // The range includes its start and excludes its end: 100 is in, 300 is out. Secure rows are
    // included here.
    EXPECT_EQ(ids(store->unfinished(at(100), at(300))), (Ids{"recorded", "secure-started", "started"}));
    EXPECT_TRUE(store->unfinished(at(200), at(200)).empty());
    // Recovery's saved recordings: failed rows after `from`, unfinished ones
    // only before `before`, never secure rows.
    EXPECT_EQ(ids(store->savedRecordingCandidates(at(0), at(250))), (Ids{"failed", "recorded", "started"}));
    // The start bounds unfinished rows as well: the one started at 100 is gone now that the range
    // begins at 150.
    EXPECT_EQ(ids(store->savedRecordingCandidates(at(150), at(1000))), (Ids{"failed", "transcribed", "recorded"}));
}

TEST_F(TranscriptStoreReadersTest, SavedRecordingsAroundALaunch) {
    double now = 1'750'000'000;
    double launch = now - 60;
    add("failed-after-launch", now - 10, DictationStatus::failed);
    add("started-after-launch", now - 5, DictationStatus::started);
    add("started-before-launch", launch - 100, DictationStatus::started);
    // Passing the launch time as the end keeps a dictation of the running session out, since it
    // may still be in progress. The failed one is over, so its start after the launch does not
    // exclude it.
    EXPECT_EQ(ids(store->savedRecordingCandidates(at(now - 86400), at(launch))),
              (Ids{"failed-after-launch", "started-before-launch"}));
}

TEST_F(TranscriptStoreReadersTest, LatestTerminalStartNeedsItsIndex) {
    add("inserted", 400, DictationStatus::inserted, "text");
    store->pool().write([](DatabaseConnection& db) { db.execute("DROP INDEX dictation_started_at"); });
    // SQLite plans around a missing index unless a query insists on it, so an error here shows
    // that the reader refuses to fall back to a slow scan.
    EXPECT_THROW(store->latestTerminalStartedAt(), DatabaseError);
}

TEST_F(TranscriptStoreReadersTest, AStoredValueThatCannotBeDecodedNamesItsColumn) {
    add("A", 1, DictationStatus::inserted, "text");
    // SQLite stores text it cannot convert even in a numeric column, so the update succeeds and
    // the fault appears on reading.
    store->updateDictation("A", {{"audio_ms", "not a number"}});
    try {
        store->recent(-1);
        FAIL();
    } catch (const RowDecodingError& error) {
        EXPECT_EQ(error.column(), "audio_ms");
    }
    // audio_ms is set back to NULL first; otherwise it could still be the column that is reported,
    // in place of the unknown status.
    store->updateDictation("A", {{"audio_ms", nullptr}, {"status", "finished"}});
    try {
        store->dictation("A");
        FAIL();
    } catch (const RowDecodingError& error) {
        EXPECT_EQ(error.column(), "status");
    }
}

// ---- TranscriptHistory ----

TEST_F(TranscriptStoreReadersTest, TranscriptHistoryListsTheNewestRawTextsOldestFirst) {
    for (auto [id, startedAt] : {std::pair{"ten", 10.0}, {"twenty", 20.0}, {"thirty", 30.0}}) {
        store->begin(startOf(id, startedAt));
        TranscriptionRecord record{.transcription = Transcription{.text = id, .words = {},
                                                                  .processingSeconds = 0, .engineID = "e"},
                                   .rawText = id,
                                   .asrDoneMs = std::nullopt,
                                   .speechOnsetMs = std::nullopt,
                                   .language = std::nullopt,
                                   .boostTerms = std::nullopt};
        store->recordTranscription(id, record);
    }
    store->recordInsertion("thirty", test::insertionOf("Thirty."));
    store->updateDictation("twenty", {{"is_secure", true}});  // listed all the same
    add("no-raw", 40, DictationStatus::started);
    add("empty-raw", 50, DictationStatus::started);
    store->updateDictation("empty-raw", {{"raw_text", ""}});
    add("blank-raw", 5, DictationStatus::started);
    store->updateDictation("blank-raw", {{"raw_text", "  "}});

    auto path = this->path();
    // The limit picks the newest rows and the result is then turned oldest first. The rows at 40
    // and 50 are newer but have no raw text, and they must not use up the limit, or fewer than two
    // entries would come back.
    auto entries = TranscriptHistory::entries(path, 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (HistoryEntry{"twenty", at(20), "twenty", std::nullopt, std::nullopt}));
    EXPECT_EQ(entries[1], (HistoryEntry{"thirty", at(30), "thirty", std::nullopt, "Thirty."}));

    std::vector<std::string> all;
    for (const auto& entry : TranscriptHistory::entries(path)) all.push_back(entry.id);
    // A raw text of spaces is kept, in contrast to the empty one; this reader does not trim.
    EXPECT_EQ(all, (Ids{"blank-raw", "ten", "twenty", "thirty"}));
    all.clear();
    // No limit but a start time, which is inclusive: the entry at exactly 20 is returned.
    for (const auto& entry : TranscriptHistory::entries(path, std::nullopt, at(20))) all.push_back(entry.id);
    EXPECT_EQ(all, (Ids{"twenty", "thirty"}));
}

TEST(TranscriptHistoryFiles, AMissingFileOrOneWithoutTheTableFailsAndNothingIsCreated) {
    test::TempDir dir;
    EXPECT_THROW(TranscriptHistory::entries(dir / "missing.sqlite"), DatabaseError);
    // SQLite's plain open call creates a missing file, so a reader has to open without that to
    // leave nothing behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
    {
        // The enclosing block closes this connection before the file is read below. The file is a
        // valid database, so the failure comes from the missing table and not from opening it.
        DatabaseConnection db(dir / "other.sqlite", DatabaseConnection::Options{});
        db.executeScript("CREATE TABLE other (x)");
    }
    try {
        TranscriptHistory::entries(dir / "other.sqlite");
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_NE(error.message().find("no such table: dictation"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillbox
