/*
 * Takes a dictation from captured samples to cleaned text and records each stage in the history. A
 * take passes through begin, archiveAudio, transcribe and clean, and insertionRecord then turns
 * the delivery into the row's last entry; the session and each step's result carry the state from
 * one to the next. History updates go through store, which skips sessions without an open row, so
 * the result of begin must be put into the session first. Failed history and archive writes are
 * caught, logged and handed back as values, so they don't cost the user the text, while errors of
 * the speech engine pass to the caller. The work runs on the shared thread pool, except that model
 * requests are made on the main queue.
 */
#include "QuillboxApp/Dictation/DictationPipeline.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "QuillboxCore/Cleanup/SmartCleanup.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "QuillboxCore/History/TranscriptStoreError.hpp"
#include "Support/Database/DatabaseError.hpp"
#include "QuillboxCore/Speech/SilenceTrimmer.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "QuillboxCore/TextPipeline/TranscriptGuard.hpp"
#include "QuillboxApp/Dictation/ReadyCleanup.hpp"
#include "QuillboxApp/Dictation/SystemDictationClock.hpp"
#include "QuillboxApp/Dictation/TranscriptStoreWriter.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> logger() { return Log::category("app"); }

// The user-facing text of the exception being handled.
std::string currentErrorText() {
    // The bare throw raises the current exception again to sort it by type, so this may be called
    // only from inside a catch block; elsewhere it would end the program. The specific types stand
    // before std::exception because the first matching handler wins.
    try {
        throw;
    } catch (const AudioArchive::ArchiveError& error) {
        switch (error.code()) {
            case AudioArchive::ArchiveError::Code::notWav:
                return "not a WAV file";
            case AudioArchive::ArchiveError::Code::invalidID:
                return "the id cannot name a file";
            case AudioArchive::ArchiveError::Code::takeTooLong:
                return "the take is too long for a WAV file";
        }
        return "archive error";
    } catch (const TranscriptStoreError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// What the exception being handled means for the history.
HistoryProblem currentProblem() {
    // Like currentErrorText, this works only inside a catch block. A database error that is none
    // of the three kinds leaves the try block normally and ends up as unavailable, as does any
    // type not listed.
    try {
        throw;
    } catch (const DatabaseError& error) {
        if (error.isDiskFull()) return HistoryProblem::diskFull;
        if (error.isReadOnly()) return HistoryProblem::readOnly;
        if (error.isDamaged()) return HistoryProblem::damaged;
    } catch (const std::system_error& error) {
        // Comparing with std::errc matches by meaning, so a system's own code for a full disk is
        // recognised too.
        const std::error_code code = error.code();
        if (code == std::errc::no_space_on_device) return HistoryProblem::diskFull;
        if (code == std::errc::read_only_file_system || code == std::errc::permission_denied)
            return HistoryProblem::readOnly;
    } catch (...) {
    }
    return HistoryProblem::unavailable;
}

// The failure of the write being handled, logged.
DictationPipeline::StoreFailure failed(std::string operation) {
    // Both helpers look at the exception in flight, so this must be called from within the
    // handler.
    DictationPipeline::StoreFailure failure{std::move(operation), currentErrorText(), currentProblem()};
    logger()->error("{}", failure.description());
    return failure;
}

// Adds a write's failure, if any, to a step's list.
void note(const DictationPipeline::StoreResult& result, std::vector<DictationPipeline::StoreFailure>& failures) {
    if (result.failure) failures.push_back(*result.failure);
}

// An absent value stays absent and does not become 0. Halves round away from zero, so 2.5 gives 3.
std::optional<std::int64_t> rounded(std::optional<double> value) {
    if (!value) return std::nullopt;
    return std::llround(*value);
}

// Milliseconds between two readings of the uptime clock.
double millisecondsBetween(std::uint64_t start, std::uint64_t end) {
    // The signed cast turns a wrapped difference back into a small negative one: from 10 to 4
    // gives -6, not a huge number. The readings are in nanoseconds, so 1,500,000 comes out as 1.5
    // ms.
    const auto elapsed = static_cast<std::int64_t>(end - start);
    return static_cast<double>(elapsed) / 1e6;
}

// The model cleaners live on the main queue: the request is made there.
Task<std::optional<ReadyCleanup>> cleanupOnMainQueue(std::shared_ptr<SmartCleaning> smart, SmartCleanupRequest request,
                                                     Clock::Duration within) {
    // The switch comes before the call, so cleanup() itself is entered on the main queue and not
    // only awaited there.
    co_await resumeOn(MainQueue::shared());
    Task<std::optional<ReadyCleanup>> cleaning = smart->cleanup(std::move(request), within);
    co_return co_await std::move(cleaning);
}

// The two vectors must be different ones, as insert may not be given iterators into its own
// vector.
template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// ---- Inputs and records ----

std::string DictationPipeline::StoreFailure::description() const {
    // The audio archive is a file and not part of the store, so it gets its own wording. Other
    // operations read like "store finish failed: ...".
    if (operation == "archive") return "audio archive write failed: " + message;
    return "store " + operation + " failed: " + message;
}

// Collects the settings, rules and snippets in one go, so a change made during the cleanup does
// not affect this take. A provider that is not set leaves the defaults in place. The instant comes
// from the caller, which lets snippets and rules work with the same time.
CleanupInputs DictationPipeline::currentInputs(Instant now) const {
    CleanupInputs inputs;
    if (settings) inputs.settings = settings();
    if (vocabulary) {
        const RulesSnapshot rules = vocabulary->currentRules();
        inputs.dictionary = rules.list();
        inputs.snippets = vocabulary->currentSnippets();
    }
    inputs.now = now;
    return inputs;
}

bool CleanupInputs::needsClipboard() const {
    // At level off the text is delivered without snippet expansion, so the clipboard isn't needed
    // whatever the snippets contain.
    if (settings.level == CleanupLevel::off || !settings.pipelineOptions().snippets) return false;
    return std::any_of(snippets.begin(), snippets.end(), [](const Snippet& snippet) {
        // Folding the case lets "{Clipboard}" count as well.
        return text::caseFolded(snippet.expansion).find("{clipboard}") != std::string::npos;
    });
}

InsertionRecord DictationPipeline::insertionRecord(const DeliveryResult& delivery,
                                                   const std::optional<CleanedDictation>& cleaned,
                                                   std::optional<std::int64_t> insertDoneMs) {
    // An empty delivery is recorded as empty even when there is a cleaned text, because the
    // condition below asks for both.
    InsertionRecord record;
    // The space or line break put before the text for the paste belongs to
    // the field, not to the take: the history keeps the cleaned text.
    record.finalText = cleaned && !delivery.finalText.empty() ? cleaned->text : delivery.finalText;
    if (cleaned) {
        // clean() sets a deterministic text only where the delivered one differs from it, so
        // without one the cleaned text is also the rule-based text.
        record.detText = cleaned->deterministicText ? *cleaned->deterministicText : cleaned->text;
        record.cleanup = cleaned->cleanup;
    }
    record.method = delivery.storeMethod();
    record.outcome = delivery.storeOutcome();
    // A text that went nowhere is no insertion: the row says why.
    if (delivery.outcome.kind == DeliveryResult::Outcome::Kind::secureDiscard) {
        record.status = DictationStatus::failed;
        record.errorMessage = std::string(secureDiscardMessage);
    } else if (delivery.method == DeliveryResult::Method::none &&
               (delivery.outcome.kind == DeliveryResult::Outcome::Kind::failed ||
                delivery.outcome.kind == DeliveryResult::Outcome::Kind::unreadableField)) {
        // Both parts of the condition count: a failed outcome after an insertion method was used
        // does not mark the row as failed here.
        record.status = DictationStatus::failed;
        record.errorMessage = delivery.outcome.message;
    }
    record.focusMoved = delivery.focusMoved;
    record.pasteReceiptMs = delivery.pasteReceiptMs;
    record.insertDoneMs = insertDoneMs;
    if (delivery.target) {
        DictationTarget target;
        target.bundleID = delivery.target->bundleID;
        target.appName = delivery.target->appName;
        target.windowTitle = delivery.target->windowTitle;
        target.fieldRole = delivery.target->role;
        target.isSecure = delivery.target->isSecure;
        record.target = target;
    }
    return record;
}

std::string_view DictationPipeline::verdictOutcome(PasteVerdict verdict) {
    // The unknown case leaves the switch and shares the last return with values outside the
    // enumeration.
    switch (verdict) {
        case PasteVerdict::confirmed:
            return "confirmed";
        case PasteVerdict::notLanded:
            return "not landed";
        case PasteVerdict::unknown:
            break;
    }
    return "unknown";
}

std::string DictationPipeline::styleName(const StyleOptions& style) {
    // Options that match no preset have no name of their own and are stored as "custom".
    if (auto preset = style.preset()) return std::string(rawValue(*preset));
    return "custom";
}

std::string_view describe(HistoryProblem problem) {
    switch (problem) {
        case HistoryProblem::diskFull: return "the disk is full";
        case HistoryProblem::readOnly: return "the history is read-only";
        case HistoryProblem::damaged: return "the history database is damaged";
        case HistoryProblem::unavailable: break;
    }
    return "the history can't be written";
}

// Raises the stored exception so that currentProblem() has one in flight to look at. The pointer
// must not be null, because rethrowing a null one is undefined.
HistoryProblem DictationPipeline::problemOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return currentProblem();
    }
}

