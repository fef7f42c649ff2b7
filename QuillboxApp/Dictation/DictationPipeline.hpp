#pragma once

// The steps that turn one finished recording into a history record and the
// finished text: opening the history row, archiving the audio, transcribing
// with a vocabulary bias, guarding the raw transcript and cleaning the text.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/Cleanup/S1MiniControls.hpp"
#include "QuillboxCore/History/AudioRetention.hpp"
#include "QuillboxCore/History/HistoryRecords.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxCore/Speech/AudioFeatures.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"
#include "QuillboxApp/AudioCapture/CapturedAudio.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "QuillboxApp/Dictation/DictationEngine.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Dictation/DictationSession.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "QuillboxApp/TextDelivery/DeliveryResult.hpp"

namespace quillbox {

// Why the history did not keep a take, as the user is told.
enum class HistoryProblem { diskFull, readOnly, damaged, unavailable };

// "the disk is full", "the history is read-only", "the history database is
// damaged", "the history can't be written".
std::string_view describe(HistoryProblem problem);

// What one cleanup works with, gathered by the controller for each job.
struct CleanupInputs {
    // The global settings with the session's level and style already put in.
    CleanupSettings settings;
    std::vector<DictionaryRule> dictionary;
    std::vector<Snippet> snippets;
    Instant now{};  // for date placeholders

    // Whether the clipboard must be read: the level is not off, snippets are
    // on, and some snippet's expansion holds "{clipboard}" in any letter case.
    bool needsClipboard() const;
};

// The result of transcription.
struct TranscribedDictation {
    std::string text;     // the guarded transcript
    std::string rawText;  // the engine's text as returned
    std::int64_t asrDoneMs = 0;
    std::vector<WordTiming> words;  // seconds from the start of the recorded audio
    std::vector<EditOp> guardEdits;

    bool operator==(const TranscribedDictation&) const = default;
};

// The result of cleanup.
struct CleanedDictation {
    std::string text;            // the text to deliver
    std::vector<EditOp> edits;   // guard, pipeline, model and snippet edits, in that order
    CleanupRecord cleanup;
    // The rule-based result, kept only when the delivered text came from the
    // language model and differs from it.
    std::optional<std::string> deterministicText;
};

// A copyable value holding no state between calls: every per-dictation fact
// lives in the DictationSession passed in. The callbacks are read again at
// every use, so a changed preference takes effect at the next dictation.
// The steps hop onto the shared thread pool; callers await them from
// wherever they run.
struct DictationPipeline {
    // One history write: receives the history port.
    using HistoryWrite = std::function<Task<void>(DictationStoring&)>;

    // A history or archive write that failed. The take goes on without it;
    // the step's result carries it so that the caller can tell the user.
    struct StoreFailure {
        // The history write's name, such as "recordCapture"; "archive" for
        // the take's WAV file.
        std::string operation;
        std::string message;  // the error's text
        HistoryProblem problem = HistoryProblem::unavailable;

        // "store <operation> failed: <message>", or "audio archive write
        // failed: <message>" for the archive: the text that is logged.
        std::string description() const;

        bool operator==(const StoreFailure&) const = default;
    };

    // What one history write came to: written, skipped (no history is kept,
    // or the session's row is not open), or failed.
    struct StoreResult {
        bool written = false;
        std::optional<StoreFailure> failure;  // present when it ran and failed
    };

    // What archiving a take gives back.
    struct ArchivedAudio {
        AudioFeatures features;
        // Whether the audio is safe on disk and recorded (or there is no row
        // to record it in). When false the caller keeps the samples in memory.
        bool accountedFor = false;
        // The archive write and the capture record, when they failed.
        std::vector<StoreFailure> storeFailures;
    };

    // What transcribing a take gives back.
    struct Transcribed {
        // None (and the row finished empty) when the take holds no speech.
        std::optional<TranscribedDictation> dictation;
        // The step's history writes that failed, in order.
        std::vector<StoreFailure> storeFailures;
    };

    // The history writer; absent means no history is kept.
    std::shared_ptr<DictationStoring> storeWriter;
    // Without a writer: why the history could not be opened, when it was
    // meant to be kept.
    std::optional<HistoryProblem> unopenedHistory;
    // The WAV archive; absent means no audio is kept.
    std::shared_ptr<const DictationArchiving> archive;
    std::shared_ptr<DictationEngine> engine;
    // The uptime clock: key-press times, recognition time and the time the
    // rule-based cleanup takes.
    std::shared_ptr<const DictationClock> clock;
    std::function<AudioRetentionPolicy()> audioRetention;
    std::shared_ptr<const VocabularyProviding> vocabulary;
    std::function<bool()> boostSavedWords;
    // Read by the controller when a dictation starts.
    std::function<bool()> editorHints;
    std::function<CleanupSettings()> settings;
    // Read by the controller when a dictation starts.
    std::function<AppCleanupStyles()> appStyles;
    TextPipeline textPipeline;
    // The language-model cleaner; absent means no model cleanup.
    std::shared_ptr<SmartCleaning> smart;
    // One line per model cleanup.
    std::function<void(const std::string&)> smartDiagnostic;
    // The most time the rule-based cleanup may take, in milliseconds.
    double cleanupBudget = 50;

