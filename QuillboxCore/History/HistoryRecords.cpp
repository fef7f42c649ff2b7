/*
 * Translates the history's enumerations to and from their stored texts and turns a database row
 * into a DictationRecord. One constant table per enumeration drives both directions: rawValue
 * finds the text of a value, fromRawValue the value of a text, and the JSON functions are built on
 * these two. An unknown text gives none from fromRawValue, and the callers here turn that into an
 * exception: JsonError in JSON, RowDecodingError in a row. The word timings stay JSON text in the
 * record and are parsed only when wordTimings is called.
 */
#include "QuillboxCore/History/HistoryRecords.hpp"

#include <array>
#include <utility>

namespace quillbox {

namespace {

// Searches the table from the front and compares whole texts exactly, so "Hold" or "hold " finds
// nothing in modeTable. An unknown text gives none, which leaves the choice of error to the
// caller.
template <class E, std::size_t N>
std::optional<E> lookUp(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view raw) {
    for (const auto& [value, text] : table) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

// The view returned points at a string literal of the table, so it stays valid for the whole run.
// A value without an entry gives an empty text instead of an error; an enumerator added without
// its table entry would thus be written as "" and could not be read back.
template <class E, std::size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [candidate, text] : table) {
        if (candidate == value) return text;
    }
    return {};
}

// These texts are what rows hold: changing one makes fromRow throw on the rows already written
// with it. The array size must equal the number of entries. With a size of 9 and 8 entries the
// code still compiles, but the last element becomes {started, ""}, and an empty text would then
// decode as started.
constexpr std::array<std::pair<DictationStatus, std::string_view>, 8> statusTable{{
    {DictationStatus::started, "started"},
    {DictationStatus::recorded, "recorded"},
    {DictationStatus::transcribed, "transcribed"},
    {DictationStatus::inserted, "inserted"},
    {DictationStatus::cancelled, "cancelled"},
    {DictationStatus::tooShort, "too_short"},
    {DictationStatus::empty, "empty"},
    {DictationStatus::failed, "failed"},
}};

// Reading a row does not pass through this table or triggerTable, since the record keeps both
// columns as text; they serve rawValue, fromRawValue and the JSON functions.
constexpr std::array<std::pair<DictationMode, std::string_view>, 4> modeTable{{
    {DictationMode::hold, "hold"},
    {DictationMode::handsFree, "hands_free"},
    {DictationMode::transform, "transform"},
    {DictationMode::command, "command"},
}};

constexpr std::array<std::pair<DictationTrigger, std::string_view>, 6> triggerTable{{
    {DictationTrigger::fn, "fn"},
    {DictationTrigger::fnSpace, "fn_space"},
    {DictationTrigger::doubleTap, "double_tap"},
    {DictationTrigger::pill, "pill"},
    {DictationTrigger::mouse, "mouse"},
    {DictationTrigger::toggle, "toggle"},
}};

constexpr std::array<std::pair<CorrectionKind, std::string_view>, 2> correctionKindTable{{
    {CorrectionKind::remember, "remember"},
    {CorrectionKind::forget, "forget"},
}};

constexpr std::array<std::pair<EditOp::Kind, std::string_view>, 3> editKindTable{{
    {EditOp::Kind::delete_, "delete"},
    {EditOp::Kind::replace, "replace"},
    {EditOp::Kind::insert, "insert"},
}};

// Assigns the value only after both checks have passed, so a throw leaves the caller's variable as
// it was. The type name only serves the message: the number 3 read as a mode gives "DictationMode
// is not a string".
template <class E>
void decodeRaw(const Json& json, E& value, const char* type) {
    if (!json.is_string()) throw JsonError(std::string(type) + " is not a string");
    auto decoded = fromRawValue<E>(json.get<std::string>());
    if (!decoded) throw JsonError(std::string(type) + ": unknown value \"" + json.get<std::string>() + "\"");
    value = *decoded;
}

}  // namespace

