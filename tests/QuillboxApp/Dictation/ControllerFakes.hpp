#pragma once

// Recording fakes of every port of the dictation controller, for tests that
// run it in virtual time with the main queue drained by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxCore/Support/Async/AsyncEvent.hpp"
#include "QuillboxCore/Support/Async/Executor.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxApp/Dictation/CorrectionObserving.hpp"
#include "QuillboxApp/Dictation/DictationCapturing.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "QuillboxApp/Dictation/DictationEngine.hpp"
#include "QuillboxApp/Dictation/DictationInserting.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Dictation/SoundPlayer.hpp"

namespace quillbox::test {

inline Task<void> waitFor(std::shared_ptr<AsyncEvent> gate) {
    if (gate) co_await gate->wait();
}

// Drains the main queue until the condition holds, while work on the thread
// pool (the pipeline's steps) comes back to it. Fails the test after 20 s of
// real time instead of hanging.
template <class Condition>
bool drainUntil(ManualExecutor& main, Condition condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        main.drain();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "the condition did not come true";
            return false;
        }
        std::this_thread::yield();
    }
}

// The history writes a dictation makes, one line each ("finish <id> empty"),
// recorded from whichever thread runs them.
class RecordingStore final : public DictationStoring {
public:
    Task<std::string> begin(DictationStart start) override {
        note("begin " + start.id);
        co_return start.id;
    }
    Task<void> recordCapture(std::string id, CaptureRecord capture) override {
        co_await waitFor(captureGate);
        note("recordCapture " + id + " keyUp " + std::to_string(capture.keyUpMs.value_or(-1)) +
             (capture.audioPath ? " with audio" : " no audio"));
        co_return;
    }
    Task<void> recordTranscription(std::string id, TranscriptionRecord record) override {
        note("recordTranscription " + id + " \"" + record.rawText + "\"");
        std::lock_guard lock(mutex_);
        transcriptions_.push_back(std::move(record));
        co_return;
    }
    Task<void> appendEdits(std::string id, std::vector<EditOp> edits) override {
        note("appendEdits " + id + " " + std::to_string(edits.size()));
        co_return;
    }
    Task<void> recordInsertion(std::string id, InsertionRecord record) override {
        co_await waitFor(insertionGate);
        note("recordInsertion " + id + " \"" + record.finalText + "\" " + record.outcome.value_or("-") + " at " +
             std::to_string(record.insertDoneMs.value_or(-1)));
        std::lock_guard lock(mutex_);
        insertions_.push_back(std::move(record));
        co_return;
    }
    Task<void> recordInsertVerdict(std::string id, std::string outcome, std::optional<std::int64_t>) override {
        note("recordInsertVerdict " + id + " " + outcome);
        co_return;
    }
    Task<void> recordLock(std::string id, DictationMode, DictationTrigger) override {
        note("recordLock " + id);
        co_return;
    }
    Task<void> reopen(std::string id) override {
        note("reopen " + id);
        co_return;
    }
    Task<void> finish(std::string id, DictationStatus status, std::optional<std::string> errorMessage) override {
        note("finish " + id + " " + std::string(rawValue(status)) + (errorMessage ? " " + *errorMessage : ""));
        co_return;
    }

    // A recordInsertion or recordCapture write lasts until its gate is set.
    std::shared_ptr<AsyncEvent> insertionGate;
    std::shared_ptr<AsyncEvent> captureGate;

