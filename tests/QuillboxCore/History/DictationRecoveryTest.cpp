/*
 * Tests how takes cut off by a crash are found again, offered to the user and listed. A test
 * writes rows and audio files as an interrupted run would leave them, then scans as a launch that
 * began 5 s before a fixed now. The scan closes open rows as failed, picks at most one take to
 * offer, and counts the older and the lost ones. It also finishes or removes the archive's
 * temporary files and gives rows back to audio that has none. Later launches are played by
 * scanning the same store with later times, so the order of scans within a test matters.
 */
#include <gtest/gtest.h>

#include "ArchiveTestSupport.hpp"
#include "QuillboxCore/History/DictationRecovery.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;

namespace {

// The folder comes first because the store and the archive are built from it, and the times are
// derived from one another in the order they are declared.
class DictationRecoveryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    TranscriptStore store{dir / "quillbox.sqlite"};
    AudioArchive archive{dir.path()};
    double nowSeconds = 1'750'000'000;
    Instant now = instantFromSecondsSince1970(nowSeconds);
    // The gap of 5 s leaves room for rows that began in this run: a start at now - 1 is after the
    // launch and one at now - 60 is before it.
    double launchSeconds = nowSeconds - 5;
    Instant launchedAt = instantFromSecondsSince1970(launchSeconds);

    // A file of the archive's layout holding `seconds` of audio.
    static void audio(const fs::path& path, double seconds) {
        // A second takes 32,000 bytes, 16,000 samples of two bytes. So 0.25 s adds 8,000 bytes to
        // the header, and 0 s leaves a file of only the header, which counts as no audio.
        test::sparseTake(path, AudioArchive::headerSize + static_cast<std::uintmax_t>(seconds * 32000));
    }

    // A take of `seconds` whose samples differ from one another.
    static std::vector<float> take(double seconds) {
        std::vector<float> samples(static_cast<std::size_t>(seconds * AudioArchive::sampleRate));
        // A ramp from -1.0 to 0.99 that starts over after 200 samples. A sample depends only on
        // its index, so a shorter take equals the beginning of a longer one.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
        return samples;
    }

    // Leaves the archive's temporary file "<target>.tmp-<n>" as a kill
    // between the atomic write's fsync and its rename leaves it: the whole
    // file, synced and never renamed. `keptBytes` cuts it short as a kill in
    // the middle of the write does. Last modified a minute before the launch
    // unless `modified` says otherwise.
    fs::path unfinishedWrite(const fs::path& target, std::string_view contents,
                             std::optional<std::size_t> keptBytes = std::nullopt,
                             std::optional<double> modified = std::nullopt) {
        // The archive may not have written anything yet, so its folder may not exist.
        fs::create_directories(target.parent_path());
        fs::path temporary = target.string() + ".tmp-8237461523987412";
        AppendHandle handle(temporary);
        // With no count given the whole content is kept; a count beyond its length is cut back to
        // it by substr.
        handle.append(contents.substr(0, keptBytes.value_or(contents.size())));
        handle.sync();
        // The date is set after the write, which would otherwise move it to the real time of the
        // test run. The scan compares it with the launch to tell a leftover from a write still
        // going on.
        test::setModified(temporary, instantFromSecondsSince1970(modified.value_or(launchSeconds - 60)));
        return temporary;
    }

    // The final file of a take as the archive writes it.
    static std::string finalFile(std::span<const float> samples) {
        auto dataSize = static_cast<std::uint32_t>(2 * samples.size());
        // The first size in a WAV header leaves out the 8 bytes up to and including itself, hence
        // 36 and not 44 on top of the data. One second gives 32,000 bytes of data and 32,036 for
        // that field.
        std::string bytes = AudioArchive::header(36 + dataSize, dataSize);
        for (float sample : samples) {
            // Taken as unsigned so that the mask and the shift give plain bytes, the low one
            // first. A stored -2 becomes 0xFFFE and is written as FE FF.
            auto stored = static_cast<std::uint16_t>(AudioArchive::storedSample(sample));
            bytes.push_back(static_cast<char>(stored & 0xFF));
            bytes.push_back(static_cast<char>(stored >> 8));
        }
        return bytes;
    }

    // What reading the file gives back: rounding to 16 bits loses precision, so the original
    // floats would not compare equal, while these can be compared exactly.
    static std::vector<float> asStored(std::span<const float> samples) {
        std::vector<float> stored;
        for (float sample : samples) stored.push_back(static_cast<float>(AudioArchive::storedSample(sample)) / 32767.0f);
        return stored;
    }

