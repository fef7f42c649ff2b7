#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuillboxCore/History/HistoryRecords.hpp"
#include "QuillboxCore/History/StatsQueries.hpp"
#include "QuillboxCore/History/TranscriptStoreError.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Database/DatabaseMigrator.hpp"
#include "Support/Database/DatabasePool.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

// The handle of a running observation of the history. cancel(), or
// destroying the handle, stops it; cancel() may be called more than once and
// from any thread.
class TakesObservation {
public:
    explicit TakesObservation(Observation cancellable) : cancellable(std::move(cancellable)) {}
    void cancel() { cancellable.cancel(); }

    Observation cancellable;
};

// Columns of one `dictation` row to set, by name.
struct DictationUpdate {
    std::string id;
    std::vector<std::pair<std::string, DatabaseValue>> columns;
};

// The dictation history: one SQLite file with the tables `dictation`,
// `edit_op`, `correction` and `recovery_offer`, reached through a pool of one
// writer and up to five read-only readers. It keeps no state besides the pool.
//
// Every operation is synchronous, may be called from any thread and throws:
// TranscriptStoreError for the cases it names, otherwise the database's
// error (DatabaseError, RowDecodingError) or the JSON coder's (JsonError).
// Each writer is one write transaction, committed when it returns and rolled
// back when it throws; writes run one at a time in arrival order. Each reader
// is one read transaction on a consistent snapshot. Callers log a failure and
// carry on: a failing history never stops a dictation.
class TranscriptStore {
public:
    // $XDG_DATA_HOME/Quillbox/quillbox.sqlite; creates nothing.
    static std::filesystem::path defaultURL();

    // Creates the folder of `url` (with its parents), opens the file
    // (creating it when missing) and applies the migrations it lacks. The
    // folder of `url` is the data folder the rows' audio_path is relative to. A
    // history that lacks what its write-ahead log held (a log that could not
    // be replayed, or one that is gone) is logged, and the store opens with
    // what the file holds.
    // Throws std::filesystem::filesystem_error when the folder cannot be
    // made, DatabaseError when the file cannot be opened or a migration fails.
    explicit TranscriptStore(const std::filesystem::path& url);
    TranscriptStore(const TranscriptStore&) = delete;
    TranscriptStore& operator=(const TranscriptStore&) = delete;

    DatabasePool& pool() { return pool_; }

    // The takes written so far copied from the write-ahead log into the
    // file, off the calling thread and without waiting for it
    // (DatabasePool::checkpointSoon): a passive checkpoint, which copies as
    // far as no open read needs the log and never waits for a lock.
    void checkpointSoon();
    // Closes the history's connections, the log copied into the file first
    // (DatabasePool::close); every later operation throws DatabaseError.
    void close();

    // One write transaction that leaves nothing changed: throws the
    // database's error when the file cannot be written (a read-only file,
    // folder or file system, or a full disk), which opening does not find.
    void probeWrite();

    // The schema migrations "v1" to "v6", in order.
    static DatabaseMigrator migrator();
    // The 61 columns of table `dictation`, in order.
    static const std::vector<std::string_view>& dictationColumns();

    // ---- Writers ----

    // Inserts the row in status started; returns the start's id.
    std::string begin(const DictationStart& start);
    // Sets mode and trigger (a dictation locked for hands-free recording).
    void recordLock(const std::string& id, DictationMode mode, DictationTrigger trigger);
    // Status recorded and the capture columns.
    void recordCapture(const std::string& id, const CaptureRecord& capture);
    // Status transcribed and the transcription columns.
    void recordTranscription(const std::string& id, const TranscriptionRecord& record);
    // The record's status (inserted or failed; any other throws notTerminal)
    // and error message, the texts, the cleanup and insertion columns, and
    // the target columns when a target is given.
    void recordInsertion(const std::string& id, const InsertionRecord& record);
    // insert_outcome, and paste_receipt_ms only when a receipt is given.
    void recordInsertVerdict(const std::string& id, const std::string& outcome,
                             std::optional<std::int64_t> pasteReceiptMs);
    // A terminal status (cancelled, too short, empty or failed) and its
    // error message (NULL when absent). Throws notTerminal for any other.
    void finish(const std::string& id, DictationStatus status, const std::optional<std::string>& errorMessage);
    // A cancelled row back to started, its error message cleared. Throws
    // unknownDictation or notCancelled.
    void reopen(const std::string& id);
    // One edit_op row per edit, in list order; all or none.
    void appendEdits(const std::string& id, const std::vector<EditOp>& edits);
    // Inserts an open offer; returns its row id.
    std::int64_t recordCorrectionOffer(const std::string& dictationID, CorrectionKind kind, const std::string& heard,
                                       const std::string& corrected, Instant at);
    // Sets `accepted` (NULL when absent); an unknown row id changes nothing.
    void recordCorrectionOutcome(std::int64_t rowID, std::optional<bool> accepted);
    // Deletes the row and, by cascade, its edits and corrections. The audio
    // file is not touched. An unknown id deletes nothing.
    void deleteDictation(const std::string& id);
    // Empties audio_path and audio_expires_at of each row; unknown ids are
    // passed over.
    void clearAudio(const std::vector<std::string>& ids);

