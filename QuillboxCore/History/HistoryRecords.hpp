#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/History/Transcription.hpp"
#include "Support/Database/Row.hpp"
#include "Support/Json/Json.hpp"
#include "Support/RawValue.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

// The value types through which the history's rows are written and read.
// Instants in rows are REAL seconds since 1970-01-01 UTC; durations and
// milestones (`*_ms`: milliseconds from the key press) are whole
// milliseconds; flags are INTEGER 0 or 1 and read back as true for any
// integer but 0; an absent optional is NULL. Texts are kept as given: nothing
// here trims, shortens or normalises them.

// ---- Enumerations ----

// The state of a dictation (column `status`).
enum class DictationStatus { started, recorded, transcribed, inserted, cancelled, tooShort, empty, failed };

// The kind of dictation session (column `mode`).
enum class DictationMode { hold, handsFree, transform, command };

// What started the dictation (column `trigger`).
enum class DictationTrigger { fn, fnSpace, doubleTap, pill, mouse, toggle };

// The kind of a spelling offer (column `kind` of table `correction`).
enum class CorrectionKind { remember, forget };

// "started", "recorded", "transcribed", "inserted", "cancelled", "too_short",
// "empty", "failed".
std::string_view rawValue(DictationStatus status);
// "hold", "hands_free", "transform", "command".
std::string_view rawValue(DictationMode mode);
// "fn", "fn_space", "double_tap", "pill", "mouse", "toggle".
std::string_view rawValue(DictationTrigger trigger);
// "remember", "forget".
std::string_view rawValue(CorrectionKind kind);

template <>
std::optional<DictationStatus> fromRawValue<DictationStatus>(std::string_view raw);
template <>
std::optional<DictationMode> fromRawValue<DictationMode>(std::string_view raw);
template <>
std::optional<DictationTrigger> fromRawValue<DictationTrigger>(std::string_view raw);
template <>
std::optional<CorrectionKind> fromRawValue<CorrectionKind>(std::string_view raw);

// Inserted, cancelled, too short, empty and failed are terminal; started,
// recorded and transcribed are the unfinished statuses.
bool isTerminal(DictationStatus status);

// Coded as their stored strings; decoding an unknown string throws JsonError.
void to_json(Json& json, DictationStatus status);
void from_json(const Json& json, DictationStatus& status);
void to_json(Json& json, DictationMode mode);
void from_json(const Json& json, DictationMode& mode);
void to_json(Json& json, DictationTrigger trigger);
void from_json(const Json& json, DictationTrigger& trigger);

// ---- Input records ----

// The focused application and field.
struct DictationTarget {
    std::optional<std::string> bundleID;     // app_bundle_id
    std::optional<std::string> appName;      // app_name
    std::optional<std::string> urlDomain;    // url_domain
    std::optional<std::string> windowTitle;  // window_title
    std::optional<std::string> category;     // category
    std::optional<std::string> fieldRole;    // field_role
    std::optional<bool> isSecure;            // is_secure: a password field

    bool operator==(const DictationTarget&) const = default;
};

// The first write of a dictation, at the key press.
struct DictationStart {
    std::string id;  // a fresh UUID in its 36-character text form, made by the caller
    Instant startedAt;
    TimeZone timeZone;  // in effect at the start: gives utc_offset_s and local_day
    DictationMode mode;
    DictationTrigger trigger;
    DictationTarget target;
    std::optional<std::string> retryOf;
    std::optional<std::string> appVersion;
    std::optional<std::string> osVersion;
};

// The capture of one dictation; each field goes to the column of its name.
struct CaptureRecord {
    std::optional<std::int64_t> captureStartMs;
    std::optional<std::int64_t> firstSampleMs;
    std::optional<std::int64_t> firstNonzeroMs;
    std::optional<std::int64_t> speechOnsetMs;
    std::optional<std::int64_t> keyUpMs;
    std::optional<std::int64_t> audioMs;
    std::optional<std::int64_t> voicedMs;
    std::optional<std::string> audioPath;
    std::optional<Instant> audioExpiresAt;
    std::optional<std::string> inputDeviceUID;
    std::optional<std::string> inputDeviceName;
    std::optional<std::string> inputTransport;
    std::optional<std::int64_t> sampleRateHz;
    std::optional<double> rmsDb;
    std::optional<double> peakDb;
    std::optional<double> noiseFloorDb;
};

// The result of speech recognition.
struct TranscriptionRecord {
    Transcription transcription;
    std::string rawText;
    std::optional<std::int64_t> asrDoneMs;
    std::optional<std::int64_t> speechOnsetMs;
    std::optional<std::string> language;
    // Stored in boost_terms_applied_json (not the transcription's own list).
    std::optional<std::vector<std::string>> boostTerms;
};

// The cleanup step that turned the pipeline's text into the final text.
struct CleanupRecord {
    std::optional<std::string> cleanerID;  // cleaner_id
    std::optional<std::string> cleanerRev;  // cleaner_rev
    std::optional<std::string> level;       // cleanup_level
    std::optional<std::string> style;       // style
    std::optional<std::int64_t> ms;         // cleanup_ms
    std::optional<std::string> outcome;     // cleanup_outcome
    std::optional<std::string> promptSha;   // prompt_sha
    std::optional<std::int64_t> doneMs;     // cleanup_done_ms
};