    // A scan by the current launch. Calling it twice means the same launch scans again, not that a
    // new one has started.
    RecoveryScan scan() { return DictationRecovery::scan(store, archive, now, launchedAt, DictationRecovery::window); }
    // The scan of a later launch, started 5 s before `seconds`.
    RecoveryScan scanAt(double seconds) {
        return DictationRecovery::scan(store, archive, instantFromSecondsSince1970(seconds),
                                       instantFromSecondsSince1970(seconds - 5), DictationRecovery::window);
    }

    // The failed assertion for a missing row leaves only this helper, and the calling test goes
    // on.
    void expectInterrupted(const std::string& id) {
        auto row = store.dictation(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, DictationStatus::failed) << id;
        EXPECT_EQ(row->errorMessage, "interrupted") << id;
    }

    // Builds the whole record, so that a comparison also covers the start, the chosen file and the
    // flags, not just the id.
    RecoverableDictation expected(const std::string& id, double started, const fs::path& file, double seconds,
                                  bool partial, bool completed = false) {
        return RecoverableDictation{id, instantFromSecondsSince1970(started), file, seconds, partial, completed};
    }
};

}  // namespace

TEST_F(DictationRecoveryTest, OffersTheNewestInterruptedTakeAndClosesEveryRow) {
    test::addDictation(store, "older", nowSeconds - 600, DictationStatus::recorded);
    audio(archive.url("older"), 2);
    test::addDictation(store, "newer", nowSeconds - 60, DictationStatus::started);
    audio(archive.partialURL("newer"), 1);
    // Finished, but begun before both interrupted takes, so it doesn't hold back the offer.
    test::addDictation(store, "finished-before", nowSeconds - 900, DictationStatus::inserted);

    RecoveryScan result = scan();
    EXPECT_EQ(result.newest, expected("newer", nowSeconds - 60, archive.partialURL("newer"), 1.0, true));
    // The offered take isn't counted here; only "older" is.
    EXPECT_EQ(result.olderCount, 1);
    EXPECT_EQ(result.lostCount, 0);
    expectInterrupted("older");
    expectInterrupted("newer");
    EXPECT_EQ(store.dictation("finished-before")->status, DictationStatus::inserted);

    // Every row it looked at is closed: a second scan of the same launch finds nothing.
    EXPECT_EQ(scan(), RecoveryScan{});
}

// A row counts if it started no earlier than now less the window and strictly before the launch.
// Rows outside these bounds keep their status, which shows that the scan leaves them alone.
TEST_F(DictationRecoveryTest, WindowIncludesItsStartAndExcludesTheCurrentLaunch) {
    test::addDictation(store, "at-window-start", nowSeconds - DictationRecovery::window, DictationStatus::started);
    test::addDictation(store, "before-window", nowSeconds - DictationRecovery::window - 1, DictationStatus::started);
    // Started at the very instant of the launch, so it belongs to this run and may still be in
    // progress.
    test::addDictation(store, "at-launch", launchSeconds, DictationStatus::transcribed);
    for (const char* id : {"at-window-start", "before-window", "at-launch"}) audio(archive.url(id), 1);

    RecoveryScan result = scan();
    ASSERT_TRUE(result.newest);
    EXPECT_EQ(result.newest->id, "at-window-start");
    EXPECT_EQ(result.olderCount, 0);
    expectInterrupted("at-window-start");
    EXPECT_EQ(store.dictation("before-window")->status, DictationStatus::started);
    EXPECT_EQ(store.dictation("at-launch")->status, DictationStatus::transcribed);
}