std::string_view rawValue(DictationStatus status) { return textOf(statusTable, status); }
std::string_view rawValue(DictationMode mode) { return textOf(modeTable, mode); }
std::string_view rawValue(DictationTrigger trigger) { return textOf(triggerTable, trigger); }
std::string_view rawValue(CorrectionKind kind) { return textOf(correctionKindTable, kind); }
std::string_view rawValue(EditOp::Kind kind) { return textOf(editKindTable, kind); }

template <>
std::optional<DictationStatus> fromRawValue<DictationStatus>(std::string_view raw) {
    return lookUp(statusTable, raw);
}
template <>
std::optional<DictationMode> fromRawValue<DictationMode>(std::string_view raw) {
    return lookUp(modeTable, raw);
}
template <>
std::optional<DictationTrigger> fromRawValue<DictationTrigger>(std::string_view raw) {
    return lookUp(triggerTable, raw);
}
template <>
std::optional<CorrectionKind> fromRawValue<CorrectionKind>(std::string_view raw) {
    return lookUp(correctionKindTable, raw);
}
template <>
std::optional<EditOp::Kind> fromRawValue<EditOp::Kind>(std::string_view raw) {
    return lookUp(editKindTable, raw);
}

// The unfinished statuses are listed and the rest falls to the default, so a new enumerator counts
// as terminal until it is added here. The recovery scan relies on this answer: it marks a row as
// failed only when its status is not terminal.
bool isTerminal(DictationStatus status) {
    switch (status) {
        case DictationStatus::started:
        case DictationStatus::recorded:
        case DictationStatus::transcribed: return false;
        default: return true;
    }
}

void to_json(Json& json, DictationStatus status) { json = std::string(rawValue(status)); }
void from_json(const Json& json, DictationStatus& status) { decodeRaw(json, status, "DictationStatus"); }
void to_json(Json& json, DictationMode mode) { json = std::string(rawValue(mode)); }
void from_json(const Json& json, DictationMode& mode) { decodeRaw(json, mode, "DictationMode"); }
void to_json(Json& json, DictationTrigger trigger) { json = std::string(rawValue(trigger)); }
void from_json(const Json& json, DictationTrigger& trigger) { decodeRaw(json, trigger, "DictationTrigger"); }

