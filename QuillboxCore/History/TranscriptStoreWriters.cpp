/*
 * Records each stage of a take in the history, from its start through capture and transcription to
 * insertion or another end. begin inserts the row, and the later stages mostly build a list of
 * columns and pass it to updateDictation, which runs updateRow in a write transaction of its own.
 * Operations that must read before writing, or that touch several rows, open the transaction
 * themselves and do all their steps inside it, so an exception undoes them together. Apart from
 * reopen, no writer looks at the status already stored: calling the stages in order is up to the
 * caller.
 */
#include <cmath>

#include "QuillboxCore/History/LocalDays.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

using Columns = std::vector<std::pair<std::string, DatabaseValue>>;

// An absent instant becomes NULL; a given one is stored as seconds since 1970, the form the
// readers compare against.
DatabaseValue instantValue(const std::optional<Instant>& instant) {
    if (!instant) return {};
    return secondsSince1970(*instant);
}

// processingSeconds × 1000, rounded half away from zero; NULL when the
// product is not finite or does not fit a 64-bit integer.
DatabaseValue processingMilliseconds(double seconds) {
    // For example, 0.0625 seconds gives 62.5 and is stored as 63.
    double ms = std::round(seconds * 1000.0);
    // The upper test uses >= because 2^63 itself is one past the largest 64-bit integer, while
    // -2^63 still fits. Casting a value outside the range would be undefined behaviour.
    if (!std::isfinite(ms) || ms < -9223372036854775808.0 || ms >= 9223372036854775808.0) return {};
    return static_cast<std::int64_t>(ms);
}

std::int64_t wordCount(const std::string& text) { return static_cast<std::int64_t>(text::wordCount(text)); }
std::int64_t characterCount(const std::string& text) { return static_cast<std::int64_t>(text::characterCount(text)); }

// Sets all target columns together, so no value of an earlier target is left standing beside the
// new ones. They are the same columns that begin fills.
void appendTarget(Columns& columns, const DictationTarget& target) {
    columns.emplace_back("app_bundle_id", target.bundleID);
    columns.emplace_back("app_name", target.appName);
    columns.emplace_back("url_domain", target.urlDomain);
    columns.emplace_back("window_title", target.windowTitle);
    columns.emplace_back("category", target.category);
    columns.emplace_back("field_role", target.fieldRole);
    columns.emplace_back("is_secure", target.isSecure);
}

}  // namespace

namespace {

// updateDictation's statement, on a write already running.
void updateRow(DatabaseConnection& db, const std::string& id, const Columns& columns) {
    // Column names cannot be bound as parameters and are joined into the SQL text below, so each
    // must first match a known column exactly.
    const auto& known = TranscriptStore::dictationColumns();
    for (const auto& [name, value] : columns) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw TranscriptStoreError::unknownColumn(name);
        }
    }
    // For the columns mode and trigger this builds "UPDATE dictation SET mode = ?, trigger = ?
    // WHERE id = ?" with three arguments. The list must hold at least one column, since SET
    // followed directly by WHERE is not valid SQL.
    std::string sql = "UPDATE dictation SET ";
    StatementArguments arguments;
    arguments.reserve(columns.size() + 1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += columns[i].first;
        sql += " = ?";
        arguments.push_back(columns[i].second);
    }
    sql += " WHERE id = ?";
    // The id belongs to the last question mark, so it must be added after all column values.
    arguments.emplace_back(id);
    db.execute(sql, arguments);
    // A matched row counts as changed even when its values stay the same.
    if (db.changesCount() == 0) throw TranscriptStoreError::unknownDictation(id);
}

}  // namespace

// An exception from updateRow leaves the write block and rolls the transaction back. Code already
// inside a write calls updateRow directly instead.
void TranscriptStore::updateDictation(const std::string& id, const Columns& columns) {
    pool_.write([&](DatabaseConnection& db) { updateRow(db, id, columns); });
}