// The launch that offered a take ends before the user answers: every later
// launch offers it again, after a take that finished since too, until the
// answer settles it. Its row names the partial file from the first scan on.
TEST_F(DictationRecoveryTest, AnOfferLeftUnansweredIsOfferedByEveryLaunchUntilItIsAnswered) {
    test::addDictation(store, "killed", nowSeconds - 60, DictationStatus::started);
    audio(archive.partialURL("killed"), 1);
    const RecoverableDictation offer = expected("killed", nowSeconds - 60, archive.partialURL("killed"), 1.0, true);
    ASSERT_EQ(scan().newest, offer);
    expectInterrupted("killed");
    EXPECT_EQ(store.dictation("killed")->audioPath, "audio/killed.partial.wav");
    EXPECT_EQ(scan(), RecoveryScan{}) << "the same launch offers it once";

    // Finished after the offer was first made. It would hold back a take not yet offered, but an
    // offer already kept has to outlast it.
    test::addDictation(store, "finished-since", nowSeconds + 10, DictationStatus::inserted);
    for (double later : {100.0, 200.0, 300.0}) {
        SCOPED_TRACE(later);
        // The repeated offer is the only thing reported: the take is not also counted as an older
        // or a lost one.
        EXPECT_EQ(scanAt(nowSeconds + later), (RecoveryScan{offer, 0, 0}));
        expectInterrupted("killed");
    }

    // An answer ends the offer and nothing else; the row goes on naming its audio.
    store.settleRecoveryOffer("killed");
    EXPECT_EQ(scanAt(nowSeconds + 400), RecoveryScan{});
    EXPECT_EQ(store.dictation("killed")->audioPath, "audio/killed.partial.wav");
}

// A take offered and never answered is offered while it started within the
// window; a newer interrupted take takes its place, and it is then one of
// the older ones that Saved Recordings keeps.
TEST_F(DictationRecoveryTest, AnUnansweredOfferEndsWithTheWindowOrANewerInterruptedTake) {
    test::addDictation(store, "first", nowSeconds - 60, DictationStatus::started);
    audio(archive.partialURL("first"), 1);
    ASSERT_TRUE(scan().newest);
    // The latest moment at which the take still lies in the window: its start is then exactly now
    // less the window, and that bound is included. One second later the offer is over.
    const double lastDay = nowSeconds - 60 + DictationRecovery::window;
    EXPECT_EQ(scanAt(lastDay).newest->id, "first");
    EXPECT_EQ(scanAt(lastDay + 1), RecoveryScan{});
    EXPECT_EQ(scanAt(lastDay + 2), RecoveryScan{}) << "no later launch brings it back";

    // Starts after the first offer has run out, so that "first" can't be counted among the older
    // takes below.
    test::addDictation(store, "unanswered", lastDay + 10, DictationStatus::started);
    audio(archive.partialURL("unanswered"), 1);
    ASSERT_EQ(scanAt(lastDay + 20).newest->id, "unanswered");
    test::addDictation(store, "newer", lastDay + 30, DictationStatus::recorded);
    audio(archive.url("newer"), 2);
    // The newer take wins and the unanswered one is counted as older, once. The launch at 50 s
    // repeats the new offer with a count of 0, so the replaced offer is no longer pending.
    const RecoveryScan replaced = scanAt(lastDay + 40);
    ASSERT_TRUE(replaced.newest);
    EXPECT_EQ(replaced.newest->id, "newer");
    EXPECT_EQ(replaced.olderCount, 1);
    EXPECT_EQ(scanAt(lastDay + 50), (RecoveryScan{replaced.newest, 0, 0}));
    std::vector<std::string> saved;
    for (const auto& take : DictationRecovery::saved(store, archive, now, instantFromSecondsSince1970(lastDay + 45))) {
        saved.push_back(take.id);
    }
    // The list of saved takes has no window: "first" is still in it although it can't be offered
    // any more.
    EXPECT_EQ(saved, (std::vector<std::string>{"newer", "unanswered", "first"}));
}

// A file longer than the longest take counts only as long as a recovery reads.
TEST_F(DictationRecoveryTest, AFileLongerThanTheLongestTakeCountsOnlyThatLong) {
    test::addDictation(store, "runaway", nowSeconds - 60, DictationStatus::started);
    // At 32,000 bytes a second this size would be about 9,375 s, far beyond the 1,200 s that
    // count.
    test::sparseTake(archive.partialURL("runaway"), 300'000'000);
    test::addDictation(store, "at-the-limit", nowSeconds - 120, DictationStatus::recorded);
    // Exactly the longest take, to show that the limit itself isn't shortened.
    audio(archive.url("at-the-limit"), AudioArchive::longestTake);
    test::addDictation(store, "kept", nowSeconds - 180, DictationStatus::inserted,
                       archive.partialURL("runaway").string());

    RecoveryScan result = scan();
    EXPECT_EQ(result.newest, expected("runaway", nowSeconds - 60, archive.partialURL("runaway"), 1200.0, true));
    // The list is ordered newest first, so index 1 is "at-the-limit".
    EXPECT_EQ(DictationRecovery::saved(store, archive, now, launchedAt).at(1).seconds, 1200.0);
    EXPECT_EQ(DictationRecovery::completed({*store.dictation("kept")}, archive, now).at(0).seconds, 1200.0);
}

