#include "QuillboxCore/History/TranscriptStore.hpp"

#include <algorithm>
#include <filesystem>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace {

constexpr const char* migrationV1 = R"(
CREATE TABLE dictation (
    id TEXT PRIMARY KEY NOT NULL,
    started_at REAL NOT NULL,
    utc_offset_s INTEGER NOT NULL,
    local_day TEXT NOT NULL,
    mode TEXT NOT NULL,
    trigger TEXT NOT NULL,
    status TEXT NOT NULL,
    error_message TEXT,
    capture_start_ms INTEGER,
    first_sample_ms INTEGER,
    first_nonzero_ms INTEGER,
    speech_onset_ms INTEGER,
    key_up_ms INTEGER,
    asr_done_ms INTEGER,
    cleanup_done_ms INTEGER,
    insert_done_ms INTEGER,
    audio_ms INTEGER,
    voiced_ms INTEGER,
    audio_path TEXT,
    audio_expires_at REAL,
    input_device_uid TEXT,
    input_device_name TEXT,
    input_transport TEXT,
    sample_rate_hz INTEGER,
    rms_db REAL,
    peak_db REAL,
    noise_floor_db REAL,
    asr_engine_id TEXT,
    asr_model_rev TEXT,
    asr_ms INTEGER,
    asr_confidence REAL,
    language TEXT,
    word_timings_json TEXT,
    boost_terms_applied_json TEXT,
    raw_text TEXT,
    det_text TEXT,
    final_text TEXT,
    words_raw INTEGER,
    words_final INTEGER,
    chars_final INTEGER,
    cleaner_id TEXT,
    cleaner_rev TEXT,
    cleanup_level TEXT,
    style TEXT,
    cleanup_ms INTEGER,
    cleanup_outcome TEXT,
    prompt_sha TEXT,
    app_bundle_id TEXT,
    app_name TEXT,
    url_domain TEXT,
    window_title TEXT,
    category TEXT,
    field_role TEXT,
    is_secure INTEGER,
    insert_method TEXT,
    insert_outcome TEXT,
    focus_moved INTEGER,
    paste_receipt_ms INTEGER,
    retry_of TEXT,
    app_version TEXT,
    os_version TEXT
);
CREATE INDEX dictation_local_day ON dictation (local_day);
CREATE INDEX dictation_started_at ON dictation (started_at);
CREATE INDEX dictation_status ON dictation (status);
CREATE TABLE edit_op (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dictation_id TEXT NOT NULL REFERENCES dictation(id) ON DELETE CASCADE,
    stage TEXT NOT NULL,
    kind TEXT NOT NULL,
    from_text TEXT,
    to_text TEXT,
    word_delta INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX edit_op_dictation_id ON edit_op (dictation_id);
)";

constexpr const char* migrationV2 = R"(
CREATE TABLE correction (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dictation_id TEXT NOT NULL REFERENCES dictation(id) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'remember',
    heard TEXT NOT NULL,
    corrected TEXT NOT NULL,
    accepted INTEGER,
    created_at REAL NOT NULL
);
CREATE INDEX correction_dictation_id ON correction (dictation_id);
)";

constexpr const char* migrationV3 = R"(
CREATE INDEX dictation_stats ON dictation (local_day, words_final, started_at, voiced_ms, audio_ms, is_secure)
    WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0;
)";

// The statistics page's fastest take and take with the most words, each read
// as the first entry of an index in the order of its query instead of a sort
// of every counted row. The conditions repeat the queries' own terms (the
// statistics' base filter, and for the rate the rated predicate with the
// engine's limits), so that SQLite can use these partial indexes for them.
constexpr const char* migrationV4 = R"(
CREATE INDEX dictation_stats_words ON dictation (words_final DESC, started_at)
    WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0;
CREATE INDEX dictation_stats_rate
    ON dictation (words_final * 60000.0 / COALESCE(voiced_ms, audio_ms) DESC, started_at)
    WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0
        AND words_final >= 5 AND COALESCE(voiced_ms, audio_ms) >= 3000
        AND words_final * 60000.0 / COALESCE(voiced_ms, audio_ms) <= 400.0;
)";

// The menu's streaks: the days with words, secure takes counted, each found
// by one seek of this index (the day after the one before) rather than a
// look at every row.
constexpr const char* migrationV5 = R"(
CREATE INDEX dictation_word_days ON dictation (local_day) WHERE words_final > 0;
)";

// The take that crash recovery offered at a launch and that awaits the
// user's answer: later launches offer it again until Recover or Discard
// settles it or it ages out of the scan's window. `launched_at` is the
// launch that offered it.
constexpr const char* migrationV6 = R"(
CREATE TABLE recovery_offer (
    dictation_id TEXT PRIMARY KEY NOT NULL REFERENCES dictation(id) ON DELETE CASCADE,
    launched_at REAL NOT NULL
);
)";

}  // namespace

std::filesystem::path TranscriptStore::defaultURL() {
    return Paths::application(Paths::Base::data) / "quillbox.sqlite";
}