std::string TranscriptStore::begin(const DictationStart& start) {
    // Offset and local day both come from the zone the take started in, so the stored day stays
    // the same if the user later changes zone.
    int offset = start.timeZone.offsetSeconds(start.startedAt);
    pool_.write([&](DatabaseConnection& db) {
        std::string localDay = StatsTimeline::localDay(start.startedAt, start.timeZone);
        // The column list, the 17 question marks and the arguments must stay in the same order; a
        // new column has to be added in all three places.
        db.execute(
            "INSERT INTO dictation (id, started_at, utc_offset_s, local_day, mode, trigger, status, app_bundle_id, "
            "app_name, url_domain, window_title, category, field_role, is_secure, retry_of, app_version, os_version) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {start.id, secondsSince1970(start.startedAt), offset, localDay, start.mode, start.trigger,
             DictationStatus::started, start.target.bundleID, start.target.appName, start.target.urlDomain,
             start.target.windowTitle, start.target.category, start.target.fieldRole, start.target.isSecure,
             start.retryOf, start.appVersion, start.osVersion});
    });
    return start.id;
}

void TranscriptStore::recordLock(const std::string& id, DictationMode mode, DictationTrigger trigger) {
    updateDictation(id, {{"mode", mode}, {"trigger", trigger}});
}

// The audio path is stored as given; the store expects it relative to the data folder.
// speech_onset_ms written here is set again by recordTranscription.
void TranscriptStore::recordCapture(const std::string& id, const CaptureRecord& capture) {
    updateDictation(id, {
                            {"status", DictationStatus::recorded},
                            {"capture_start_ms", capture.captureStartMs},
                            {"first_sample_ms", capture.firstSampleMs},
                            {"first_nonzero_ms", capture.firstNonzeroMs},
                            {"speech_onset_ms", capture.speechOnsetMs},
                            {"key_up_ms", capture.keyUpMs},
                            {"audio_ms", capture.audioMs},
                            {"voiced_ms", capture.voicedMs},
                            {"audio_path", capture.audioPath},
                            {"audio_expires_at", instantValue(capture.audioExpiresAt)},
                            {"input_device_uid", capture.inputDeviceUID},
                            {"input_device_name", capture.inputDeviceName},
                            {"input_transport", capture.inputTransport},
                            {"sample_rate_hz", capture.sampleRateHz},
                            {"rms_db", capture.rmsDb},
                            {"peak_db", capture.peakDb},
                            {"noise_floor_db", capture.noiseFloorDb},
                        });
}

void TranscriptStore::recordTranscription(const std::string& id, const TranscriptionRecord& record) {
    const Transcription& transcription = record.transcription;
    // Both encodings come first: a failure writes nothing.
    Json words = Json::array();
    // An empty word list stays an array and is stored as "[]", the same text recordInsertion
    // writes when it forgets the transcription.
    for (const auto& word : transcription.words) words.push_back(word);
    std::string wordTimingsJson = dumpJson(words);
    DatabaseValue boostTermsJson;
    // Absent boost terms stay NULL, which keeps them distinct from a list that was given but is
    // empty.
    if (record.boostTerms) boostTermsJson = dumpJson(Json(*record.boostTerms));

    // words_raw is counted from the raw text, not from the number of timed words, so the two may
    // differ. speech_onset_ms replaces the value from the capture.
    updateDictation(id, {
                            {"status", DictationStatus::transcribed},
                            {"asr_engine_id", transcription.engineID},
                            {"asr_model_rev", transcription.modelRevision},
                            {"asr_ms", processingMilliseconds(transcription.processingSeconds)},
                            {"asr_confidence", transcription.confidence},
                            {"language", record.language},
                            {"word_timings_json", wordTimingsJson},
                            {"boost_terms_applied_json", boostTermsJson},
                            {"asr_done_ms", record.asrDoneMs},
                            {"speech_onset_ms", record.speechOnsetMs},
                            {"raw_text", record.rawText},
                            {"words_raw", wordCount(record.rawText)},
                        });
}