// A dictation that finished after the interrupted one holds back the offer. The take is still
// closed and counted as older, so it is neither lost nor forgotten.
TEST_F(DictationRecoveryTest, ALaterFinishedDictationSuppressesTheOffer) {
    test::addDictation(store, "interrupted", nowSeconds - 600, DictationStatus::recorded);
    audio(archive.url("interrupted"), 1);
    test::addDictation(store, "finished-later", nowSeconds - 300, DictationStatus::cancelled);
    RecoveryScan result = scan();
    EXPECT_EQ(result.newest, std::nullopt);
    EXPECT_EQ(result.olderCount, 1);
    EXPECT_EQ(result.lostCount, 0);
    expectInterrupted("interrupted");
}

TEST_F(DictationRecoveryTest, AFinishedDictationAtTheSameMomentDoesNotSuppressTheOffer) {
    test::addDictation(store, "interrupted", nowSeconds - 600, DictationStatus::recorded);
    audio(archive.url("interrupted"), 1);
    // The same start is not later, so the offer stands. Having no audio and a status that is
    // already closed, this row can't be an offer itself.
    test::addDictation(store, "same-moment", nowSeconds - 600, DictationStatus::failed);
    RecoveryScan result = scan();
    ASSERT_TRUE(result.newest);
    EXPECT_EQ(result.newest->id, "interrupted");
    EXPECT_EQ(result.olderCount, 0);
}

// The candidates for one take have different lengths, so the seconds in the result tell which file
// was chosen.
TEST_F(DictationRecoveryTest, FindsAudioByRowThenFinalThenPartialFile) {
    // The row names a file that is gone, but the final file exists.
    test::addDictation(store, "moved", nowSeconds - 100, DictationStatus::recorded, (dir / "gone.wav").string());
    audio(archive.url("moved"), 0.5);
    // Longer than the final file, and still passed over: the order of the places decides here, not
    // the length.
    audio(archive.partialURL("moved"), 3);
    // The row's own file wins over the archive's.
    fs::path elsewhere = dir / "elsewhere.wav";
    audio(elsewhere, 2);
    test::addDictation(store, "named", nowSeconds - 200, DictationStatus::transcribed, elsewhere.string());
    audio(archive.url("named"), 1);
    // A final file of only the header is passed over for the partial file.
    test::addDictation(store, "header-only-final", nowSeconds - 300, DictationStatus::started);
    // The file exists but holds no audio, so existence alone must not end the search.
    audio(archive.url("header-only-final"), 0);
    audio(archive.partialURL("header-only-final"), 0.25);
    // A partial file of only the header: lost, and still closed.
    test::addDictation(store, "lost", nowSeconds - 400, DictationStatus::started);
    audio(archive.partialURL("lost"), 0);

    RecoveryScan result = scan();
    EXPECT_EQ(result.newest, expected("moved", nowSeconds - 100, archive.url("moved"), 0.5, false));
    // "named" and "header-only-final" are the older ones. "lost" has no audio to offer and is
    // counted separately.
    EXPECT_EQ(result.olderCount, 2);
    EXPECT_EQ(result.lostCount, 1);
    expectInterrupted("lost");

    // The scan has closed the rows by now, so they are listed as failed takes, newest first.
    // "lost" is left out because there is nothing to play.
    auto saved = DictationRecovery::saved(store, archive, now, launchedAt);
    EXPECT_EQ(saved, (std::vector<RecoverableDictation>{
                         expected("moved", nowSeconds - 100, archive.url("moved"), 0.5, false),
                         expected("named", nowSeconds - 200, elsewhere, 2, false),
                         expected("header-only-final", nowSeconds - 300, archive.partialURL("header-only-final"),
                                  0.25, true),
                     }));
}