    // The application's pipeline: the history writer over the store (none
    // without a store), the archive beside the database, the uptime clock of
    // the host, and the retention, boosting, editor-hint, cleanup and style
    // choices read from `defaults` at every use (empty styles when they
    // cannot be read); model-cleanup diagnostics go to the log, category
    // "cleaner"; a rule-based budget of 50 ms.
    static DictationPipeline live(std::shared_ptr<TranscriptStore> store, AudioArchive archive,
                                  std::shared_ptr<DictationEngine> engine,
                                  std::shared_ptr<const VocabularyProviding> vocabulary,
                                  std::shared_ptr<SmartCleaning> smart, std::shared_ptr<const Preferences> defaults,
                                  TextPipeline textPipeline);

    // Opens the history row (mode hold, trigger fn, the start target). The
    // caller stores whether it was written in session.rowOpen.
    Task<StoreResult> begin(DictationSession session, DictationTarget start) const;

    // Writes the take's WAV file and records the capture. A take of a
    // password field gets no file and counts as accounted for once its
    // capture is recorded; its transcription is recorded without words.
    // A file that no history row can point to (no history, or its row was
    // never opened) is removed again: nothing would ever find or purge it.
    // One whose row exists stays, for recovery, when the record fails.
    // The audio is read where it lies (a long take is tens of megabytes):
    // it must live until the task ends.
    Task<ArchivedAudio> archiveAudio(const CapturedAudio& audio, DictationSession session,
                                     std::int64_t keyUpMs) const;

    // Trims silence, biases the engine, transcribes and guards the result;
    // no dictation (and the row finished empty) when the take holds no
    // speech. The engine's failure propagates.
    Task<Transcribed> transcribe(CapturedAudio audio, DictationSession session, std::optional<double> voicedMs) const;

    // A cleanup's inputs as the settings and the user's libraries stand
    // now: the global settings, the saved spellings and the phrases.
    CleanupInputs currentInputs(Instant now) const;

    // Rule-based cleanup, snippets and, when the level asks for it, the
    // model cleanup within its budget. Never fails.
    Task<CleanedDictation> clean(TranscribedDictation transcribed, CleanupInputs inputs,
                                 std::optional<InsertionContext> context, std::optional<std::string> clipboard,
                                 S1MiniControls::Destination destination, std::optional<std::string> appName) const;

    // Runs one history write when there is a store and the session's row is
    // open. A failure is logged and returned, never thrown.
    Task<StoreResult> store(HistoryWrite write, std::string operation, DictationSession session) const;

    // The samples of the partial file written while recording, as a take;
    // none without an archive, without a readable file or without samples.
    // The file stays.
    Task<std::optional<CapturedAudio>> recoverPartialAudio(DictationSession session) const;
    // The samples of an archive file as a recovered take, streamed from it
    // and no longer than the longest take the program records (seconds); a
    // longer file is cut there and the log says so. Blocking; throws what
    // AudioArchive::read throws.
    static CapturedAudio recoveredAudio(const std::filesystem::path& url,
                                        double longestTake = AudioArchive::longestTake);

    // Appends samples to the session's partial file; false when that failed
    // (or there is no archive).
    Task<bool> appendPartialAudio(std::vector<float> samples, DictationSession session) const;

    // The error of a take discarded at a password field.
    static constexpr std::string_view secureDiscardMessage = "secure field, not pasted";
    // The "recordInsertion" record of a delivery: `inserted` unless the text
    // went nowhere (a secure discard, or a failure that left it nowhere),
    // which is `failed` with the reason.
    static InsertionRecord insertionRecord(const DeliveryResult& delivery, const std::optional<CleanedDictation>& cleaned,
                                           std::optional<std::int64_t> insertDoneMs);
    // "confirmed", "not landed", "unknown": the "recordInsertVerdict" outcome.
    static std::string_view verdictOutcome(PasteVerdict verdict);
    // "formal", "casual", "veryCasual", or "custom" for a style of no preset.
    static std::string styleName(const StyleOptions& style);
    // min(0.4 s + 12 ms × words, 2.5 s): the model cleanup's budget.
    static Clock::Duration smartBudget(std::size_t words);
    // The text of a failure as the steps log it: the archive's and the
    // store's errors in words, else the exception's own text.
    static std::string errorText(std::exception_ptr error);
    // What a failed history or archive write means for the user: a full
    // disk, a read-only file or folder, a damaged database, or else the
    // history unavailable.
    static HistoryProblem problemOf(std::exception_ptr error);
    // The operating system's version as major.minor.patch, written into
    // every new row.
    static std::string osVersion();
    // The leading major, minor and patch numbers of a release text joined by
    // "." ("6.1.0-18-amd64" gives "6.1.0"); a missing number counts as 0.
    static std::string versionNumbers(std::string_view release);
};

}  // namespace quillbox