    std::vector<std::string> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // The writes whose line starts with the text.
    std::vector<std::string> writesStarting(const std::string& text) const {
        std::vector<std::string> found;
        for (const std::string& line : writes()) {
            if (line.rfind(text, 0) == 0) found.push_back(line);
        }
        return found;
    }
    std::vector<TranscriptionRecord> transcriptions() const {
        std::lock_guard lock(mutex_);
        return transcriptions_;
    }
    std::vector<InsertionRecord> insertions() const {
        std::lock_guard lock(mutex_);
        return insertions_;
    }

private:
    void note(std::string line) {
        std::lock_guard lock(mutex_);
        writes_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
    std::vector<TranscriptionRecord> transcriptions_;
    std::vector<InsertionRecord> insertions_;
};

// A pipeline over the history writer and the archive (either may be
// absent), with the cleanup settings given and no boost or editor hints.
inline std::shared_ptr<const DictationPipeline> pipelineOver(
    std::shared_ptr<DictationStoring> history, std::shared_ptr<const DictationArchiving> archive,
    std::shared_ptr<DictationEngine> engine, std::shared_ptr<const DictationClock> clock,
    std::function<CleanupSettings()> settings, std::shared_ptr<const VocabularyProviding> vocabulary = nullptr,
    std::shared_ptr<SmartCleaning> smart = nullptr) {
    return std::make_shared<const DictationPipeline>(DictationPipeline{
        .storeWriter = std::move(history),
        .archive = std::move(archive),
        .engine = std::move(engine),
        .clock = std::move(clock),
        .audioRetention = [] { return AudioRetentionPolicy{}; },
        .vocabulary = std::move(vocabulary),
        .boostSavedWords = [] { return false; },
        .editorHints = [] { return false; },
        .settings = std::move(settings),
        .appStyles = [] { return AppCleanupStyles{}; },
        .textPipeline = TextPipeline(nullptr, {}, nullptr),
        .smart = std::move(smart),
        .smartDiagnostic = {},
        .cleanupBudget = 1000,
    });
}

// A pipeline of the engine and the clock alone: no history, no archive, no
// vocabulary, cleanup off.
inline std::shared_ptr<const DictationPipeline> barePipeline(std::shared_ptr<DictationEngine> engine,
                                                             std::shared_ptr<const DictationClock> clock) {
    return pipelineOver(nullptr, nullptr, std::move(engine), std::move(clock), [] {
        CleanupSettings settings;
        settings.level = CleanupLevel::off;
        return settings;
    });
}

// A correction watcher that notes what it is asked.
struct FakeCorrections final : CorrectionObserving {
    std::vector<std::string> calls;
    void watch(std::string pasted, std::string dictationID, std::optional<FocusSnapshot>) override {
        calls.push_back("watch " + dictationID + " " + pasted);
    }
    void stop(const std::string& reason) override { calls.push_back("stop " + reason); }
    void stop(const std::string& dictationID, const std::string& reason) override {
        calls.push_back("stop " + dictationID + " " + reason);
    }
};

struct FakeCapture final : DictationCapturing {
    std::vector<std::string> calls;
    std::shared_ptr<AsyncEvent> startGate;  // a start lasts until it is set
    std::shared_ptr<AsyncEvent> stopGate;
    std::optional<CaptureError> startError;
    bool stopError = false;
    int takes = 0;
    std::size_t samplesPerTake = 160;  // the n-th take holds n times as many
    // stopKeepingAudio() hands over the take as stop() does, instead of the
    // scripted `keptSamples`.
    bool keepsTake = false;

    CapturedAudio nextTake() {
        CapturedAudio audio;
        audio.samples.assign(static_cast<std::size_t>(++takes) * samplesPerTake, 0.5f);
        audio.audioMs = static_cast<double>(audio.samples.size()) / 16;
        return audio;
    }