// The counterpart of problemOf() for the text, with the same need for a pointer that is not null.
std::string DictationPipeline::errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return currentErrorText();
    }
}

// Grows with the length of the text up to a ceiling: 10 words get 400 + 120 = 520 ms, 175 words
// reach 2500 ms exactly, and longer texts get no more than that.
Clock::Duration DictationPipeline::smartBudget(std::size_t words) {
    const Clock::Duration budget =
        std::chrono::milliseconds(400) + std::chrono::milliseconds(12) * static_cast<std::int64_t>(words);
    return std::min<Clock::Duration>(budget, std::chrono::milliseconds(2500));
}

std::string DictationPipeline::osVersion() {
    utsname name{};
    // uname reports the release of the kernel, which is numbered differently from the system's
    // product version. If the call fails, the result is "0.0.0".
    if (::uname(&name) != 0) return versionNumbers("");
    return versionNumbers(name.release);
}

// Always yields three numbers. "6.8.0-45" gives "6.8.0", "23.4" gives "23.4.0" and an empty
// release gives "0.0.0".
std::string DictationPipeline::versionNumbers(std::string_view release) {
    std::string version;
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (digits < release.size() && release[digits] >= '0' && release[digits] <= '9') ++digits;
        if (part > 0) version += '.';
        version += digits > 0 ? std::string(release.substr(0, digits)) : "0";
        release.remove_prefix(digits);
        // Only a dot right after the digits leads to another number. Anything else drops the rest,
        // so "5.x.7" becomes "5.0.0": the 7 is not moved up into the place of the x.
        if (!release.empty() && release.front() == '.') {
            release.remove_prefix(1);
        } else {
            release = {};
        }
    }
    return version;
}