    // The shared column updater: "UPDATE dictation SET <column> = ?, ...
    // WHERE id = ?" with the values bound in order, then the id. Only columns
    // of table `dictation` are accepted (unknownColumn otherwise, before any
    // SQL is built). Throws unknownDictation when no row has the id.
    void updateDictation(const std::string& id, const std::vector<std::pair<std::string, DatabaseValue>>& columns);

    // What a recovery scan of the launch at `launchedAt` settled, in one
    // write that changes nothing when any part fails: each row's columns
    // (updateDictation's rules), then the launch's offer: the offers of
    // earlier launches go, and the id, when given, becomes this launch's
    // offer. Offers of this launch stay.
    void recordRecoveryScan(const std::vector<DictationUpdate>& rows, const std::optional<std::string>& id,
                            Instant launchedAt);
    // The user answered the offer of the id; an id without one changes nothing.
    void settleRecoveryOffer(const std::string& id);

    // ---- Readers ----

    std::optional<DictationRecord> dictation(const std::string& id);
    std::vector<EditOp> editOps(const std::string& id);
    std::vector<CorrectionRecord> corrections(const std::string& dictationID);
    // Rows with a final text, newest first; secure rows and empty texts
    // included. A negative limit means no limit.
    std::vector<DictationRecord> recent(std::int64_t limit);
    // Rows with a final text that is not blank (TRIM of spaces), not typed
    // into a secure field; newest first. For callers that show or reuse texts.
    std::vector<DictationRecord> recentTakes(std::int64_t limit);
    // The recentTakes(limit) list, delivered on the executor once at the
    // start (never during this call) and again after every committed write
    // that changed table `dictation`. A failing fetch goes to onError once
    // and ends the observation.
    TakesObservation observeRecentTakes(std::int64_t limit, std::function<void(std::exception_ptr)> onError,
                                        std::function<void(std::vector<DictationRecord>)> onChange,
                                        Executor& executor = MainQueue::shared());
    // The final text of the newest inserted, not secure row whose final text
    // is not blank.
    std::optional<std::string> lastTranscript();
    // Ids of the rows whose audio may go: inserted, cancelled, too short, empty.
    std::set<std::string> audioRetentionCandidateIDs();
    // Not secure rows started at or after `from` that failed, or are
    // unfinished and started before `before`; newest first.
    std::vector<DictationRecord> savedRecordingCandidates(Instant from, Instant before);
    // started_at of the newest row in a terminal status.
    std::optional<Instant> latestTerminalStartedAt();
    // Unfinished rows with from <= started_at < before, newest first; secure
    // rows included.
    std::vector<DictationRecord> unfinished(Instant from, Instant before);
    // The rows offered for recovery by a launch before `offeredBefore` and
    // not answered (failed or unfinished) that started at or after `from`,
    // newest first.
    std::vector<DictationRecord> recoveryOffers(Instant from, Instant offeredBefore);

    // ---- Statistics ----

    // Every counted take of the statistics page (words, not secure), oldest first.
    std::vector<DictationSample> statsSamples();
    // The in-memory engine over statsSamples().
    StatsEngine statsEngine(double typingWPM);
    // The statistics page's snapshot from SQL aggregates, read in one read
    // transaction. The zone decides which day is today.
    StatsSnapshot statsSnapshot(Instant now, const TimeZone& timeZone, double typingWPM);
    // The snapshot, computed at the start and again after every committed
    // write that changed table `dictation`; a value equal to the one delivered
    // before is dropped. Values and the one failure (which ends it) go to the
    // executor, never during this call. `now` is called on the database
    // layer's reader thread. Passing midnight alone recomputes nothing.
    TakesObservation observeStats(double typingWPM, TimeZone timeZone, std::function<Instant()> now,
                                  std::function<void(std::exception_ptr)> onError,
                                  std::function<void(StatsSnapshot)> onChange,
                                  Executor& executor = MainQueue::shared());
    // The menu's summary: words today, the speed of the newest 100 takes
    // with words and audio under 400 s, and the streaks. Unlike the page it
    // counts secure takes.
    StatsSummary stats(Instant now, const TimeZone& timeZone);

private:
    // A table recovery_offer that is missing or not as this version makes it
    // (another version touched the file) is made anew, keeping the offers of
    // takes still in the history; a failure is logged.
    void keepRecoveryOfferShape();
    // Rows written while audio_path held whole paths and whose file lies
    // inside the data folder are rewritten to the path relative to it.
    void keepAudioPathsRelative(const std::filesystem::path& dataFolder);

    DatabasePool pool_;
};

// One transcript as TranscriptHistory lists it.
struct HistoryEntry {
    std::string id;
    Instant startedAt;
    std::string rawText;
    std::optional<std::string> detText;
    std::optional<std::string> finalText;

    bool operator==(const HistoryEntry&) const = default;
};

// Lists the transcripts of a history file without opening a store.
namespace TranscriptHistory {

// Opens one read-only connection on the file (creating nothing, migrating
// nothing) and returns the newest `limit` rows (all when absent) whose
// raw_text is not NULL or empty and that started at or after `since`, oldest
// first. Secure rows are listed. Throws DatabaseError for a missing file or a
// file without table `dictation`, RowDecodingError for a value of the wrong kind.
std::vector<HistoryEntry> entries(const std::filesystem::path& url, std::optional<std::int64_t> limit = std::nullopt,
                                  std::optional<Instant> since = std::nullopt);

}  // namespace TranscriptHistory

}  // namespace quillbox
