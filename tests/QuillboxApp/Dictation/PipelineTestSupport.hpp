/*
 * Gives dictation tests a whole pipeline whose time, recognition results and failures are set by
 * hand. PipelineFixture owns the collaborators and passes them on as shared pointers, so a test
 * scripts the same engine, vocabulary and cleaner that the pipeline calls, and reads afterwards
 * what they recorded. One manual clock serves the pipeline, the engine and the date formatter, and
 * the last two move it forward to imitate slow work. Settings are read through callbacks at the
 * time of use. FailingStore and FullArchive take the same roles as the store writer and the
 * archive when writes have to fail.
 */
#pragma once

// A dictation pipeline over a real history file and audio archive in a
// temporary folder, the real text pipeline, and scripted engine, clock,
// vocabulary and model cleaner.

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/ReadyCleanup.hpp"
#include "QuillboxApp/Dictation/TranscriptStoreWriter.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {

// Uptime that moves only when told.
class ManualDictationClock final : public DictationClock {
public:
    std::uint64_t now() const override { return nanos.load(); }
    // Finishes at once: the sleep adds its whole length to the clock instead of waiting, so
    // timeouts cost no real time. Ticks of the duration are added as nanoseconds.
    Task<void> sleep(Clock::Duration duration) const override {
        nanos.fetch_add(static_cast<std::uint64_t>(duration.count()));
        co_return;
    }
    // 200 ms adds 200,000,000 ns; fractions are rounded to the nearest nanosecond.
    void advanceMs(double ms) { nanos.fetch_add(static_cast<std::uint64_t>(std::llround(ms * 1e6))); }

    // Starts at 10 s of uptime. It is mutable because sleep is const and still has to move the
    // time.
    mutable std::atomic<std::uint64_t> nanos{10'000'000'000ULL};
};

// An engine that answers with a scripted transcription (or failure) and
// remembers what it was given.
class ScriptedEngine final : public DictationEngine {
public:
    EngineState state() const override { return EngineState::ready("scripted", 0); }
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias) override {
        std::lock_guard lock(mutex);
        biases.push_back(std::move(bias));
        // An empty entry marks the call that gave no settle time, which keeps settles and biases
        // the same length, so that one index describes one call in both.
        settles.push_back(std::nullopt);
        co_return;
    }
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias,
                                 std::optional<Clock::Duration> settleWithin) override {
        std::lock_guard lock(mutex);
        biases.push_back(std::move(bias));
        settles.push_back(settleWithin);
        co_return;
    }
    // The order matters: the sample count is recorded and the time spent before the failure is
    // thrown, so a failed recognition is still counted and still costs recognitionMs.
    Task<Transcription> transcribe(std::vector<float> samples) override {
        {
            std::lock_guard lock(mutex);
            received.push_back(samples.size());
        }
        if (clock && recognitionMs > 0) clock->advanceMs(recognitionMs);
        if (failure) throw std::runtime_error(*failure);
        co_return result;
    }
    Task<std::optional<std::string>> preview(std::vector<float>) override { co_return std::nullopt; }

    // Copied out on each call, so one scripted result answers any number of transcriptions.
    Transcription result;
    std::optional<std::string> failure;
    // Not owned, so it must outlive its use here. While it is null, recognition takes no time
    // whatever recognitionMs says.
    ManualDictationClock* clock = nullptr;
    double recognitionMs = 0;

    // Guards the recorded lists below while they are written. The scripted fields above are read
    // without it, so set them before the engine is in use.
    std::mutex mutex;
    std::vector<std::optional<VocabularyBias>> biases;
    std::vector<std::optional<Clock::Duration>> settles;
    std::vector<std::size_t> received;  // sample counts
};

// The history writer over a real store that fails one chosen write as a
// full disk does; every other write goes through.
class FailingStore final : public DictationStoring {
public:
    // The second argument is the name of the method that is to fail, such as "finish". A name that
    // matches none lets every write through.
    FailingStore(std::shared_ptr<TranscriptStore> store, std::string failing)
        : writer_(std::move(store)), failing_(std::move(failing)) {}