// ---- The application's pipeline ----

DictationPipeline DictationPipeline::live(std::shared_ptr<TranscriptStore> store, AudioArchive archive,
                                          std::shared_ptr<DictationEngine> engine,
                                          std::shared_ptr<const VocabularyProviding> vocabulary,
                                          std::shared_ptr<SmartCleaning> smart,
                                          std::shared_ptr<const Preferences> defaults, TextPipeline textPipeline) {
    // Without a store the writer stays null, and begin() and store() then return an empty result
    // in place of writing.
    std::shared_ptr<DictationStoring> writer;
    if (store) writer = std::make_shared<TranscriptStoreWriter>(std::move(store));
    // The preference callbacks share ownership of defaults and read it at each call, so a changed
    // setting takes effect without rebuilding the pipeline. appStyles keeps one DictationStyles
    // object for all its calls. The cleanup budget is in milliseconds, as clean() compares it with
    // elapsed milliseconds.
    return DictationPipeline{
        .storeWriter = std::move(writer),
        .unopenedHistory = std::nullopt,
        .archive = DictationArchiving::over(std::move(archive)),
        .engine = std::move(engine),
        .clock = std::make_shared<SystemDictationClock>(),
        .audioRetention = [defaults] { return AudioRetentionPolicy::load(*defaults); },
        .vocabulary = std::move(vocabulary),
        .boostSavedWords = [defaults] { return prefs::boostSavedWordsWhileRecognising(*defaults); },
        .editorHints = [defaults] { return prefs::useEditorCodeNames(*defaults); },
        .settings = [defaults] { return CleanupSettings::load(*defaults); },
        .appStyles = [defaults, styles = std::make_shared<DictationStyles>()] { return styles->current(*defaults); },
        .textPipeline = std::move(textPipeline),
        .smart = std::move(smart),
        .smartDiagnostic = [](const std::string& text) { Log::category("cleaner")->info("{}", text); },
        .cleanupBudget = 50,
    };
}

// ---- History ----

Task<DictationPipeline::StoreResult> DictationPipeline::begin(DictationSession session, DictationTarget start) const {
    // A missing history is no failure, so nothing is reported.
    if (!storeWriter) co_return StoreResult{};
    co_await resumeOn(ThreadPool::shared());
    DictationStart row{.id = session.id,
                       .startedAt = session.startedAt,
                       .timeZone = TimeZone::current(),
                       .mode = DictationMode::hold,
                       .trigger = DictationTrigger::fn,
                       .target = std::move(start),
                       .retryOf = std::nullopt,
                       .appVersion = AppInfo::version(),
                       .osVersion = osVersion()};
    std::optional<StoreFailure> failure;
    try {
        Task<std::string> write = storeWriter->begin(std::move(row));
        co_await std::move(write);
    } catch (...) {
        // The error ends here as a value. The caller learns from written that no row exists and
        // keeps later writes from being tried.
        failure = failed("begin");
    }
    co_return StoreResult{.written = !failure, .failure = std::move(failure)};
}