// A failed take is listed whenever it began, but an unfinished one only if it began before the
// launch, since a later one may still be recording. Secure takes are left out even though they
// failed and have audio.
TEST_F(DictationRecoveryTest, SavedListsFailedAndEarlierUnfinishedTakesThatAreNotSecure) {
    test::addDictation(store, "failed-long-ago", 1'000'000, DictationStatus::failed);
    test::addDictation(store, "started-before-launch", nowSeconds - 50'000'000, DictationStatus::started);
    test::addDictation(store, "failed-after-launch", nowSeconds - 1, DictationStatus::failed);
    test::addDictation(store, "started-after-launch", nowSeconds - 2, DictationStatus::started);
    test::addDictation(store, "secure", nowSeconds - 100, DictationStatus::failed, std::nullopt, std::nullopt, true);
    test::addDictation(store, "inserted", nowSeconds - 100, DictationStatus::inserted);
    // Gets no file in the loop below, so the missing audio is its only reason to be left out.
    test::addDictation(store, "failed-no-audio", nowSeconds - 100, DictationStatus::failed);
    for (const char* id : {"failed-long-ago", "started-before-launch", "failed-after-launch", "started-after-launch",
                           "secure", "inserted"}) {
        audio(archive.url(id), 1);
    }
    std::vector<std::string> ids;
    for (const auto& take : DictationRecovery::saved(store, archive, now, launchedAt)) {
        EXPECT_FALSE(take.isCompleted);
        ids.push_back(take.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"failed-after-launch", "started-before-launch", "failed-long-ago"}));
}

TEST_F(DictationRecoveryTest, CompletedKeepsRowsWhoseOwnAudioIsKeptAndUnexpired) {
    // Three rows name this one file, so nothing but their expiry can set them apart.
    fs::path kept = dir / "kept.wav";
    audio(kept, 1);
    // The archive holds audio under this id, but the row names none. Completed takes are looked up
    // by the row's own path alone, unlike interrupted ones.
    audio(archive.url("no-path"), 1);
    fs::path headerOnly = dir / "header.wav";
    audio(headerOnly, 0);
    test::addDictation(store, "no-expiry", nowSeconds - 10, DictationStatus::inserted, kept.string());
    // Expiring at exactly now counts as expired; the next row, a millisecond later, is still kept.
    test::addDictation(store, "expires-now", nowSeconds - 20, DictationStatus::inserted, kept.string(), nowSeconds);
    test::addDictation(store, "expires-later", nowSeconds - 30, DictationStatus::inserted, kept.string(),
                       nowSeconds + 0.001);
    test::addDictation(store, "no-path", nowSeconds - 40, DictationStatus::inserted);
    test::addDictation(store, "missing-file", nowSeconds - 50, DictationStatus::inserted, (dir / "none.wav").string());
    test::addDictation(store, "header-only", nowSeconds - 60, DictationStatus::inserted, headerOnly.string());

    std::vector<DictationRecord> rows;
    for (const char* id : {"no-expiry", "expires-now", "expires-later", "no-path", "missing-file", "header-only"}) {
        rows.push_back(*store.dictation(id));
    }
    EXPECT_EQ(DictationRecovery::completed(rows, archive, now),
              (std::vector<RecoverableDictation>{expected("no-expiry", nowSeconds - 10, kept, 1, false, true),
                                                 expected("expires-later", nowSeconds - 30, kept, 1, false, true)}));
}

TEST_F(DictationRecoveryTest, AStoreFailureEndsTheScan) {
    // The table and its rows stay, and losing the index is enough for the scan to throw. An empty
    // result would wrongly say that nothing was interrupted.
    test::runSqlOutsideTheStore(dir / "quillbox.sqlite", "DROP INDEX dictation_started_at");
    EXPECT_ANY_THROW(scan());
}