    // Like the other writes here, this is a plain function and not a coroutine, so a chosen
    // failure is thrown by the call itself, before there is a Task to await.
    Task<std::string> begin(DictationStart start) override {
        check("begin");
        return writer_.begin(std::move(start));
    }
    Task<void> recordCapture(std::string id, CaptureRecord capture) override {
        check("recordCapture");
        return writer_.recordCapture(std::move(id), std::move(capture));
    }
    Task<void> recordTranscription(std::string id, TranscriptionRecord record) override {
        check("recordTranscription");
        return writer_.recordTranscription(std::move(id), std::move(record));
    }
    Task<void> appendEdits(std::string id, std::vector<EditOp> edits) override {
        check("appendEdits");
        return writer_.appendEdits(std::move(id), std::move(edits));
    }
    Task<void> recordInsertion(std::string id, InsertionRecord record) override {
        check("recordInsertion");
        return writer_.recordInsertion(std::move(id), std::move(record));
    }
    Task<void> recordInsertVerdict(std::string id, std::string outcome,
                                   std::optional<std::int64_t> pasteReceiptMs) override {
        check("recordInsertVerdict");
        return writer_.recordInsertVerdict(std::move(id), std::move(outcome), pasteReceiptMs);
    }
    Task<void> recordLock(std::string id, DictationMode mode, DictationTrigger trigger) override {
        check("recordLock");
        return writer_.recordLock(std::move(id), mode, trigger);
    }
    Task<void> reopen(std::string id) override {
        check("reopen");
        return writer_.reopen(std::move(id));
    }
    Task<void> finish(std::string id, DictationStatus status, std::optional<std::string> errorMessage) override {
        check("finish");
        return writer_.finish(std::move(id), status, std::move(errorMessage));
    }
    Task<void> remove(std::string id) override {
        check("remove");
        return writer_.remove(std::move(id));
    }

    // Public, so a test can compare a reported error with the exact text.
    static constexpr const char* message = "database or disk is full";

private:
    void check(const char* operation) const {
        if (failing_ == operation) throw std::runtime_error(message);
    }

    TranscriptStoreWriter writer_;
    std::string failing_;
};

// An archive whose disk is full: every write fails.
class FullArchive final : public DictationArchiving {
public:
    explicit FullArchive(std::filesystem::path folder) : folder_(std::move(folder)) {}

    AudioArchive::Entry write(std::span<const float>, const std::string&) const override { fail(); }
    void appendPartial(std::span<const float>, const std::string&) const override { fail(); }
    void discardPartial(const std::string&) const noexcept override {}
    void discard(const std::string&) const noexcept override {}
    // Still works out a path, such as A.partial.wav in the folder for the id A, although no write
    // ever creates the file.
    std::filesystem::path partialURL(const std::string& id) const override { return folder_ / (id + ".partial.wav"); }
    const std::filesystem::path& directory() const override { return folder_; }

private:
    // Marked noreturn so that write can end in this call without returning an entry.
    [[noreturn]] static void fail() {
        throw std::system_error(ENOSPC, std::generic_category(), "cannot write the take");
    }
    std::filesystem::path folder_;
};

class ListVocabulary final : public VocabularyProviding {
public:
    // The snapshot is built from the list on each call, so a rule changed by a test shows up at
    // the next call.
    RulesSnapshot currentRules() const override { return RulesSnapshot(rules); }
    std::vector<Snippet> currentSnippets() const override { return snippets; }

    std::vector<DictionaryRule> rules;
    std::vector<Snippet> snippets;
};