Task<DictationPipeline::StoreResult> DictationPipeline::store(HistoryWrite write, std::string operation,
                                                              DictationSession session) const {
    // These writes update an existing row, so without one there is nothing to change.
    if (!storeWriter || !session.rowOpen) co_return StoreResult{};
    co_await resumeOn(ThreadPool::shared());
    std::optional<StoreFailure> failure;
    try {
        // The write stays in this coroutine's frame until its task has finished, which keeps the
        // values it captured alive for that long.
        Task<void> running = write(*storeWriter);
        co_await std::move(running);
    } catch (...) {
        failure = failed(std::move(operation));
    }
    co_return StoreResult{.written = !failure, .failure = std::move(failure)};
}

// ---- Archiving ----

Task<DictationPipeline::ArchivedAudio> DictationPipeline::archiveAudio(const CapturedAudio& audio,
                                                                       DictationSession session,
                                                                       std::int64_t keyUpMs) const {
    // audio is a reference used after the switch to another thread, so the caller must keep the
    // take alive until this task ends.
    co_await resumeOn(ThreadPool::shared());
    const int rate = static_cast<int>(audio.sampleRate);
    // Measured from the samples in memory, so a password field's take gets its levels and voiced
    // time without a file.
    const AudioFeatures features = AudioFeatures::compute(audio.samples, rate);

    std::vector<StoreFailure> failures;
    std::optional<std::filesystem::path> path;
    // A take spoken into a password field is never written to disk.
    const bool secure = session.isSecure();
    if (archive && !secure) {
        try {
            path = archive->write(audio.samples, session.id).url;
        } catch (...) {
            // A failed file write does not stop the step: path stays empty, and the row still
            // receives the measurements.
            failures.push_back(failed("archive"));
        }
    }

    CaptureRecord capture;
    capture.captureStartMs = std::llround(audio.captureStartMs);
    capture.firstSampleMs = rounded(audio.firstSampleMs);
    capture.firstNonzeroMs = rounded(audio.firstNonzeroMs);
    capture.keyUpMs = keyUpMs;
    capture.audioMs = std::llround(audio.audioMs);
    capture.voicedMs = std::llround(features.voicedMs);
    // Path and expiry are set together or not at all, so a row never names a file that was not
    // written.
    if (path) {
        // Relative to the data folder the archive lies in, so the folder can move.
        capture.audioPath = AudioArchive::storedPath(*path, archive->directory().parent_path());
        const AudioRetentionPolicy policy = audioRetention ? audioRetention() : AudioRetentionPolicy{};
        capture.audioExpiresAt = policy.expiration(std::chrono::system_clock::now());
    }
    capture.inputDeviceUID = audio.deviceUID;
    capture.inputDeviceName = audio.deviceName;
    capture.inputTransport = audio.deviceTransport;
    capture.sampleRateHz = rate;
    capture.rmsDb = features.rmsDb;
    capture.peakDb = features.peakDb;
    capture.noiseFloorDb = features.noiseFloorDb;

    HistoryWrite write = [id = session.id, capture](DictationStoring& history) {
        return history.recordCapture(id, capture);
    };
    Task<StoreResult> recording = store(std::move(write), "recordCapture", session);
    const StoreResult recorded = co_await std::move(recording);
    note(recorded, failures);

    // With no row to name it, the saved file could not be found or expired through the history, so
    // it is removed again. The error_code overload keeps a failed removal from throwing.
    const bool rowless = !storeWriter || !session.rowOpen;
    if (path && rowless) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    // Tells the caller whether the take's audio is settled. It is true when the file was saved, or
    // deliberately left out for a password field, and the row was written or there is no row. A
    // failed file write, or a row that could not be updated, leaves it false.
    bool accountedFor = false;
    if (path || secure) accountedFor = recorded.written || rowless;
    co_return ArchivedAudio{features, accountedFor, std::move(failures)};
}

// ---- Transcription ----