void TranscriptStore::recordInsertion(const std::string& id, const InsertionRecord& record) {
    // Checked before anything is written, so a wrong status leaves the row as it was.
    if (record.status != DictationStatus::inserted && record.status != DictationStatus::failed)
        throw TranscriptStoreError::notTerminal(record.status);
    // Without a cleanup, the values of a default CleanupRecord are written to the cleanup columns,
    // so they are overwritten rather than left alone.
    CleanupRecord cleanup = record.cleanup.value_or(CleanupRecord{});
    Columns columns = {
        {"status", record.status},
        {"error_message", record.errorMessage},
        {"final_text", record.finalText},
        {"det_text", record.detText},
        {"words_final", wordCount(record.finalText)},
        {"chars_final", characterCount(record.finalText)},
        {"cleaner_id", cleanup.cleanerID},
        {"cleaner_rev", cleanup.cleanerRev},
        {"cleanup_level", cleanup.level},
        {"style", cleanup.style},
        {"cleanup_ms", cleanup.ms},
        {"cleanup_outcome", cleanup.outcome},
        {"prompt_sha", cleanup.promptSha},
        {"cleanup_done_ms", cleanup.doneMs},
        {"insert_method", record.method},
        {"insert_outcome", record.outcome},
        {"focus_moved", record.focusMoved},
        {"paste_receipt_ms", record.pasteReceiptMs},
        {"insert_done_ms", record.insertDoneMs},
    };
    // Without a target, the row keeps the one stored by begin.
    if (record.target) appendTarget(columns, *record.target);
    // Added to the same UPDATE, so no reader can see the new status together with the text that
    // was to be forgotten. The raw text becomes empty rather than NULL, and
    // TranscriptHistory::entries skips both. Clearing audio_path only drops the reference; the
    // file itself is not removed here.
    if (record.forgetsTranscription) {
        columns.insert(columns.end(), {{"raw_text", std::string()},
                                       {"words_raw", std::int64_t{0}},
                                       {"word_timings_json", std::string("[]")},
                                       {"boost_terms_applied_json", DatabaseValue()},
                                       {"audio_path", DatabaseValue()},
                                       {"audio_expires_at", DatabaseValue()}});
    }
    updateDictation(id, columns);
}

void TranscriptStore::recordInsertVerdict(const std::string& id, const std::string& outcome,
                                          std::optional<std::int64_t> pasteReceiptMs) {
    Columns columns = {{"insert_outcome", outcome}};
    // An absent receipt leaves the stored one in place, whereas binding NULL would erase it.
    if (pasteReceiptMs) columns.emplace_back("paste_receipt_ms", *pasteReceiptMs);
    updateDictation(id, columns);
}

void TranscriptStore::finish(const std::string& id, DictationStatus status,
                             const std::optional<std::string>& errorMessage) {
    // An inserted take is refused as well, although it has ended: that status goes through
    // recordInsertion, which stores the texts along with it.
    switch (status) {
        case DictationStatus::cancelled:
        case DictationStatus::tooShort:
        case DictationStatus::empty:
        case DictationStatus::failed: break;
        default: throw TranscriptStoreError::notTerminal(status);
    }
    updateDictation(id, {{"status", status}, {"error_message", errorMessage}});
}

void TranscriptStore::reopen(const std::string& id) {
    // The status is read and changed in one write transaction. As writes run one at a time, no
    // other writer can change the row between the test and the update.
    pool_.write([&](DatabaseConnection& db) {
        auto row = db.fetchOne("SELECT status FROM dictation WHERE id = ?", {id});
        if (!row) throw TranscriptStoreError::unknownDictation(id);
        std::string stored = row->get<std::string>("status");
        auto status = fromRawValue<DictationStatus>(stored);
        // A stored text that matches no status is reported as a decoding error, apart from
        // notCancelled, which needs a valid status to carry.
        if (!status) throw RowDecodingError("status", "holds an unknown status \"" + stored + "\"");
        if (*status != DictationStatus::cancelled) throw TranscriptStoreError::notCancelled(*status);
        // Only status and error message change; whatever the capture and later stages stored
        // remains in the row.
        db.execute("UPDATE dictation SET status = ?, error_message = NULL WHERE id = ?",
                   {DictationStatus::started, id});
    });
}

