/*
 * Answers queries on the history by running a SELECT inside a pool read and turning its rows into
 * values that stay usable after the read ends. Whole takes are decoded by
 * DictationRecord::fromRow, edits and corrections by the row functions below, so a bad value
 * surfaces while the read is still running. Statuses are bound as parameters, and the lists of
 * takes differ mainly in which statuses, start times and secure flags they let through.
 * TranscriptHistory::entries stands apart: it uses no pool, but opens its own connection and
 * begins, commits or rolls back its transaction by hand.
 */
#include <algorithm>

#include "QuillboxCore/History/TranscriptStore.hpp"

namespace quillbox {

namespace {

// Shared by recentTakes and observeRecentTakes, so the one-time list and the observed one cannot
// drift apart. A NULL is_secure counts as not secure. TRIM strips spaces only: a text of three
// spaces is left out, one holding just a line break is listed.
constexpr const char* recentTakesSQL =
    "SELECT * FROM dictation WHERE final_text IS NOT NULL AND TRIM(final_text) != '' "
    "AND COALESCE(is_secure, 0) = 0 ORDER BY started_at DESC LIMIT ?";

// Runs on the connection it is given and opens no transaction, so the caller must already be
// inside a read. The arguments fill the question marks from left to right.
std::vector<DictationRecord> fetchRecords(DatabaseConnection& db, std::string_view sql,
                                          const StatementArguments& arguments) {
    return db.fetchAll<DictationRecord>(sql, arguments, &DictationRecord::fromRow);
}

// An instant read from a REAL column; a value no instant can hold fails as
// a decoding error naming the column.
Instant instantColumn(const Row& row, std::string_view column) {
    double seconds = row.get<double>(column);
    try {
        return instantFromSecondsSince1970(seconds);
    } catch (const TimeError& error) {
        // Translated so that callers meet the same error type as for any other undecodable column,
        // with the column's name in it.
        throw RowDecodingError(std::string(column), std::string("holds no valid instant: ") + error.what());
    }
}

EditOp editFromRow(const Row& row) {
    EditOp edit;
    edit.stage = row.get<std::string>("stage");
    std::string kind = row.get<std::string>("kind");
    if (kind == "delete") {
        edit.kind = EditOp::Kind::delete_;
    } else if (kind == "insert") {
        edit.kind = EditOp::Kind::insert;
    } else {
        // Any kind other than delete and insert is read as a replacement; an unexpected text
        // raises no error.
        edit.kind = EditOp::Kind::replace;
    }
    edit.fromText = row.get<std::optional<std::string>>("from_text");
    edit.toText = row.get<std::optional<std::string>>("to_text");
    edit.wordDelta = row.get<std::int64_t>("word_delta");
    edit.position = row.get<std::int64_t>("position");
    return edit;
}

CorrectionRecord correctionFromRow(const Row& row) {
    CorrectionRecord record;
    record.id = row.get<std::int64_t>("id");
    record.dictationID = row.get<std::string>("dictation_id");
    // Only the exact text "forget" gives forget; every other stored kind reads as remember.
    record.kind = row.get<std::string>("kind") == "forget" ? CorrectionKind::forget : CorrectionKind::remember;
    record.heard = row.get<std::string>("heard");
    record.corrected = row.get<std::string>("corrected");
    record.accepted = row.get<std::optional<bool>>("accepted");
    // Stays a plain number of seconds here and does not pass through instantColumn, so its range
    // is not checked.
    record.createdAt = row.get<double>("created_at");
    return record;
}

}  // namespace

std::optional<DictationRecord> TranscriptStore::dictation(const std::string& id) {
    // The return type is spelled out because the two return statements yield different types,
    // which a lambda cannot deduce by itself.
    return pool_.read([&](DatabaseConnection& db) -> std::optional<DictationRecord> {
        auto row = db.fetchOne("SELECT * FROM dictation WHERE id = ?", {id});
        if (!row) return std::nullopt;
        return DictationRecord::fromRow(*row);
    });
}

std::vector<EditOp> TranscriptStore::editOps(const std::string& id) {
    return pool_.read([&](DatabaseConnection& db) {
        // Sorted by row id, not by the position column. An id without edits, or without a
        // dictation, gives an empty list and no error.
        return db.fetchAll<EditOp>("SELECT * FROM edit_op WHERE dictation_id = ? ORDER BY id", {id}, editFromRow);
    });
}

std::vector<CorrectionRecord> TranscriptStore::corrections(const std::string& dictationID) {
    return pool_.read([&](DatabaseConnection& db) {
        return db.fetchAll<CorrectionRecord>("SELECT * FROM correction WHERE dictation_id = ? ORDER BY id",
                                             {dictationID}, correctionFromRow);
    });
}

std::vector<DictationRecord> TranscriptStore::recent(std::int64_t limit) {
    return pool_.read([&](DatabaseConnection& db) {
        return fetchRecords(db, "SELECT * FROM dictation WHERE final_text IS NOT NULL ORDER BY started_at DESC LIMIT ?",
                            {limit});
    });
}

std::vector<DictationRecord> TranscriptStore::recentTakes(std::int64_t limit) {
    return pool_.read([&](DatabaseConnection& db) { return fetchRecords(db, recentTakesSQL, {limit}); });
}

TakesObservation TranscriptStore::observeRecentTakes(std::int64_t limit,
                                                     std::function<void(std::exception_ptr)> onError,
                                                     std::function<void(std::vector<DictationRecord>)> onChange,
                                                     Executor& executor) {
    // The query runs again long after this call has returned, so limit is captured by value; a
    // reference would dangle.
    auto cancellable = pool_.observe<std::vector<DictationRecord>>(
        [limit](DatabaseConnection& db) { return fetchRecords(db, recentTakesSQL, {limit}); }, std::move(onError),
        std::move(onChange), executor);
    return TakesObservation(std::move(cancellable));
}

std::optional<std::string> TranscriptStore::lastTranscript() {
    return pool_.read([](DatabaseConnection& db) {
        return db.fetchValue<std::string>(
            "SELECT final_text FROM dictation "
            "WHERE status = ? AND final_text IS NOT NULL AND TRIM(final_text) != '' "
            "AND COALESCE(is_secure, 0) = 0 "
            "ORDER BY started_at DESC LIMIT 1",
            {DictationStatus::inserted});
    });
}

std::set<std::string> TranscriptStore::audioRetentionCandidateIDs() {
    return pool_.read([](DatabaseConnection& db) {
        std::set<std::string> ids;
        // Failed and unfinished takes are absent from the list on purpose of the filter:
        // savedRecordingCandidates and recoveryOffers still select them.
        db.forEachRow("SELECT id FROM dictation WHERE status IN (?, ?, ?, ?)",
                      {DictationStatus::inserted, DictationStatus::cancelled, DictationStatus::tooShort,
                       DictationStatus::empty},
                      [&](const Row& row) { ids.insert(row.get<std::string>("id")); });
        return ids;
    });
}

std::vector<DictationRecord> TranscriptStore::savedRecordingCandidates(Instant from, Instant before) {
    return pool_.read([&](DatabaseConnection& db) {
        // The upper bound applies to unfinished rows alone. With from 100 and before 200, a failed
        // take started at 250 is returned, while a recorded one started at 250 is not. The
        // parentheses matter: without them, AND would bind tighter than OR and let rows past the
        // first two conditions.
        return fetchRecords(db,
                            "SELECT * FROM dictation WHERE started_at >= ? AND COALESCE(is_secure, 0) = 0 "
                            "AND (status = ? OR (status IN (?, ?, ?) AND started_at < ?)) "
                            "ORDER BY started_at DESC",
                            {secondsSince1970(from), DictationStatus::failed, DictationStatus::started,
                             DictationStatus::recorded, DictationStatus::transcribed, secondsSince1970(before)});
    });
}

std::optional<Instant> TranscriptStore::latestTerminalStartedAt() {
    return pool_.read([](DatabaseConnection& db) -> std::optional<Instant> {
        // INDEXED BY makes SQLite refuse the statement when the named index is missing or cannot
        // be used, instead of quietly choosing another plan. Renaming or dropping that index in a
        // migration therefore breaks this query.
        auto row = db.fetchOne(
            "SELECT started_at FROM dictation INDEXED BY dictation_started_at "
            "WHERE status IN (?, ?, ?, ?, ?) ORDER BY started_at DESC LIMIT 1",
            {DictationStatus::inserted, DictationStatus::cancelled, DictationStatus::tooShort, DictationStatus::empty,
             DictationStatus::failed});
        if (!row) return std::nullopt;
        return instantColumn(*row, "started_at");
    });
}

std::vector<DictationRecord> TranscriptStore::unfinished(Instant from, Instant before) {
    return pool_.read([&](DatabaseConnection& db) {
        // The range is half open: with from 100 and before 200, a take started at 100 is included
        // and one started at 200 is not.
        return fetchRecords(db,
                            "SELECT * FROM dictation WHERE status IN (?, ?, ?) AND started_at >= ? AND started_at < ? "
                            "ORDER BY started_at DESC",
                            {DictationStatus::started, DictationStatus::recorded, DictationStatus::transcribed,
                             secondsSince1970(from), secondsSince1970(before)});
    });
}

std::vector<DictationRecord> TranscriptStore::recoveryOffers(Instant from, Instant offeredBefore) {
    return pool_.read([&](DatabaseConnection& db) {
        // Selecting dictation.* keeps the offer's columns out of the record. The other names are
        // unqualified, so a column added to one table under a name the other already has would
        // make the statement ambiguous. The status test also hides an offer whose take has since
        // been inserted or cancelled.
        return fetchRecords(db,
                            "SELECT dictation.* FROM dictation JOIN recovery_offer ON dictation_id = id "
                            "WHERE launched_at < ? AND status IN (?, ?, ?, ?) AND started_at >= ? "
                            "ORDER BY started_at DESC",
                            {secondsSince1970(offeredBefore), DictationStatus::failed, DictationStatus::started,
                             DictationStatus::recorded, DictationStatus::transcribed, secondsSince1970(from)});
    });
}

std::vector<HistoryEntry> TranscriptHistory::entries(const std::filesystem::path& url,
                                                     std::optional<std::int64_t> limit,
                                                     std::optional<Instant> since) {
    DatabaseConnection db(url, DatabaseConnection::Options{.readOnly = true});
    // Deferred, so no lock is taken until the SELECT first reads.
    db.execute("BEGIN DEFERRED");
    std::vector<HistoryEntry> entries;
    try {
        // Without a given instant the bound is 0, the start of 1970, which lets one statement
        // serve both cases.
        DatabaseValue sinceValue = since ? DatabaseValue(secondsSince1970(*since)) : DatabaseValue(0);
        // Sorting newest first makes LIMIT keep the newest rows; -1 stands for no limit in SQLite.
        db.forEachRow(
            "SELECT id, started_at, raw_text, det_text, final_text FROM dictation "
            "WHERE raw_text IS NOT NULL AND raw_text != '' AND started_at >= ? "
            "ORDER BY started_at DESC LIMIT ?",
            {sinceValue, limit.value_or(-1)}, [&](const Row& row) {
                entries.push_back(HistoryEntry{
                    .id = row.get<std::string>("id"),
                    .startedAt = instantColumn(row, "started_at"),
                    .rawText = row.get<std::string>("raw_text"),
                    .detText = row.get<std::optional<std::string>>("det_text"),
                    .finalText = row.get<std::optional<std::string>>("final_text"),
                });
            });
        db.execute("COMMIT");
    } catch (...) {
        // SQLite ends the transaction itself on some errors. A ROLLBACK would then fail and
        // replace the error being handled, hence the test.
        if (db.isInsideTransaction()) db.execute("ROLLBACK");
        throw;
    }
    // For takes started at 10, 20 and 30 with a limit of 2, the query yields 30, 20 and the caller
    // receives 20, 30.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

}  // namespace quillbox