Task<DictationPipeline::Transcribed> DictationPipeline::transcribe(CapturedAudio audio, DictationSession session,
                                                                   std::optional<double> voicedMs) const {
    co_await resumeOn(ThreadPool::shared());
    Transcribed outcome;
    // Used at two places below, for a take without voice and for one the guard empties; store()
    // gets a copy each time.
    const HistoryWrite finishEmpty = [id = session.id](DictationStoring& history) {
        return history.finish(id, DictationStatus::empty, std::nullopt);
    };
    // Recognition is skipped for a take without any voice. The returned outcome then has no
    // dictation, which is how the caller sees that there is nothing to insert.
    if (!SilenceTrimmer::voicedRange(audio.samples)) {
        Task<StoreResult> finishing = store(finishEmpty, "finish", session);
        const StoreResult finished = co_await std::move(finishing);
        note(finished, outcome.storeFailures);
        co_return outcome;
    }
    // The take is cut where it lies: a long take is never held twice.
    SilenceTrimmer::Result trimmed = SilenceTrimmer::trim(std::move(audio.samples));

    // Read once, so the bias and the later filtering of applied terms work with the same rules
    // even if the user edits them meanwhile.
    const RulesSnapshot rules = vocabulary ? vocabulary->currentRules() : RulesSnapshot{};
    std::vector<VocabularyBias::Term> hints;
    if (session.editorHints) {
        Task<std::vector<VocabularyBias::Term>> gathering = session.editorHints->terms();
        hints = co_await std::move(gathering);
    }

    std::optional<VocabularyBias> bias = makeVocabularyBias(boostSavedWords && boostSavedWords(), rules.list(), hints);
    std::optional<Clock::Duration> settle;
    // Only terms from an editor ask for a settle time; a bias made from saved words alone is set
    // without one.
    if (!hints.empty()) settle = VocabularyBias::editorSettle;
    // Awaited before recognition starts, since the bias has to be in place for this take. The call
    // is made even when there is no bias.
    Task<void> biasing = engine->setVocabularyBias(std::move(bias), settle);
    co_await std::move(biasing);

    Task<Transcription> recognising = engine->transcribe(std::move(trimmed.samples));
    Transcription transcription = co_await std::move(recognising);
    transcription.boostTermsApplied = filterAppliedBoostTerms(transcription.boostTermsApplied, hints, rules.list());

    // Read before the history writes below, so their time does not count as recognition time.
    const std::int64_t asrDoneMs = session.millisecondsSincePress(clock->now());

    // The engine saw the take without its leading silence, so its times start too early. With 350
    // ms cut, a word at 0.20 s moves to 0.55 s of the full recording.
    const double shift = trimmed.headTrimmedMs / 1000.0;
    for (WordTiming& word : transcription.words) {
        word.start += shift;
        word.end += shift;
    }
    std::optional<std::int64_t> speechOnsetMs;
    // Uses the first word's shifted start, so it must come after the loop. A start of 0.55 s and a
    // first sample at 40 ms give 590 ms; a missing first-sample time counts as 0.
    if (!transcription.words.empty()) {
        speechOnsetMs = std::llround(transcription.words.front().start * 1000.0 + audio.firstSampleMs.value_or(0));
    }

    TranscriptionRecord record;
    // A copy on purpose: the blanking for password fields below changes only the record, and the
    // recognised words stay available for the insertion.
    record.transcription = transcription;
    record.rawText = transcription.text;
    record.asrDoneMs = asrDoneMs;
    record.speechOnsetMs = speechOnsetMs;
    record.boostTerms = transcription.boostTermsApplied;
    if (session.isSecure()) {
        // The words of a password field stay out of the history; the
        // timings are kept.
        record.transcription.text.clear();
        record.transcription.words.clear();
        record.transcription.boostTermsApplied.reset();
        record.rawText.clear();
        record.boostTerms.reset();
    }
    HistoryWrite recordWrite = [id = session.id, record](DictationStoring& history) {
        return history.recordTranscription(id, record);
    };
    Task<StoreResult> recording = store(std::move(recordWrite), "recordTranscription", session);
    const StoreResult recorded = co_await std::move(recording);
    note(recorded, outcome.storeFailures);

    // The session's own level wins over the general setting. The guard is told only whether
    // cleanup is on at all.
    const CleanupLevel level = session.cleanupLevel ? *session.cleanupLevel : settings().level;
    GuardedTranscript guarded = TranscriptGuard{}.apply(transcription, voicedMs, level != CleanupLevel::off);
    if (guarded.isEmpty) {
        // The guard can empty a text that was recognised. Its edits are then stored before the row
        // is closed, so the history shows what was removed, except for a password field.
        if (!guarded.edits.empty() && !session.isSecure()) {
            HistoryWrite editsWrite = [id = session.id, edits = guarded.edits](DictationStoring& history) {
                return history.appendEdits(id, edits);
            };
            Task<StoreResult> appending = store(std::move(editsWrite), "appendEdits", session);
            const StoreResult appended = co_await std::move(appending);
            note(appended, outcome.storeFailures);
        }
        Task<StoreResult> finishing = store(finishEmpty, "finish", session);
        const StoreResult finished = co_await std::move(finishing);
        note(finished, outcome.storeFailures);
        co_return outcome;
    }
    // Carries the guarded text and the untouched one side by side, because clean() delivers the
    // raw text when cleanup is off.
    outcome.dictation = TranscribedDictation{.text = std::move(guarded.text),
                                             .rawText = transcription.text,
                                             .asrDoneMs = asrDoneMs,
                                             .words = std::move(transcription.words),
                                             .guardEdits = std::move(guarded.edits)};
    co_return outcome;
}