    Task<void> start(std::uint64_t at) override {
        calls.push_back("start " + std::to_string(at));
        co_await waitFor(startGate);
        if (startError) throw *startError;
    }
    Task<CapturedAudio> stop() override {
        calls.push_back("stop");
        co_await waitFor(stopGate);
        if (stopError) throw CaptureError::routeChanged();
        co_return nextTake();
    }
    Task<CapturedAudio> stopKeepingAudio() override {
        calls.push_back("keep");
        co_await waitFor(stopGate);
        if (keptSamples < 0) throw CaptureError::notRecording();
        if (keepsTake) co_return nextTake();
        CapturedAudio audio;
        audio.samples.assign(static_cast<std::size_t>(keptSamples), 0.25f);
        audio.audioMs = static_cast<double>(keptSamples) / 16;
        co_return audio;
    }
    Task<std::vector<float>> samples(std::int64_t from) override {
        calls.push_back("samples from " + std::to_string(from));
        co_return std::vector<float>(live.begin() + std::min<std::int64_t>(from, std::ssize(live)), live.end());
    }
    Task<RecentSamples> recentSamples(std::int64_t count) override {
        const auto first = std::max<std::int64_t>(0, std::ssize(live) - count);
        co_return RecentSamples{std::vector<float>(live.begin() + first, live.end()), std::ssize(live)};
    }
    bool isPrepared() const override { return prepared; }
    void cancel() override { calls.push_back("cancel"); }
    int keptSamples = 0;  // negative: keeping fails
    std::vector<float> live;  // what the running take has captured so far
    bool prepared = true;
};

struct FakeEngine final : DictationEngine {
    EngineState current = EngineState::ready("fake", 0);
    EngineState state() const override { return current; }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>) override { co_return; }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>, std::optional<Clock::Duration>) override {
        co_return;
    }
    // Answers "<n> samples" for a take of n samples (or `answer`), or fails
    // with `failure`.
    Task<Transcription> transcribe(std::vector<float> samples) override {
        Transcription transcription;
        {
            std::lock_guard lock(mutex);
            if (failure) throw std::runtime_error(*failure);
            transcription.text = answer.value_or(std::to_string(samples.size()) + " samples");
        }
        transcription.engineID = "fake";
        co_return transcription;
    }
    std::mutex mutex;
    std::optional<std::string> failure;
    std::optional<std::string> answer;
    Task<std::optional<std::string>> preview(std::vector<float>) override { co_return std::nullopt; }
};

struct FakePill final : DictationPill {
    std::vector<std::string> calls;
    PillState current = PillState::hidden();

    bool held = false;  // holding a card's message

    void showRecording() override {
        held = false;
        calls.push_back("recording");
    }
    void showHandsFree() override {
        held = false;
        calls.push_back("handsFree");
    }
    void showHandsFreeNotice(std::string text, double duration) override {
        calls.push_back("notice " + text + " " + std::to_string(duration));
    }
    void showProcessing() override {
        held = false;
        calls.push_back("processing");
    }
    void hide() override {
        held = false;
        calls.push_back("hide");
    }
    void showMessage(PillMessage message) override {
        held = true;
        calls.push_back("message " + message.headline);
    }
    void present(PillMessage message, bool overRecording, double hold, bool sticky,
                 std::function<void()> then) override {
        held = false;
        calls.push_back("present " + message.headline + " / " + message.detail.value_or("") +
                        (message.isError ? " error " : " ") + std::to_string(hold) +
                        (overRecording || sticky ? " over-or-sticky" : ""));
        if (then) then();
    }
    void setPreviewText(std::string) override {}
    PillState state() const override { return current; }
    void setState(PillState state) override { current = std::move(state); }
    bool cardHeld() const override { return held; }
};

struct FakeClock final : DictationClock {
    explicit FakeClock(ManualScheduler& on) : scheduler(on) {}
    ManualScheduler& scheduler;
    std::uint64_t uptime = 5'000'000'000;
    std::uint64_t now() const override { return uptime; }
    Task<void> sleep(Clock::Duration duration) const override { co_await scheduler.sleepFor(duration); }
};

struct FakeCards final : DictationCards {
    int clears = 0;
    std::vector<std::string> shown;
    std::vector<DeliveryCard> cards;  // every card shown, in order
    CardHandlers handlers;
    // Tell onCardChange of every show and of a clear that removed a card, as
    // the presenter does.
    bool reportChanges = false;
    std::optional<DeliveryCard> current;
    void show(DeliveryCard card, CardHandlers given) override {
        shown.push_back(card.header);
        cards.push_back(card);
        handlers = std::move(given);
        current = card;
        if (reportChanges && onCardChange) onCardChange(current);
    }
    void clear() override {
        ++clears;
        if (!current) return;
        current.reset();
        if (reportChanges && onCardChange) onCardChange(std::nullopt);
    }
};