// A history that another version touched holds table recovery_offer in
// another shape, or none: the next opening makes it anew (keeping the offers
// of takes still in the history), once, and the interrupted take is offered
// and stays offered.
TEST_F(DictationRecoveryTest, ARecoveryOfferTableOfAnotherShapeOrNoneIsMadeAnew) {
    struct Case {
        const char* name;
        const char* sql;
        const char* kept;
        std::int64_t older;  // the kept offer, still awaiting its answer
    };
    // Only the first change copies the old rows, so only there is an offer left to keep. The other
    // two leave an empty table or none, and the earlier offer is gone.
    for (const Case& change : {
             Case{"an extra NOT NULL column",
                  "CREATE TABLE other (dictation_id TEXT PRIMARY KEY NOT NULL, launched_at REAL NOT NULL, "
                  "offered_by TEXT NOT NULL); INSERT INTO other SELECT *, 'a newer version' FROM recovery_offer; "
                  "DROP TABLE recovery_offer; ALTER TABLE other RENAME TO recovery_offer;",
                  "made anew, 1 offer(s) kept", 1},
             Case{"no foreign key",
                  "DROP TABLE recovery_offer; "
                  "CREATE TABLE recovery_offer (dictation_id TEXT PRIMARY KEY NOT NULL, launched_at REAL NOT NULL);",
                  "made anew, 0 offer(s) kept", 0},
             Case{"none", "DROP TABLE recovery_offer", "made anew, 0 offer(s) kept", 0},
         }) {
        SCOPED_TRACE(change.name);
        test::TempDir folder;
        const fs::path file = folder / "quillbox.sqlite";
        AudioArchive here(folder.path());
        {
            TranscriptStore before(file);
            test::addDictation(before, "offered", nowSeconds - 600, DictationStatus::started);
            audio(here.partialURL("offered"), 1);
            // This scan puts "offered" into the table and closes its row. Without the entry in the
            // table, no later scan would offer it again.
            ASSERT_EQ(DictationRecovery::scan(before, here, now, launchedAt, DictationRecovery::window).newest->id,
                      "offered");
            test::addDictation(before, "killed", nowSeconds - 60, DictationStatus::started);
            audio(here.partialURL("killed"), 2);
            // Closed first, because the SQL below changes the schema from outside and the next
            // opening has to meet it afresh.
            before.close();
        }
        test::runSqlOutsideTheStore(file, change.sql);

        // Has to exist before the store is opened, since the messages are logged while it opens.
        LogCapture log;
        TranscriptStore reopened(file);
        EXPECT_TRUE(log.contains("history", "the recovery offers' table was missing or of another shape"));
        EXPECT_TRUE(log.contains("history", change.kept));
        const auto later = [&](double seconds) {
            return DictationRecovery::scan(reopened, here, instantFromSecondsSince1970(seconds),
                                           instantFromSecondsSince1970(seconds - 5), DictationRecovery::window);
        };
        const RecoveryScan result = later(nowSeconds + 100);
        ASSERT_TRUE(result.newest);
        EXPECT_EQ(result.newest->id, "killed");
        // With the offer kept, "offered" still awaits its answer and counts as an older take next
        // to "killed". Without it, its closed row is not counted.
        EXPECT_EQ(result.olderCount, change.older);
        EXPECT_EQ(reopened.dictation("killed")->status, DictationStatus::failed);
        EXPECT_EQ(later(nowSeconds + 200).newest, result.newest) << "offered again until answered";

        log.clear();
        // The table has its proper shape by now, so another opening must not remake it or log
        // anything about it.
        TranscriptStore third(file);
        EXPECT_FALSE(log.contains("history", "recovery offers"));
    }
}

// Audio whose row the history lost is given a row again: once per take (its
// final file is its audio), only in the program's own names, only when it
// holds audio and was last written within the window and before the launch.
TEST_F(DictationRecoveryTest, AudioWithoutARowIsGivenOneAgainWithinTheWindow) {
    // Names of this form are the ones the program gives its takes; "not-a-uuid" has audio of the
    // right age and is refused for its name alone.
    const std::string both = "0B6A3C2D-1E4F-4A5B-8C7D-9E0F1A2B3C4D";
    const std::string header = "1C7B4D3E-2F50-4B6C-9D8E-0F1A2B3C4D5E";
    const std::string later = "2D8C5E4F-3061-4C7D-AE9F-1A2B3C4D5E6F";
    const std::string old = "3E9D6F50-4172-4D8E-BFA0-2B3C4D5E6F70";
    const std::string kept = "4FAE7061-5283-4E9F-80B1-3C4D5E6F7081";
    // A final and a partial file of the same take: one row is made, and it names the final file.
    audio(archive.url(both), 2);
    audio(archive.partialURL(both), 1);
    audio(archive.partialURL(header), 0);
    audio(archive.url(later), 1);
    audio(archive.url(old), 1);
    audio(archive.url("not-a-uuid"), 1);
    audio(archive.url(kept), 1);
    test::addDictation(store, kept, nowSeconds - 500, DictationStatus::inserted, "audio/" + kept + ".wav");
    // New files carry the real time of the test run, which has nothing to do with the fixture's
    // clock, so they are dated to 100 s before the launch.
    for (const std::string& id : {both, header, kept, std::string("not-a-uuid")}) {
        for (const fs::path& file : {archive.url(id), archive.partialURL(id)}) {
            if (fs::exists(file)) test::setModified(file, instantFromSecondsSince1970(launchSeconds - 100));
        }
    }
    // Last written at the instant of the launch, which is too late: this run could be the one
    // writing it.
    test::setModified(archive.url(later), launchedAt);
    test::setModified(archive.url(old), instantFromSecondsSince1970(nowSeconds - DictationRecovery::window - 1));

    const RecoveryScan result = scan();
    EXPECT_EQ(result.restoredCount, 1);
    // The lost start is worked out from the file: last written at launch - 100, less 2 s of audio,
    // gives launch - 102.
    EXPECT_EQ(result.newest, expected(both, launchSeconds - 102, archive.url(both), 2.0, false));
    expectInterrupted(both);
    for (const std::string& id : {header, later, old, std::string("not-a-uuid")}) EXPECT_FALSE(store.dictation(id)) << id;
    // Its file is already named by a row, so it isn't an orphan and the finished status stays.
    EXPECT_EQ(store.dictation(kept)->status, DictationStatus::inserted);
}