void TranscriptStore::appendEdits(const std::string& id, const std::vector<EditOp>& edits) {
    pool_.write([&](DatabaseConnection& db) {
        // Tested before the loop, so an unknown id is reported by name even when the list of edits
        // is empty.
        auto exists = db.fetchValue<bool>("SELECT EXISTS(SELECT 1 FROM dictation WHERE id = ?)", {id});
        if (!exists.value_or(false)) throw TranscriptStoreError::unknownDictation(id);
        // Rows are added to those already there: calling this twice with the same list stores it
        // twice.
        for (const auto& edit : edits) {
            db.execute(
                "INSERT INTO edit_op (dictation_id, stage, kind, from_text, to_text, word_delta, position) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {id, edit.stage, edit.kind, edit.fromText, edit.toText, edit.wordDelta, edit.position});
        }
    });
}

std::int64_t TranscriptStore::recordCorrectionOffer(const std::string& dictationID, CorrectionKind kind,
                                                    const std::string& heard, const std::string& corrected,
                                                    Instant at) {
    return pool_.write([&](DatabaseConnection& db) {
        // accepted starts as NULL, meaning not answered yet, until recordCorrectionOutcome sets
        // it.
        db.execute(
            "INSERT INTO correction (dictation_id, kind, heard, corrected, accepted, created_at) "
            "VALUES (?, ?, ?, ?, NULL, ?)",
            {dictationID, kind, heard, corrected, secondsSince1970(at)});
        // Must be read inside this write: the value belongs to the connection, and a later insert
        // on it would replace the id.
        return db.lastInsertedRowID();
    });
}

void TranscriptStore::recordCorrectionOutcome(std::int64_t rowID, std::optional<bool> accepted) {
    pool_.write([&](DatabaseConnection& db) {
        // The number of changed rows is not examined, unlike in updateRow, so a row that has been
        // deleted meanwhile raises no error.
        db.execute("UPDATE correction SET accepted = ? WHERE id = ?", {accepted, rowID});
    });
}

void TranscriptStore::deleteDictation(const std::string& id) {
    pool_.write([&](DatabaseConnection& db) { db.execute("DELETE FROM dictation WHERE id = ?", {id}); });
}

void TranscriptStore::clearAudio(const std::vector<std::string>& ids) {
    // One transaction covers the whole list, so a failure part way restores the paths already
    // cleared. An empty list runs no statement.
    pool_.write([&](DatabaseConnection& db) {
        for (const auto& id : ids) {
            db.execute("UPDATE dictation SET audio_path = NULL, audio_expires_at = NULL WHERE id = ?", {id});
        }
    });
}

void TranscriptStore::recordRecoveryScan(const std::vector<DictationUpdate>& rows, const std::optional<std::string>& id,
                                         Instant launchedAt) {
    const double launched = secondsSince1970(launchedAt);
    pool_.write([&](DatabaseConnection& db) {
        // Uses updateRow because a write is already open. A row with an unknown id or column
        // throws here and undoes the rows before it, and the offers below stay untouched.
        for (const DictationUpdate& row : rows) updateRow(db, row.id, row.columns);
        // With a launch at 200, an offer made at 100 is deleted and one made at 200 stays.
        // recoveryOffers looks for exactly those earlier offers, so a launch that wants them has
        // to read them before recording its scan.
        db.execute("DELETE FROM recovery_offer WHERE launched_at < ?", {launched});
        if (id) {
            // Where an offer for this take already exists, REPLACE swaps it for one with the new
            // launch time instead of failing on the duplicate.
            db.execute("INSERT OR REPLACE INTO recovery_offer (dictation_id, launched_at) VALUES (?, ?)",
                       {*id, launched});
        }
    });
}

void TranscriptStore::settleRecoveryOffer(const std::string& id) {
    // Removes the offer alone; the take keeps its status, so savedRecordingCandidates can still
    // return it.
    pool_.write([&](DatabaseConnection& db) { db.execute("DELETE FROM recovery_offer WHERE dictation_id = ?", {id}); });
}

}  // namespace quillbox