// ---- Cleanup ----

Task<CleanedDictation> DictationPipeline::clean(TranscribedDictation transcribed, CleanupInputs inputs,
                                                std::optional<InsertionContext> context,
                                                std::optional<std::string> clipboard,
                                                S1MiniControls::Destination destination,
                                                std::optional<std::string> appName) const {
    co_await resumeOn(ThreadPool::shared());
    const CleanupLevel level = inputs.settings.level;
    const StyleOptions style = inputs.settings.style;

    // Off means the words exactly as recognised, so the raw text goes out with neither guard edits
    // nor expanded snippets.
    if (level == CleanupLevel::off) {
        CleanupRecord record;
        record.cleanerID = "deterministic";
        record.level = "off";
        record.outcome = "skipped";
        co_return CleanedDictation{transcribed.rawText, {}, record, std::nullopt};
    }

    const std::uint64_t started = clock->now();
    const TextPipelineOptions options = inputs.settings.pipelineOptions();
    // With snippets switched off the expander gets an empty list, so the trigger checks and
    // expansions below need no condition of their own.
    const SnippetExpander expander(options.snippets ? inputs.snippets : std::vector<Snippet>{}, inputs.now, clipboard,
                                   textPipeline.dateFormatter());
    // Taken before any cleanup, as the measure of what the rules must leave intact.
    const std::vector<std::string> initialTriggers = expander.matchingTriggers(transcribed.text);

    // Phrases hold both sides of each rule and snippet, what is spoken and what is written. Words
    // hold only the written side. Both lists must be complete before the first run, as the lambdas
    // below read them by reference.
    std::vector<std::string> protectedPhrases;
    std::vector<std::string> protectedWords;
    for (const DictionaryRule& rule : inputs.dictionary) {
        protectedPhrases.push_back(rule.heard);
        protectedPhrases.push_back(rule.written);
        protectedWords.push_back(rule.written);
    }
    if (options.snippets) {
        for (const Snippet& snippet : inputs.snippets) {
            protectedPhrases.push_back(snippet.trigger);
            protectedPhrases.push_back(snippet.expansion);
            protectedWords.push_back(snippet.expansion);
        }
    }

    std::vector<DictionaryRule> pipelineDictionary;
    const bool modelJoinsSpellings = needsModel(level) && smart;
    for (const DictionaryRule& rule : inputs.dictionary) {
        // Joined spellings are held back when a model will run, since it is left to apply them.
        // The full dictionary still goes into the model's request and into the rerun at the end.
        if (modelJoinsSpellings && rule.isJoinedSpelling()) continue;
        pipelineDictionary.push_back(rule);
    }
    // Rules are only ever dropped in the loop, so differing sizes mean that at least one was held
    // back. This later decides whether a rerun is needed.
    const bool ruleLeftOut = pipelineDictionary.size() != inputs.dictionary.size();

    // The transcribed text with only profanity handled, or untouched.
    auto fallback = [&]() {
        // Only the formal style together with the profanity option asks for a change here. In
        // other cases the guarded text goes out as it is, without edits.
        if (options.profanity && style == StyleOptions::formal()) {
            TextPipelineOptions profanityOnly = TextPipelineOptions::none();
            profanityOnly.profanity = true;
            profanityOnly.style = style;
            TextPipelineInput input{.text = transcribed.text,
                                    .dictionary = {},
                                    .snippets = {},
                                    .context = std::nullopt,
                                    .now = std::chrono::system_clock::now(),
                                    .clipboard = std::nullopt,
                                    .options = profanityOnly,
                                    .protectedPhrases = protectedPhrases,
                                    .protectedWords = protectedWords};
            return textPipeline.run(input);
        }
        return TextPipelineResult{transcribed.text, {}, {}, {}};
    };
    // One rule-based run; a result that damaged a snippet trigger is replaced
    // by the fallback.
    auto runPipeline = [&](const std::vector<DictionaryRule>& dictionary) {
        TextPipelineOptions withoutSnippets = options;
        // Snippets are expanded afterwards by the expander, so the rules never work on the text a
        // snippet puts in.
        withoutSnippets.snippets = false;
        TextPipelineInput input{.text = transcribed.text,
                                .dictionary = dictionary,
                                .snippets = {},
                                .context = context,
                                .now = inputs.now,
                                .clipboard = clipboard,
                                .options = withoutSnippets,
                                .protectedPhrases = protectedPhrases,
                                .protectedWords = protectedWords};
        TextPipelineResult result = textPipeline.run(input);
        // If the dictation held a trigger and the rules changed the list of matching ones, the
        // snippet could no longer expand properly, so the whole run is given up. Without triggers
        // at the start there is nothing to protect and the comparison is skipped.
        if (!initialTriggers.empty() && expander.matchingTriggers(result.text) != initialTriggers) {
            result = fallback();
        }
        return result;
    };
    // The fallback delivered when the rule-based cleanup ran out of time.
    auto timedOut = [&](CleanupRecord record) {
        // The record comes in as a copy and keeps its measured time; only the outcome changes.
        // Snippets are not expanded on this path, so a trigger stays as it was dictated.
        record.outcome = "timeout";
        TextPipelineResult guarded = fallback();
        std::vector<EditOp> edits = transcribed.guardEdits;
        append(edits, guarded.edits);
        return CleanedDictation{std::move(guarded.text), std::move(edits), std::move(record), std::nullopt};
    };

    const TextPipelineResult pipelined = runPipeline(pipelineDictionary);
    // The yardstick for the model's answer, which works on this text and not on the first
    // transcript.
    const std::vector<std::string> pipelineTriggers = expander.matchingTriggers(pipelined.text);
    const StageResult expanded = expander.apply(pipelined.text);
    // Covers the rules and the snippet expansion, but not the model, which has a budget of its
    // own.
    const double elapsed = millisecondsBetween(started, clock->now());

    CleanupRecord record;
    record.cleanerID = "deterministic";
    record.level = "basic";
    record.style = styleName(style);
    record.ms = std::llround(elapsed);
    record.outcome = "ok";

    // Checked after the run, so a slow run is not cut short; its result is dropped for the cheaper
    // fallback. Exactly the budget still passes.
    if (elapsed > cleanupBudget) {
        logger()->error("cleanup took {:.1f} ms; delivering the guarded text", elapsed);
        co_return timedOut(record);
    }

    // Notes may quote the dictated text.
    for (const std::string& note : pipelined.notes) logger()->debug("cleanup note: {}", note);
    std::vector<EditOp> edits = transcribed.guardEdits;
    append(edits, pipelined.edits);
    logger()->info("cleanup ok ms={:.2f} edits={}", elapsed, edits.size());

    // Reads edits and record by reference at the time of the call. Called after a rejected model
    // answer, it therefore returns the rule-based text with a record that names the model and its
    // outcome.
    auto ruleBased = [&]() {
        std::vector<EditOp> all = edits;
        append(all, expanded.edits);
        return CleanedDictation{expanded.text, std::move(all), record, std::nullopt};
    };

    if (!(needsModel(level) && !pipelined.text.empty() && smart)) co_return ruleBased();

    SmartCleanupRequest request;
    // The model gets the text with its triggers still unexpanded; they are expanded in its answer.
    request.text = pipelined.text;
    request.level = level;
    request.style = style;
    request.destination = destination;
    request.dictionary = inputs.dictionary;
    request.context = context;
    request.appName = appName;
    request.protectedPhrases = protectedPhrases;
    const Clock::Duration budget = smartBudget(TextMetrics::wordCount(pipelined.text));
    Task<std::optional<ReadyCleanup>> cleaning = cleanupOnMainQueue(smart, std::move(request), budget);
    std::optional<ReadyCleanup> ready = co_await std::move(cleaning);

    // Kept apart from record.ms, because the rerun below computes that anew and must add the
    // model's time again.
    std::int64_t modelMs = 0;
    if (ready) {
        const SmartCleanupResult& result = ready->result;
        modelMs = result.milliseconds;
        record.cleanerID = ready->model.id;
        record.cleanerRev = ready->model.revision;
        record.level = std::string(rawValue(level));
        // Adds to the time of the rules, which is already set above, so the record shows the whole
        // cleanup.
        record.ms = *record.ms + result.milliseconds;
        record.outcome = std::string(rawValue(result.outcome));
        record.promptSha = result.promptSHA;
        if (smartDiagnostic) {
            // Only the outcome and the time are passed on, not the text.
            smartDiagnostic("smart cleanup " + std::string(rawValue(result.outcome)) +
                            " ms=" + std::to_string(result.milliseconds));
        }
        // The answer must match exactly the same triggers in the same order, or its snippets would
        // come out differently from what was dictated.
        const bool triggersKept = expander.matchingTriggers(result.text) == pipelineTriggers;
        if (!triggersKept) record.outcome = "guard-rejected";
        // Without the model's own text the joined spellings left to it must
        // still be applied: the rule-based run below does that.
        const bool modelTextUsed = triggersKept && result.outcome == SmartOutcome::ok;
        // Three ways lead on from here. A usable answer is delivered. If it is not usable and no
        // rule was held back, lost triggers bring back the rule-based text, while with the
        // triggers kept result.text is still delivered. If it is not usable and a rule was held
        // back, control falls through to the rerun.
        if (modelTextUsed || !ruleLeftOut) {
            if (!triggersKept) co_return ruleBased();
            const StageResult expandedResult = expander.apply(result.text);
            // The model's edit is taken against the text it was given, before expansion. The edits
            // are then added in the order the stages ran.
            if (auto modelEdit = result.edit(pipelined.text)) edits.push_back(*modelEdit);
            append(edits, result.postEdits);
            append(edits, expandedResult.edits);
            std::optional<std::string> deterministic;
            // Both sides are compared after expansion, so an expanded snippet alone does not count
            // as a change by the model.
            if (expanded.text != expandedResult.text) deterministic = expanded.text;
            co_return CleanedDictation{expandedResult.text, std::move(edits), record, std::move(deterministic)};
        }
    }

    // Reached without a rule held back only if the model gave no answer at all; the first run
    // already used the whole dictionary, so its result stands.
    if (!ruleLeftOut) co_return ruleBased();

    // The model gave no text: the joined spellings it was left go back to
    // the rule-based pipeline.
    const std::uint64_t rerunStarted = clock->now();
    // Starts again from the transcribed text with the full dictionary, not from the first run's
    // output.
    const TextPipelineResult rerun = runPipeline(inputs.dictionary);
    const StageResult rerunExpanded = expander.apply(rerun.text);
    // The two rule-based runs count together against the budget, without the wait for the model.
    // Runs of 20 and 25 ms make 45 ms and pass a budget of 50, while a model time of 900 ms brings
    // the recorded time to 945.
    const double total = elapsed + millisecondsBetween(rerunStarted, clock->now());
    record.ms = std::llround(total) + modelMs;
    if (total > cleanupBudget) {
        logger()->error("Basic fallback took {:.1f} ms; delivering the guarded text", total);
        co_return timedOut(record);
    }
    // Built anew from the guard's edits, because those of the first run describe a text that is
    // not delivered.
    std::vector<EditOp> rerunEdits = transcribed.guardEdits;
    append(rerunEdits, rerun.edits);
    append(rerunEdits, rerunExpanded.edits);
    co_return CleanedDictation{rerunExpanded.text, std::move(rerunEdits), record, std::nullopt};
}

