/*
 * Sends an audio file through the dictation pipeline as one take, without a microphone or a text
 * field, and reports through the log and quit(). run() decodes the file, waits for the engine,
 * builds a pipeline over a folder made for this run and, when the cleanup level needs a model,
 * waits for that too. dictate() then opens the history row, archives the audio, transcribes,
 * cleans and records the result, in that order, because the steps use what earlier ones return.
 * Failures travel as exceptions up to run(), which turns them into quit(false).
 */
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "QuillboxCore/Cleanup/S1MiniControls.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/WaitUntil.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Utf8.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/HostEngine.hpp"
#include "QuillboxApp/Dictation/TranscriptStoreWriter.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"

namespace quillbox::PipelineSelfTest {

using namespace std::chrono_literals;

namespace {

constexpr double sampleRate = 16000;
// Applies to each of the two waits separately. Running out ends the run for the engine but not for
// the cleanup model.
constexpr Clock::Duration waitLimit = 600s;

std::shared_ptr<spdlog::logger> logger() { return Log::category("selftest"); }

// The folder the run's folder goes in, refused with its name and the reason
// when it cannot hold one.
void checkTemporaryDirectory(const std::filesystem::path& folder) {
    const auto refuse = [&](const std::string& reason) {
        return SelfTestError::temporaryDirectoryUnusable(folder.string(), reason);
    };
    if (folder.empty()) throw refuse("is an empty path");
    if (!folder.is_absolute()) throw refuse("is not an absolute path");
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    // Tested before the error code, which may be set for a missing folder as well, so that this
    // case keeps its plain wording. The status follows links, so a link to a folder passes.
    if (status.type() == std::filesystem::file_type::not_found) throw refuse("does not exist");
    if (error) throw refuse("cannot be examined: " + error.message());
    if (!std::filesystem::is_directory(status)) throw refuse("is not a folder");
}


// The file's samples through the checked decoder; a refusal names the file.
Task<std::vector<float>> loadSamples(std::shared_ptr<const AudioFileDecoding> decoder, std::string path) {
    try {
        // The path is passed without a move because the handler below still needs it for its
        // message.
        Task<DecodedAudioFile> loading = AudioFileTranscription::load(std::move(decoder), path);
        co_return (co_await std::move(loading)).samples;
    } catch (const AudioFileError& error) {
        throw SelfTestError::audioFileRefused(path, error.what(), error.reason());
    }
}

// Ends the run when one of its history or archive writes failed: the take
// would be reported as a success that the history does not hold.
void requireStored(const std::vector<DictationPipeline::StoreFailure>& failures) {
    if (failures.empty()) return;
    std::string text;
    for (const auto& failure : failures) text += (text.empty() ? "" : "; ") + failure.description();
    throw SelfTestError::storeFailed(std::move(text));
}

void requireStored(const DictationPipeline::StoreResult& result) {
    if (result.failure) requireStored({*result.failure});
}

std::int64_t insertDoneMilliseconds(std::uint64_t now, std::uint64_t keyDownAt) {
    // The unsigned difference is read as signed, so a reading earlier than the key-down comes out
    // negative and is raised to 0 below instead of becoming a huge time. 1,234,600,000 ns gives
    // 1234.6 ms before rounding.
    const auto elapsed = static_cast<std::int64_t>(now - keyDownAt);
    const std::int64_t rounded = roundedMilliseconds(static_cast<double>(elapsed) / 1e9 * 1000.0);
    return rounded < 0 ? 0 : rounded;
}

}  // namespace

std::filesystem::path systemTemporaryDirectory() {
    const char* folder = std::getenv("TMPDIR");
    // Only an unset variable falls back to /tmp. One that is set but empty gives an empty path,
    // which the folder check refuses.
    return folder ? std::filesystem::path(folder) : std::filesystem::path("/tmp");
}

std::filesystem::path makeRunFolder(const std::filesystem::path& temporaryDirectory, const std::string& prefix) {
    checkTemporaryDirectory(temporaryDirectory);
    const auto folder = temporaryDirectory / (prefix + newUUIDString());
    // Makes the folder for the owner alone, and fails on a name that already exists instead of
    // sharing that folder.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + folder.string());
    }
    return folder;
}

// Replaces only the level, in a loaded copy; the other saved settings apply as they are, and the
// preferences are not written.
CleanupSettings settings(CleanupLevel cleanupLevel, const Preferences& defaults) {
    CleanupSettings saved = CleanupSettings::load(defaults);
    saved.level = cleanupLevel;
    return saved;
}