// Columns are fetched by name, so their order in the query does not matter. The type asked for
// decides whether a column is required: the plain types down to the status must be present, the
// optional ones after it need not be.
DictationRecord DictationRecord::fromRow(const Row& row) {
    DictationRecord r;
    r.id = row.get<std::string>("id");
    r.startedAt = row.get<double>("started_at");
    r.utcOffsetS = row.get<std::int64_t>("utc_offset_s");
    r.localDay = row.get<std::string>("local_day");
    r.mode = row.get<std::string>("mode");
    r.trigger = row.get<std::string>("trigger");
    // The one column decoded into an enumeration here. A text such as "paused" fails the whole row
    // rather than passing for some known status.
    std::string status = row.get<std::string>("status");
    auto decodedStatus = fromRawValue<DictationStatus>(status);
    if (!decodedStatus) throw RowDecodingError("status", "holds an unknown status \"" + status + "\"");
    r.status = *decodedStatus;

    using Text = std::optional<std::string>;
    using Integer = std::optional<std::int64_t>;
    using Real = std::optional<double>;
    using Flag = std::optional<bool>;
    r.errorMessage = row.get<Text>("error_message");
    r.captureStartMs = row.get<Integer>("capture_start_ms");
    r.firstSampleMs = row.get<Integer>("first_sample_ms");
    r.firstNonzeroMs = row.get<Integer>("first_nonzero_ms");
    r.speechOnsetMs = row.get<Integer>("speech_onset_ms");
    r.keyUpMs = row.get<Integer>("key_up_ms");
    r.asrDoneMs = row.get<Integer>("asr_done_ms");
    r.cleanupDoneMs = row.get<Integer>("cleanup_done_ms");
    r.insertDoneMs = row.get<Integer>("insert_done_ms");
    r.audioMs = row.get<Integer>("audio_ms");
    r.voicedMs = row.get<Integer>("voiced_ms");
    // Kept as stored; recovery resolves it through the archive before it opens the file.
    r.audioPath = row.get<Text>("audio_path");
    // An absent expiry means that the recovery listing of completed takes never treats the audio
    // as expired.
    r.audioExpiresAt = row.get<Real>("audio_expires_at");
    r.inputDeviceUid = row.get<Text>("input_device_uid");
    r.inputDeviceName = row.get<Text>("input_device_name");
    r.inputTransport = row.get<Text>("input_transport");
    r.sampleRateHz = row.get<Integer>("sample_rate_hz");
    r.rmsDb = row.get<Real>("rms_db");
    r.peakDb = row.get<Real>("peak_db");
    r.noiseFloorDb = row.get<Real>("noise_floor_db");
    r.asrEngineId = row.get<Text>("asr_engine_id");
    r.asrModelRev = row.get<Text>("asr_model_rev");
    r.asrMs = row.get<Integer>("asr_ms");
    r.asrConfidence = row.get<Real>("asr_confidence");
    r.language = row.get<Text>("language");
    // Not parsed here, so a damaged text does not stop the rest of the row from being read; the
    // error appears in wordTimings.
    r.wordTimingsJson = row.get<Text>("word_timings_json");
    r.boostTermsAppliedJson = row.get<Text>("boost_terms_applied_json");
    r.rawText = row.get<Text>("raw_text");
    r.detText = row.get<Text>("det_text");
    r.finalText = row.get<Text>("final_text");
    r.wordsRaw = row.get<Integer>("words_raw");
    r.wordsFinal = row.get<Integer>("words_final");
    r.charsFinal = row.get<Integer>("chars_final");
    r.cleanerId = row.get<Text>("cleaner_id");
    r.cleanerRev = row.get<Text>("cleaner_rev");
    r.cleanupLevel = row.get<Text>("cleanup_level");
    r.style = row.get<Text>("style");
    r.cleanupMs = row.get<Integer>("cleanup_ms");
    r.cleanupOutcome = row.get<Text>("cleanup_outcome");
    r.promptSha = row.get<Text>("prompt_sha");
    r.appBundleId = row.get<Text>("app_bundle_id");
    r.appName = row.get<Text>("app_name");
    r.urlDomain = row.get<Text>("url_domain");
    r.windowTitle = row.get<Text>("window_title");
    r.category = row.get<Text>("category");
    r.fieldRole = row.get<Text>("field_role");
    r.isSecure = row.get<Flag>("is_secure");
    r.insertMethod = row.get<Text>("insert_method");
    r.insertOutcome = row.get<Text>("insert_outcome");
    r.focusMoved = row.get<Flag>("focus_moved");
    r.pasteReceiptMs = row.get<Integer>("paste_receipt_ms");
    r.retryOf = row.get<Text>("retry_of");
    r.appVersion = row.get<Text>("app_version");
    r.osVersion = row.get<Text>("os_version");
    return r;
}

// Parses the text anew on each call and keeps no result, so a caller that needs the words
// repeatedly should hold on to the list. Both a NULL column and the text "[]" give an empty list.
std::vector<WordTiming> DictationRecord::wordTimings() const {
    if (!wordTimingsJson) return {};
    Json json = parseJson(*wordTimingsJson);
    // Text such as {} is valid JSON and passes the parser, so its shape is checked separately.
    if (!json.is_array()) throw JsonError("word_timings_json is not a JSON array");
    std::vector<WordTiming> words;
    words.reserve(json.size());
    // One element that cannot be decoded throws out of the loop, and no partial list is returned.
    for (const auto& word : json) words.push_back(word.get<WordTiming>());
    return words;
}

}  // namespace quillbox