// The rows are closed in the write that keeps the offer: a store that
// refuses the offer leaves them open, and a later scan offers the take.
TEST_F(DictationRecoveryTest, AnOfferThatCannotBeKeptLeavesTheRowsOpen) {
    test::addDictation(store, "killed", nowSeconds - 60, DictationStatus::started);
    audio(archive.partialURL("killed"), 1);
    // The trigger makes the insert of the offer fail inside the database, while the rows
    // themselves could still be updated.
    test::runSqlOutsideTheStore(dir / "quillbox.sqlite",
                                "CREATE TRIGGER refuse BEFORE INSERT ON recovery_offer "
                                "BEGIN SELECT RAISE(ABORT, 'offer refused'); END");
    EXPECT_ANY_THROW(scan());
    // Neither the status nor the path has changed. Closed rows without an offer would be passed
    // over by later scans, and the take would never be offered.
    EXPECT_EQ(store.dictation("killed")->status, DictationStatus::started);
    EXPECT_EQ(store.dictation("killed")->audioPath, std::nullopt);

    test::runSqlOutsideTheStore(dir / "quillbox.sqlite", "DROP TRIGGER refuse");
    // The same launch may offer the take now, because the failed scan left no record of an offer.
    EXPECT_EQ(scan().newest, expected("killed", nowSeconds - 60, archive.partialURL("killed"), 1.0, true));
    expectInterrupted("killed");
}