DatabaseMigrator TranscriptStore::migrator() {
    DatabaseMigrator migrator;
    migrator.registerMigration("v1", std::string(migrationV1));
    migrator.registerMigration("v2", std::string(migrationV2));
    migrator.registerMigration("v3", std::string(migrationV3));
    migrator.registerMigration("v4", std::string(migrationV4));
    migrator.registerMigration("v5", std::string(migrationV5));
    migrator.registerMigration("v6", std::string(migrationV6));
    return migrator;
}

namespace {

std::filesystem::path preparedLocation(const std::filesystem::path& url) {
    auto folder = url.parent_path();
    if (!folder.empty()) createPrivateDirectories(folder);
    return url;
}

}  // namespace

TranscriptStore::TranscriptStore(const std::filesystem::path& url) : pool_(preparedLocation(url)) {
    if (const auto& loss = pool_.openingLoss()) Log::category("history")->error("history incomplete: {}", *loss);
    migrator().migrate(pool_);
    keepRecoveryOfferShape();
    keepAudioPathsRelative(url.parent_path());
    // A new file holds its tables from the start, not only its log. A file
    // that takes no writes is told by the first write instead.
    try {
        pool_.checkpoint();
    } catch (const DatabaseError&) {
    }
}

namespace {

// A row written before audio paths were kept relative, whose folder then
// moved (a restored backup, a new XDG_DATA_HOME), names the archive file of
// its id at the old place. When that file is gone and the current archive
// holds one of the same name, the row is given that one.
std::optional<std::string> movedArchiveFile(const std::string& id, const std::filesystem::path& named,
                                            const std::filesystem::path& dataFolder) {
    const std::string name = named.filename().string();
    if (name != id + ".wav" && name != id + ".partial.wav") return std::nullopt;
    if (named.parent_path().filename() != AudioArchive(dataFolder).directory.filename()) return std::nullopt;
    std::error_code error;
    if (std::filesystem::exists(named, error) || error) return std::nullopt;
    const std::filesystem::path here = AudioArchive(dataFolder).directory / name;
    if (!std::filesystem::is_regular_file(here, error)) return std::nullopt;
    return AudioArchive::relativePath(here, dataFolder);
}

}  // namespace

void TranscriptStore::keepAudioPathsRelative(const std::filesystem::path& dataFolder) {
    using Named = std::pair<std::string, std::string>;  // id, relative path
    try {
        const std::vector<Named> found = pool_.read([&](DatabaseConnection& db) {
            std::vector<Named> inside;
            db.forEachRow("SELECT id, audio_path FROM dictation WHERE substr(audio_path, 1, 1) = '/'", {},
                          [&](const Row& row) {
                              const auto id = row.get<std::string>("id");
                              const auto path = row.get<std::string>("audio_path");
                              if (auto relative = AudioArchive::relativePath(path, dataFolder)) {
                                  inside.emplace_back(id, std::move(*relative));
                              } else if (auto moved = movedArchiveFile(id, path, dataFolder)) {
                                  inside.emplace_back(id, std::move(*moved));
                              }
                          });
            return inside;
        });
        if (found.empty()) return;
        pool_.write([&](DatabaseConnection& db) {
            for (const auto& [id, relative] : found)
                db.execute("UPDATE dictation SET audio_path = ? WHERE id = ?", {relative, id});
        });
    } catch (const DatabaseError& error) {
        // The whole paths still read while the folder stays where it is.
        Log::category("history")->warn("audio paths not made relative: {}", error.what());
    }
}

namespace {

// One column of a table as SQLite describes it.
struct TableColumn {
    std::string name;
    std::string type;
    bool notNull = false;
    std::int64_t primaryKeyPlace = 0;

    bool operator==(const TableColumn&) const = default;
};

// Whether table recovery_offer is as migration v6 makes it: its two columns
// and their foreign key. A version that kept it otherwise (more columns, other
// constraints), or a file without it, fails the recovery's writes.
bool recoveryOfferHasItsShape(DatabaseConnection& db) {
    const auto columns = db.fetchAll<TableColumn>(
        "SELECT name, type, \"notnull\", pk FROM pragma_table_info('recovery_offer') ORDER BY cid", {},
        [](const Row& row) {
            return TableColumn{row.get<std::string>("name"), row.get<std::string>("type"),
                               row.get<std::int64_t>("notnull") != 0, row.get<std::int64_t>("pk")};
        });
    const std::vector<TableColumn> expected = {{"dictation_id", "TEXT", true, 1}, {"launched_at", "REAL", true, 0}};
    if (columns != expected) return false;
    const auto keys = db.fetchAll<std::string>(
        "SELECT \"table\" || ' ' || \"from\" || ' ' || \"to\" || ' ' || on_delete "
        "FROM pragma_foreign_key_list('recovery_offer')",
        {}, [](const Row& row) { return row.get<std::string>(std::size_t{0}); });
    return keys == std::vector<std::string>{"dictation dictation_id id CASCADE"};
}

}  // namespace