// Text delivery with scripted focus, caret, clipboard and delivery results.
struct FakeInserter final : DictationInserting {
    std::vector<std::string> calls;
    FocusSnapshot frontmost;
    FocusSnapshot full;
    std::optional<InsertionContext> context;
    std::optional<std::string> clipboard;
    bool secureInput = false;
    std::optional<std::string> website;  // the domain a browser focus reads, if any
    DeliveryResult result;
    std::shared_ptr<AsyncEvent> deliveryGate;  // a delivery lasts until it is set
    std::function<void(const PasteVerification&)> onVerified;

    FocusSnapshot frontmostApplication() override {
        calls.push_back("frontmost");
        return frontmost;
    }
    FocusSnapshot snapshotFocus() override {
        calls.push_back("snapshot");
        return full;
    }
    Task<DeliveryResult> deliver(std::string text, std::optional<FocusSnapshot>) override {
        calls.push_back("deliver " + text);
        co_await waitFor(deliveryGate);
        DeliveryResult delivered = result;
        delivered.finalText = text;
        co_return delivered;
    }
    std::optional<InsertionContext> insertionContext() override {
        calls.push_back("context");
        return context;
    }
    void cancelVerification() override { calls.push_back("cancelVerification"); }
    std::optional<std::string> clipboardText() override {
        calls.push_back("clipboard");
        return clipboard;
    }
    bool isSecureInputEnabled() override { return secureInput; }
    std::function<std::optional<std::string>()> websiteReader(const FocusSnapshot&) override {
        if (!website) return {};
        return [domain = website] { return domain; };
    }
    void setOnVerified(std::function<void(const PasteVerification&)> handler) override {
        onVerified = std::move(handler);
    }
};

struct FakeSounds final : SoundPlayer {
    std::vector<std::string> played;
    double cueSeconds = 0;
    bool cuePlaying = false;
    double startCueDuration() const override { return cueSeconds; }
    bool isStartCuePlaying() const override { return cuePlaying; }
    void playStart() override { played.push_back("start"); }
    void playStop() override { played.push_back("stop"); }
    void playLock() override { played.push_back("lock"); }
    void playError() override { played.push_back("error"); }
};

struct FakeQuiet final : RecordingAudioQuieting {
    std::vector<std::string> calls;
    void begin() override { calls.push_back("begin"); }
    void end() override { calls.push_back("end"); }
};

// The main queue, virtual time and a fake of every port of one controller,
// with the texts the inserter was given.
struct ControllerFakeSet {
    DictationController::Ports ports(std::shared_ptr<const DictationPipeline> pipeline) const {
        DictationController::Ports ports;
        ports.capture = capture;
        ports.engine = engine;
        ports.pill = pill;
        ports.clock = clock;
        ports.cards = cards;
        ports.inserter = inserter;
        ports.sounds = sounds;
        ports.pipeline = std::move(pipeline);
        return ports;
    }
    // The texts handed to the inserter, in order.
    std::vector<std::string> delivered() const {
        std::vector<std::string> texts;
        for (const std::string& call : inserter->calls) {
            if (call.rfind("deliver ", 0) == 0) texts.push_back(call.substr(8));
        }
        return texts;
    }

    ManualScheduler scheduler;
    ManualExecutor main;
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakePill> pill = std::make_shared<FakePill>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(scheduler);
    std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
    std::shared_ptr<FakeInserter> inserter = std::make_shared<FakeInserter>();
    std::shared_ptr<FakeSounds> sounds = std::make_shared<FakeSounds>();
};

}  // namespace quillbox::test