TEST_F(DictationRecoveryTest, AFinalFileKilledBeforeItsRenameBecomesTheRowsAudio) {
    const std::vector<float> samples = take(2);
    // Killed after writing the take, before the rename and the partial file's removal.
    test::addDictation(store, "killed", nowSeconds - 60, DictationStatus::recorded);
    // Shorter than the unfinished final file, so the 2 s in the result prove that the temporary
    // file was used.
    audio(archive.partialURL("killed"), 1);
    fs::path killed = unfinishedWrite(archive.url("killed"), finalFile(samples));
    // Closed by the scan of an earlier launch, which left its file where it was.
    test::addDictation(store, "closed-earlier", nowSeconds - 200'000, DictationStatus::failed);
    fs::path closedEarlier = unfinishedWrite(archive.url("closed-earlier"), finalFile(take(0.5)));

    RecoveryScan result = scan();
    EXPECT_EQ(result.newest, expected("killed", nowSeconds - 60, archive.url("killed"), 2.0, false));
    EXPECT_EQ(result.lostCount, 0);
    expectInterrupted("killed");
    // Compares the samples as well as the length, so a file with a proper header and wrong content
    // would fail.
    EXPECT_EQ(AudioArchive::read(archive.url("killed")), asStored(samples));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(archive.partialURL("killed")));  // as the finished write removes it

    EXPECT_FALSE(fs::exists(closedEarlier));
    EXPECT_EQ(DictationRecovery::saved(store, archive, now, launchedAt),
              (std::vector<RecoverableDictation>{
                  expected("killed", nowSeconds - 60, archive.url("killed"), 2.0, false),
                  expected("closed-earlier", nowSeconds - 200'000, archive.url("closed-earlier"), 0.5, false)}));
}

TEST_F(DictationRecoveryTest, AFinalFileCutShortIsKeptOnlyWhenNoOtherFileHoldsMoreAudio) {
    const std::string whole = finalFile(take(2));
    // The kept part holds 16,000 samples while its header still announces the 2 s of the whole
    // file. The length must come from what is there.
    const std::size_t oneSecond = AudioArchive::headerSize + 32000;
    test::addDictation(store, "cut-alone", nowSeconds - 60, DictationStatus::recorded);
    fs::path cutAlone = unfinishedWrite(archive.url("cut-alone"), whole, oneSecond);
    test::addDictation(store, "cut-beside-longer-partial", nowSeconds - 120, DictationStatus::recorded);
    // 1.5 s against the 1 s that was cut short, so the partial file stays the take's audio and the
    // temporary one is dropped.
    audio(archive.partialURL("cut-beside-longer-partial"), 1.5);
    fs::path cutBeside = unfinishedWrite(archive.url("cut-beside-longer-partial"), whole, oneSecond);
    test::addDictation(store, "header-only", nowSeconds - 180, DictationStatus::recorded);
    fs::path headerOnly = unfinishedWrite(archive.url("header-only"), whole, AudioArchive::headerSize);

    RecoveryScan result = scan();
    EXPECT_EQ(result.newest, expected("cut-alone", nowSeconds - 60, archive.url("cut-alone"), 1.0, false));
    // The older take is the one with the longer partial file; the lost one is "header-only", whose
    // leftover has no samples.
    EXPECT_EQ(result.olderCount, 1);
    EXPECT_EQ(result.lostCount, 1);
    // The first second of a 2 s take is the same as a 1 s take, so this shows that the cut file
    // kept its beginning.
    EXPECT_EQ(AudioArchive::read(archive.url("cut-alone")), asStored(take(1)));
    EXPECT_FALSE(fs::exists(archive.url("cut-beside-longer-partial")));
    EXPECT_TRUE(fs::exists(archive.partialURL("cut-beside-longer-partial")));
    EXPECT_FALSE(fs::exists(archive.url("header-only")));
    // The leftovers go whether they were used or not, so the next scan doesn't meet them again.
    for (const fs::path& leftover : {cutAlone, cutBeside, headerOnly}) EXPECT_FALSE(fs::exists(leftover)) << leftover;
}

TEST_F(DictationRecoveryTest, LeftoversWithoutARowAreRemovedAndWritesOfThisRunAreLeftAlone) {
    const std::string whole = finalFile(take(1));
    const std::string partialHeader = AudioArchive::header(0xFFFFFFFFu, 0xFFFFFFFFu);
    test::addDictation(store, "interrupted", nowSeconds - 60, DictationStatus::started);
    // Begun 4 s after the launch, so its row belongs to this run. Its temporary file stays
    // although it is dated before the launch.
    test::addDictation(store, "this-run", nowSeconds - 1, DictationStatus::recorded);
    test::addDictation(store, "deleted", nowSeconds - 90, DictationStatus::recorded);
    // The row is gone but the file is not, as when a take is deleted while its write was cut off.
    store.deleteDictation("deleted");
    struct Case {
        fs::path file;
        bool kept;
    } cases[] = {
        {unfinishedWrite(archive.url("deleted"), whole), false},
        {unfinishedWrite(archive.url("never-had-a-row"), whole), false},
        {unfinishedWrite(archive.partialURL("never-had-a-row"), partialHeader), false},
        // A partial file's header holds no audio, whether or not its row exists.
        {unfinishedWrite(archive.partialURL("interrupted"), partialHeader), false},
        // Written since the launch, or for a row of this run: writes that may still be going on.
        {unfinishedWrite(archive.url("written-since-launch"), whole, std::nullopt, launchSeconds + 1), true},
        {unfinishedWrite(archive.url("this-run"), whole), true},
    };
    // Names that no archive write leaves, modified before the launch too.
    const std::vector<fs::path> strays{archive.directory / "stray.wav.tmp-12a", archive.directory / "stray.wav.tmp-",
                                       archive.directory / "stray.txt.tmp-1", archive.directory / ".wav.tmp-1"};
    // In turn, these have a letter among the digits, no digits, another extension and no name
    // before the extension. A leftover is recognised by its full pattern, so other files in the
    // folder aren't deleted.
    for (const fs::path& stray : strays) {
        writeFileAtomically(stray, whole);
        test::setModified(stray, instantFromSecondsSince1970(launchSeconds - 60));
    }

    RecoveryScan result = scan();
    EXPECT_EQ(result.lostCount, 1);  // "interrupted"
    for (const Case& entry : cases) EXPECT_EQ(fs::exists(entry.file), entry.kept) << entry.file;
    for (const fs::path& stray : strays) EXPECT_TRUE(fs::exists(stray)) << stray;
    // A write that may still be going on is not renamed by the scan either; finishing it is left
    // to the run that began it.
    EXPECT_FALSE(fs::exists(archive.url("this-run")));
    // The leftover is removed and not turned into a final file, so deleted audio doesn't come
    // back.
    EXPECT_FALSE(fs::exists(archive.url("deleted")));
}