void TranscriptStore::keepRecoveryOfferShape() {
    try {
        // Read first: a history that takes no writes (a read-only file) is
        // told of by its first write, not here.
        if (pool_.read([](DatabaseConnection& db) { return recoveryOfferHasItsShape(db); })) return;
        const std::optional<std::size_t> kept = pool_.write([&](DatabaseConnection& db) -> std::optional<std::size_t> {
            if (recoveryOfferHasItsShape(db)) return std::nullopt;
            // The offers whose take is still in the history come along.
            std::vector<std::pair<std::string, double>> offers;
            const auto names = db.fetchAll<std::string>("SELECT name FROM pragma_table_info('recovery_offer')", {},
                                                        [](const Row& row) { return row.get<std::string>("name"); });
            const auto named = [&](std::string_view name) { return std::ranges::find(names, name) != names.end(); };
            if (named("dictation_id") && named("launched_at")) {
                db.forEachRow(
                    "SELECT dictation_id, CAST(launched_at AS REAL) AS launched_at FROM recovery_offer "
                    "WHERE dictation_id IN (SELECT id FROM dictation) AND typeof(launched_at) IN ('integer', 'real')",
                    {}, [&](const Row& row) {
                        offers.emplace_back(row.get<std::string>("dictation_id"), row.get<double>("launched_at"));
                    });
            }
            db.execute("DROP TABLE IF EXISTS recovery_offer");
            db.executeScript(migrationV6);
            for (const auto& [id, launched] : offers) {
                db.execute("INSERT OR IGNORE INTO recovery_offer (dictation_id, launched_at) VALUES (?, ?)",
                           {id, launched});
            }
            return offers.size();
        });
        if (kept) {
            Log::category("history")->warn("the recovery offers' table was missing or of another shape; made anew, "
                                           "{} offer(s) kept",
                                           *kept);
        }
    } catch (const std::exception& error) {
        // The recovery's scan then fails without closing a row, and says so.
        Log::category("history")->warn("the recovery offers' table could not be checked or made anew: {}",
                                       error.what());
    }
}

void TranscriptStore::checkpointSoon() { pool_.checkpointSoon(); }

void TranscriptStore::close() { pool_.close(); }

void TranscriptStore::probeWrite() {
    pool_.write([](DatabaseConnection& database) {
        database.execute("CREATE TABLE quillbox_write_probe (x)");
        database.execute("DROP TABLE quillbox_write_probe");
    });
}

const std::vector<std::string_view>& TranscriptStore::dictationColumns() {
    static const std::vector<std::string_view> columns = {
        "id", "started_at", "utc_offset_s", "local_day", "mode", "trigger", "status", "error_message",
        "capture_start_ms", "first_sample_ms", "first_nonzero_ms", "speech_onset_ms", "key_up_ms", "asr_done_ms",
        "cleanup_done_ms", "insert_done_ms", "audio_ms", "voiced_ms", "audio_path", "audio_expires_at",
        "input_device_uid", "input_device_name", "input_transport", "sample_rate_hz", "rms_db", "peak_db",
        "noise_floor_db", "asr_engine_id", "asr_model_rev", "asr_ms", "asr_confidence", "language",
        "word_timings_json", "boost_terms_applied_json", "raw_text", "det_text", "final_text", "words_raw",
        "words_final", "chars_final", "cleaner_id", "cleaner_rev", "cleanup_level", "style", "cleanup_ms",
        "cleanup_outcome", "prompt_sha", "app_bundle_id", "app_name", "url_domain", "window_title", "category",
        "field_role", "is_secure", "insert_method", "insert_outcome", "focus_moved", "paste_receipt_ms", "retry_of",
        "app_version", "os_version",
    };
    return columns;
}

// ---- TranscriptStoreError ----

TranscriptStoreError TranscriptStoreError::unknownDictation(std::string id) {
    return TranscriptStoreError(Kind::unknownDictation, std::move(id), std::nullopt);
}
TranscriptStoreError TranscriptStoreError::notTerminal(DictationStatus status) {
    return TranscriptStoreError(Kind::notTerminal, "", status);
}
TranscriptStoreError TranscriptStoreError::notCancelled(DictationStatus status) {
    return TranscriptStoreError(Kind::notCancelled, "", status);
}
TranscriptStoreError TranscriptStoreError::unknownColumn(std::string column) {
    return TranscriptStoreError(Kind::unknownColumn, std::move(column), std::nullopt);
}

std::string TranscriptStoreError::description() const {
    switch (kind_) {
        case Kind::unknownDictation: return "unknownDictation(\"" + name_ + "\")";
        case Kind::notTerminal: return "notTerminal(" + std::string(rawValue(*status_)) + ")";
        case Kind::notCancelled: return "notCancelled(" + std::string(rawValue(*status_)) + ")";
        case Kind::unknownColumn: return "unknownColumn(\"" + name_ + "\")";
    }
    return "";
}

}  // namespace quillbox