// ---- Partial audio ----

Task<std::optional<CapturedAudio>> DictationPipeline::recoverPartialAudio(DictationSession session) const {
    // An absent archive, a missing file, a failed read and a file without samples all give the
    // same empty result, so the caller has one case to handle. The file itself is left in place.
    if (!archive) co_return std::nullopt;
    co_await resumeOn(ThreadPool::shared());
    CapturedAudio audio;
    try {
        const std::filesystem::path url = archive->partialURL(session.id);
        if (!std::filesystem::exists(url)) co_return std::nullopt;
        audio = recoveredAudio(url);
    } catch (...) {
        logger()->error("partial audio recovery failed: {}", currentErrorText());
        co_return std::nullopt;
    }
    if (audio.samples.empty()) co_return std::nullopt;
    co_return audio;
}

CapturedAudio DictationPipeline::recoveredAudio(const std::filesystem::path& url, double longestTake) {
    // The limit is counted in samples, seconds times sample rate, and is passed to the read so
    // that an overlong file does not fill the memory. A negative length counts as 0.
    const auto most = static_cast<std::uint64_t>(std::max(longestTake, 0.0) * AudioArchive::sampleRate);
    AudioArchive::Samples read = AudioArchive::read(url, most);
    if (read.cut) {
        logger()->warn("recovery: {} holds {:.0f} s of audio, more than the longest take; read only its first {:.0f} s",
                       url.filename().string(), static_cast<double>(read.heldCount) / AudioArchive::sampleRate,
                       longestTake);
    }
    CapturedAudio audio;
    audio.samples = std::move(read.samples);
    audio.sampleRate = AudioArchive::sampleRate;
    audio.deviceTransport = "recovered";
    // The time of the key press is not known from the file, so the recovered take starts at 0. Its
    // length comes from the sample count: as many samples as the rate make 1000 ms.
    audio.captureStartMs = 0;
    audio.audioMs = static_cast<double>(audio.samples.size()) * 1000.0 / AudioArchive::sampleRate;
    return audio;
}

// Returns false instead of throwing, which keeps the loop of runFlusher going; it leaves its
// position unchanged on false and offers the same samples again with the next batch.
Task<bool> DictationPipeline::appendPartialAudio(std::vector<float> samples, DictationSession session) const {
    if (!archive) co_return false;
    co_await resumeOn(ThreadPool::shared());
    try {
        archive->appendPartial(samples, session.id);
    } catch (...) {
        logger()->error("partial audio write failed: {}", currentErrorText());
        co_return false;
    }
    co_return true;
}

}  // namespace quillbox