// The wait ends when loading does, whether it went well or not, so the failed state has to be
// checked afterwards. Any other state lets the run go on.
Task<void> waitForEngine(std::shared_ptr<EngineHost> host, Scheduler& scheduler) {
    Task<bool> waiting = waitUntil([host] { return !host->state().isLoading(); },
                                   [host](Executor& executor, std::function<void()> changed) {
                                       return host->observe(executor, std::move(changed));
                                   },
                                   MainQueue::shared(), waitLimit, scheduler);
    const bool ended = co_await std::move(waiting);
    if (!ended) throw SelfTestError::engineTimeout();
    if (const auto* failed = std::get_if<EngineState::Failed>(&host->state().value)) {
        throw SelfTestError::engineFailed(failed->message);
    }
}

Task<void> waitForCleanupModel(std::shared_ptr<CleanupModelManaging> selection, Scheduler& scheduler) {
    Task<bool> waiting = waitUntil(
        [selection] {
            const CleanerState state = selection->state();
            // A model that cannot run here is as final as one that failed:
            // the take gets the rule-based text at once.
            return state.is<CleanerState::Ready>() || state.is<CleanerState::Failed>() ||
                   state.is<CleanerState::Absent>() || state.is<CleanerState::Unavailable>();
        },
        [selection](Executor& executor, std::function<void()> changed) {
            return selection->observeState(executor, [changed = std::move(changed)](const CleanerState&) { changed(); });
        },
        MainQueue::shared(), waitLimit, scheduler);
    // Past the limit the run goes on with the model in whatever state it is.
    co_await std::move(waiting);
}

// Takes the pipeline and the samples by value, so that the coroutine owns them while it is
// suspended. It returns to the main queue after each pipeline step, before it touches the result.
Task<RunOutcome> dictate(DictationPipeline pipeline, std::vector<float> samples) {
    Executor& main = MainQueue::shared();
    co_await resumeOn(main);
    // Counted before the samples are moved away below. 24,000 samples at 16,000 a second make a
    // clip of 1500 ms.
    const std::size_t sampleCount = samples.size();
    const double clipMs = static_cast<double>(sampleCount) * 1000.0 / sampleRate;
    CapturedAudio captured;
    captured.samples = std::move(samples);
    captured.sampleRate = sampleRate;
    captured.deviceName = "file";
    captured.deviceTransport = "file";
    // Nothing was captured live, so the timing marks are all 0 and only the length comes from the
    // file.
    captured.firstSampleMs = 0;
    captured.firstNonzeroMs = 0;
    captured.captureStartMs = 0;
    captured.audioMs = clipMs;

    const std::uint64_t keyDownAt = pipeline.clock->now();
    DictationSession session;
    session.id = newUUIDString();
    session.startedAt = std::chrono::system_clock::now();
    session.keyDownAt = keyDownAt;
    DictationTarget target;
    target.appName = "pipeline-selftest";

    const DictationPipeline::StoreResult opened = co_await pipeline.begin(session, target);
    co_await resumeOn(main);
    // Throws before the take goes further when the row could not be written.
    requireStored(opened);
    // Must be set before the session is handed to the next steps, which receive it with this mark.
    session.rowOpen = opened.written;

    // Treats the key as held for exactly the length of the clip: 1500 for a clip of 1.5 s.
    const std::int64_t keyUpMs = roundedMilliseconds(clipMs);
    const DictationPipeline::ArchivedAudio archived = co_await pipeline.archiveAudio(captured, session, keyUpMs);
    co_await resumeOn(main);
    requireStored(archived.storeFailures);
    // Transcription takes this measure as input, so the audio has to be archived first.
    const double voicedMs = archived.features.voicedMs;

    const DictationPipeline::Transcribed transcription = co_await pipeline.transcribe(captured, session, voicedMs);
    co_await resumeOn(main);
    requireStored(transcription.storeFailures);
    const std::optional<TranscribedDictation>& transcribed = transcription.dictation;

    RunOutcome outcome;
    outcome.voicedMs = voicedMs;
    outcome.sampleCount = sampleCount;
    // No dictation is not an error here: the outcome then carries just the voiced time and the
    // sample count, and its other fields keep their defaults.
    if (transcribed) {
        const CleanupInputs inputs = pipeline.currentInputs(std::chrono::system_clock::now());
        const CleanedDictation cleaned = co_await pipeline.clean(
            *transcribed, inputs, std::nullopt, std::nullopt, S1MiniControls::Destination::general, std::nullopt);
        co_await resumeOn(main);

        DeliveryResult delivery;
        // No text is inserted anywhere, so the record says so, while the cleaned text still goes
        // into the history as the final text.
        delivery.method = DeliveryResult::Method::none;
        delivery.outcome = DeliveryResult::Outcome::unknown();
        delivery.finalText = cleaned.text;
        const std::int64_t insertDoneMs = insertDoneMilliseconds(pipeline.clock->now(), session.keyDownAt);
        const InsertionRecord record = DictationPipeline::insertionRecord(delivery, cleaned, insertDoneMs);
        // The writes are named before they are awaited: GCC 12 destroys
        // capturing lambda temporaries of a co_await expression twice.
        const DictationPipeline::HistoryWrite insertion = [record, id = session.id](DictationStoring& history) {
            return history.recordInsertion(id, record);
        };
        const DictationPipeline::StoreResult inserted =
            co_await pipeline.store(insertion, "recordInsertion", session);
        co_await resumeOn(main);
        requireStored(inserted);
        // An empty list of edits causes no write.
        if (!cleaned.edits.empty()) {
            const DictationPipeline::HistoryWrite edits = [edits = cleaned.edits,
                                                           id = session.id](DictationStoring& history) {
                return history.appendEdits(id, edits);
            };
            const DictationPipeline::StoreResult appended = co_await pipeline.store(edits, "appendEdits", session);
            co_await resumeOn(main);
            requireStored(appended);
        }

        outcome.rawText = transcribed->rawText;
        outcome.cleanedText = cleaned.text;
        outcome.timings = transcribed->words;
        outcome.asrMs = transcribed->asrDoneMs;
    }
    co_return outcome;
}