// A model cleaner that answers with a scripted result and remembers the
// requests and budgets it was given.
class ScriptedSmart final : public SmartCleaning {
public:
    void prewarm(CleanupLevel level, std::string key) override {
        holds.push_back("prewarm " + std::string(rawValue(level)) + " " + key);
    }
    // Goes into the same list as the prewarms, so a test can check that a release follows its
    // prewarm.
    void releasePrewarm(std::string key) override { holds.push_back("release " + key); }
    Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest request, Clock::Duration within) override {
        // Asked inside the coroutine, so it tells where the cleanup runs. With no onMain set,
        // false is recorded.
        onMainQueue.push_back(onMain && onMain());
        requests.push_back(request);
        budgets.push_back(within);
        // Comes after the recording, so a request that gets no answer is still listed with its
        // budget.
        if (!answer) co_return std::nullopt;
        // A copy, so that echo replaces the text of this reply and leaves the scripted answer as
        // it was.
        ReadyCleanup ready = *answer;
        if (echo) ready.result.text = request.text;
        co_return ready;
    }

    std::optional<ReadyCleanup> answer;
    bool echo = false;  // answer with the request's own text
    std::vector<SmartCleanupRequest> requests;
    std::vector<Clock::Duration> budgets;
    std::vector<std::string> holds;  // the prewarms and releases, in order
    std::function<bool()> onMain;     // whether the caller runs on the main queue
    std::vector<bool> onMainQueue;  // per request
};

// Stands in for the application's main queue while it lives: a serial
// executor on a thread of its own that knows when it is running a job.
class TestMainQueue final : public Executor {
public:
    // The serial executor is a member and so already exists when this body installs the queue. The
    // destructor uninstalls it first, while that executor is still alive.
    TestMainQueue() { MainQueue::install(this); }
    ~TestMainQueue() override { MainQueue::install(nullptr); }
    void post(Job job) override {
        serial_.post([job = std::move(job)] {
            running() = true;
            job();
            running() = false;
        });
    }
    // One flag per thread: it is true only on the thread that is inside a job, and other threads
    // read their own copy, which stays false. Being static, it can be asked without the queue at
    // hand.
    static bool& running() {
        thread_local bool flag = false;
        return flag;
    }

private:
    SerialExecutor serial_{SerialExecutor::ownThread};
};

// Sine tone between stretches of silence, at 16 kHz.
inline std::vector<float> toneWithSilence(double leadSeconds, double toneSeconds, double tailSeconds) {
    std::vector<float> samples;
    const auto count = [](double seconds) { return static_cast<std::size_t>(seconds * 16000); };
    samples.resize(count(leadSeconds), 0.0F);
    for (std::size_t i = 0; i < count(toneSeconds); ++i) {
        samples.push_back(0.3F * static_cast<float>(std::sin(2 * 3.14159265358979 * 220.0 * i / 16000.0)));
    }
    // Grows from the present size, so the tail is added after the lead and the tone.
    samples.resize(samples.size() + count(tailSeconds), 0.0F);
    return samples;
}

inline CapturedAudio captured(std::vector<float> samples) {
    CapturedAudio audio;
    // At 16 samples per millisecond, 16,000 samples make 1000 ms. This has to come before the move
    // below, after which the size can no longer be relied on.
    audio.audioMs = static_cast<double>(samples.size()) / 16.0;
    audio.samples = std::move(samples);
    audio.sampleRate = 16000;
    audio.deviceUID = "usb-mic-1";
    audio.deviceName = "Desk Mic";
    audio.deviceTransport = "usb";
    audio.firstSampleMs = 42.4;
    audio.firstNonzeroMs = 47.5;
    audio.captureStartMs = 30.5;
    return audio;
}

inline Transcription transcriptionOf(std::string text, std::vector<WordTiming> words = {}) {
    Transcription transcription;
    transcription.text = std::move(text);
    transcription.words = std::move(words);
    transcription.engineID = "scripted";
    transcription.processingSeconds = 0.2;
    return transcription;
}

inline CleanupSettings settingsAt(CleanupLevel level, StyleOptions style = StyleOptions::formal()) {
    CleanupSettings settings;
    settings.level = level;
    settings.style = style;
    return settings;
}