// The delivery of the finished text.
struct InsertionRecord {
    std::string finalText;
    std::optional<std::string> detText;
    std::optional<CleanupRecord> cleanup;
    std::optional<std::string> method;   // insert_method
    std::optional<std::string> outcome;  // insert_outcome
    std::optional<bool> focusMoved;
    std::optional<std::int64_t> pasteReceiptMs;
    std::optional<std::int64_t> insertDoneMs;
    // When present, replaces the target columns written at the start.
    std::optional<DictationTarget> target;
    // `inserted` when the text left the application (pasted, or left on the
    // clipboard or a card); `failed` when it went nowhere, with the reason.
    // The error message replaces any earlier one: none clears it.
    DictationStatus status = DictationStatus::inserted;
    std::optional<std::string> errorMessage;
    // The take turned out to be a password field's after its transcription
    // and audio were written: the transcription's words and the audio's
    // columns are emptied too, as a take begun in that field leaves them.
    bool forgetsTranscription = false;
};

// ---- Edits and corrections ----

// One change that the transcript guard or a text stage made to the text.
struct EditOp {
    enum class Kind { delete_, replace, insert };

    std::string stage;                  // the stage's name, e.g. "filler"
    Kind kind = Kind::replace;
    std::optional<std::string> fromText;  // the replaced text as it stood; absent when the range was empty
    std::optional<std::string> toText;    // the new text, spaces and tabs trimmed; absent when that is empty
    std::int64_t wordDelta = 0;           // words of toText minus words of fromText
    std::int64_t position = 0;            // character offset of the change in the stage's input

    bool operator==(const EditOp&) const = default;
};

// "delete", "replace", "insert". (`delete` is a C++ keyword: the case is
// spelled delete_.)
std::string_view rawValue(EditOp::Kind kind);
template <>
std::optional<EditOp::Kind> fromRawValue<EditOp::Kind>(std::string_view raw);

// One row of table `correction`: an offer to remember or forget a spelling.
struct CorrectionRecord {
    std::optional<std::int64_t> id;  // always present once read back
    std::string dictationID;
    CorrectionKind kind = CorrectionKind::remember;
    std::string heard;
    std::string corrected;
    std::optional<bool> accepted;  // absent while the user has not answered
    double createdAt = 0;          // seconds since 1970-01-01 UTC

    bool operator==(const CorrectionRecord&) const = default;
};

// ---- DictationRecord ----

// One whole row of table `dictation`: its 61 columns in order, each field
// named after its column in camelCase. The first seven are required; `mode`
// and `trigger` keep their stored strings, so a row with a value the
// enumerations do not know still reads.
struct DictationRecord {
    std::string id;
    double startedAt = 0;
    std::int64_t utcOffsetS = 0;
    std::string localDay;
    std::string mode;
    std::string trigger;
    DictationStatus status = DictationStatus::started;
    std::optional<std::string> errorMessage;
    std::optional<std::int64_t> captureStartMs;
    std::optional<std::int64_t> firstSampleMs;
    std::optional<std::int64_t> firstNonzeroMs;
    std::optional<std::int64_t> speechOnsetMs;
    std::optional<std::int64_t> keyUpMs;
    std::optional<std::int64_t> asrDoneMs;
    std::optional<std::int64_t> cleanupDoneMs;
    std::optional<std::int64_t> insertDoneMs;
    std::optional<std::int64_t> audioMs;
    std::optional<std::int64_t> voicedMs;
    std::optional<std::string> audioPath;
    std::optional<double> audioExpiresAt;
    std::optional<std::string> inputDeviceUid;
    std::optional<std::string> inputDeviceName;
    std::optional<std::string> inputTransport;
    std::optional<std::int64_t> sampleRateHz;
    std::optional<double> rmsDb;
    std::optional<double> peakDb;
    std::optional<double> noiseFloorDb;
    std::optional<std::string> asrEngineId;
    std::optional<std::string> asrModelRev;
    std::optional<std::int64_t> asrMs;
    std::optional<double> asrConfidence;
    std::optional<std::string> language;
    std::optional<std::string> wordTimingsJson;
    std::optional<std::string> boostTermsAppliedJson;
    std::optional<std::string> rawText;
    std::optional<std::string> detText;
    std::optional<std::string> finalText;
    std::optional<std::int64_t> wordsRaw;
    std::optional<std::int64_t> wordsFinal;
    std::optional<std::int64_t> charsFinal;
    std::optional<std::string> cleanerId;
    std::optional<std::string> cleanerRev;
    std::optional<std::string> cleanupLevel;
    std::optional<std::string> style;
    std::optional<std::int64_t> cleanupMs;
    std::optional<std::string> cleanupOutcome;
    std::optional<std::string> promptSha;
    std::optional<std::string> appBundleId;
    std::optional<std::string> appName;
    std::optional<std::string> urlDomain;
    std::optional<std::string> windowTitle;
    std::optional<std::string> category;
    std::optional<std::string> fieldRole;
    std::optional<bool> isSecure;
    std::optional<std::string> insertMethod;
    std::optional<std::string> insertOutcome;
    std::optional<bool> focusMoved;
    std::optional<std::int64_t> pasteReceiptMs;
    std::optional<std::string> retryOf;
    std::optional<std::string> appVersion;
    std::optional<std::string> osVersion;

    bool operator==(const DictationRecord&) const = default;

    // Reads a row of any subset of the table's columns that holds the seven
    // required ones: a missing or NULL optional column gives an absent field.
    // Throws RowDecodingError naming the column for a missing or NULL
    // required column, a status outside DictationStatus, or a value of the
    // wrong kind.
    static DictationRecord fromRow(const Row& row);

    // The recognised words stored in word_timings_json, in stored order; the
    // empty list when the column is NULL. Throws JsonError when the text is
    // not a JSON array of word objects (an empty text included).
    std::vector<WordTiming> wordTimings() const;
};

}  // namespace quillbox