Task<void> run(std::string audioPath, std::shared_ptr<EngineHost> engineHost,
               std::shared_ptr<CleanupSelection> cleanerHost, Environment environment) {
    Executor& main = MainQueue::shared();
    Scheduler& scheduler = *environment.scheduler;
    try {
        Task<std::vector<float>> loading = loadSamples(environment.audioDecoder, audioPath);
        std::vector<float> samples = co_await std::move(loading);
        co_await resumeOn(main);
        // A folder that cannot hold the run's is refused before the wait for
        // the engine, which may take a while.
        checkTemporaryDirectory(environment.temporaryDirectory);
        co_await waitForEngine(engineHost, scheduler);

        // Checks the temporary folder once more, since it may have changed during the wait for the
        // engine.
        const std::filesystem::path folder =
            makeRunFolder(environment.temporaryDirectory, "quillbox-pipeline-selftest-");
        const std::filesystem::path databaseURL = folder / "quillbox.sqlite";
        const AudioArchive archive(folder);
        auto store = std::make_shared<TranscriptStore>(databaseURL);

        DictationPipeline pipeline = DictationPipeline::live(
            store, archive, std::make_shared<HostEngine>(engineHost, main), std::make_shared<EmptyVocabulary>(),
            cleanerHost, environment.defaults,
            TextPipeline(std::make_shared<SpokenNumberFormatter>(), SnippetExpander::defaultDateFormatter,
                         environment.tagger));
        // Without the switch, or with a level that is not recognized, the settings made by live()
        // stay in place. The replacement loads the preferences afresh on each call and captures
        // what it needs by value, because the pipeline is moved away later.
        if (const auto text = argumentValue("--cleanup-level", environment.arguments)) {
            if (const auto level = fromRawValue<CleanupLevel>(*text)) {
                pipeline.settings = [defaults = environment.defaults, level = *level] {
                    return settings(level, *defaults);
                };
            }
        }

        // Must follow the override above, so that the level asked for decides whether the model is
        // waited for.
        if (needsModel(pipeline.settings().level)) {
            co_await waitForCleanupModel(cleanerHost, scheduler);
        }

        Task<RunOutcome> dictating = dictate(std::move(pipeline), std::move(samples));
        RunOutcome outcome = co_await std::move(dictating);
        co_await resumeOn(main);
        // Filled in here because dictate() does not know the run's folder.
        outcome.databasePath = databaseURL.string();
        outcome.archivePath = (folder / "audio").string();

        logger()->info("{}", summaryLine(outcome));
        logger()->info("{}", cleanerLine(cleanerHost->state()));
        logger()->info("{}", verdictLine(outcome));
    } catch (const std::exception& error) {
        logger()->error("pipeline selftest failed: {}", text::escapedForLog(failureText(error)));
        environment.quit(false);
        // Leaves before the call below, so a failed run quits only once.
        co_return;
    }
    // Stands outside the try block, so an exception thrown by this call is not followed by
    // quit(false). It reports that the run got to its end; what was recognized is left to the
    // verdict line.
    environment.quit(true);
}

}  // namespace quillbox::PipelineSelfTest