class PipelineFixture {
public:
    PipelineFixture() {
        engine->clock = clock.get();
        smart->onMain = [] { return TestMainQueue::running(); };
    }

    // The callbacks hold this, so the fixture must outlive every pipeline made here and must not
    // be moved. A test may call it again for a second pipeline, which shares the same store, clock
    // and engine.
    DictationPipeline makePipeline() {
        return DictationPipeline{
            .storeWriter = std::make_shared<TranscriptStoreWriter>(store),
            .unopenedHistory = std::nullopt,
            .archive = DictationArchiving::over(AudioArchive(dir.path())),
            .engine = engine,
            .clock = clock,
            .audioRetention = [this] { return retention; },
            .vocabulary = vocabulary,
            .boostSavedWords = [this] { return boost; },
            .editorHints = [] { return false; },
            .settings = [this] { return settings; },
            .appStyles = [] { return AppCleanupStyles{}; },
            .textPipeline = TextPipeline(nullptr, slowDates(), nullptr),
            .smart = smart,
            .smartDiagnostic = [this](const std::string& line) { diagnostics.push_back(line); },
            .cleanupBudget = 50,
        };
    }

    // A date formatter that costs `dateCostMs` of uptime.
    DateFormatter slowDates() {
        // The cost is read on each call, so a test can make dates slow after the pipeline was
        // built. The text is the same for any instant.
        return [this](Instant) {
            clock->advanceMs(dateCostMs);
            return std::string("15 December 2026");
        };
    }

    DictationSession session(std::string id = "5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A01") {
        DictationSession session;
        session.id = std::move(id);
        session.startedAt = instantFromSecondsSince1970(1'765'800'000);
        // Taken from the manual clock, so time measured from the key press grows only as a test or
        // a fake advances it. startedAt is a fixed calendar time and does not follow that clock.
        session.keyDownAt = clock->now();
        return session;
    }
    DictationSession openedSession(std::string id = "5B0E2C43-8C3F-4D0B-9A61-2F7D3C1E9A01") {
        DictationSession opened = session(std::move(id));
        DictationTarget target;
        target.appName = "Notes";
        // Waits for the begin to end and keeps whether the row was written, so the session carries
        // the real outcome.
        opened.rowOpen = blockingWait(pipeline.begin(opened, target)).written;
        return opened;
    }

    // Uses the same fixed instant as session, which keeps results that depend on the date
    // repeatable.
    CleanupInputs inputs() const {
        return CleanupInputs{settings, vocabulary->rules, vocabulary->snippets, instantFromSecondsSince1970(1'765'800'000)};
    }
    TranscribedDictation transcribed(std::string text) const {
        return TranscribedDictation{text, text, 500, {}, {}};
    }
    // Runs the cleanup step alone, without capture or recognition, and blocks the calling thread
    // until it ends.
    CleanedDictation clean(std::string text) {
        return blockingWait(pipeline.clean(transcribed(std::move(text)), inputs(), std::nullopt, std::nullopt,
                                           S1MiniControls::Destination::general, std::string("Notes")));
    }

    // Declared first, so the main queue is installed before the other members are built and
    // removed only after they are gone.
    TestMainQueue mainQueue;
    TempDir dir;
    std::shared_ptr<TranscriptStore> store = std::make_shared<TranscriptStore>(dir / "quillbox.sqlite");
    std::shared_ptr<ManualDictationClock> clock = std::make_shared<ManualDictationClock>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ListVocabulary> vocabulary = std::make_shared<ListVocabulary>();
    std::shared_ptr<ScriptedSmart> smart = std::make_shared<ScriptedSmart>();
    AudioRetentionPolicy retention;
    bool boost = true;
    CleanupSettings settings = settingsAt(CleanupLevel::basic);
    double dateCostMs = 0;
    std::vector<std::string> diagnostics;
    // Must stay last: makePipeline reads the members above, which have to be initialized by then.
    DictationPipeline pipeline = makePipeline();
};

}  // namespace quillbox::test
