#pragma once

// What the tests of the controller's processing jobs add to the port fakes:
// an engine that answers, a recording history writer, pipelines over them,
// and a drain of the main queue that waits for the thread pool.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "QuillboxApp/Dictation/DictationEngine.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "ControllerFakes.hpp"

namespace quillbox::test {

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
        failIfAsked("begin");
        note("begin " + start.id);
        co_return start.id;
    }
    Task<void> recordCapture(std::string id, CaptureRecord capture) override {
        failIfAsked("recordCapture");
        co_await waitFor(captureGate);
        note("recordCapture " + id + " keyUp " + std::to_string(capture.keyUpMs.value_or(-1)) +
             (capture.audioPath ? " with audio" : " no audio"));
        co_return;
    }
    Task<void> recordTranscription(std::string id, TranscriptionRecord record) override {
        failIfAsked("recordTranscription");
        note("recordTranscription " + id + " \"" + record.rawText + "\"");
        std::lock_guard lock(mutex_);
        transcriptions_.push_back(std::move(record));
        co_return;
    }
    Task<void> appendEdits(std::string id, std::vector<EditOp> edits) override {
        failIfAsked("appendEdits");
        note("appendEdits " + id + " " + std::to_string(edits.size()));
        co_return;
    }
    Task<void> recordInsertion(std::string id, InsertionRecord record) override {
        failIfAsked("recordInsertion");
        co_await waitFor(insertionGate);
        note("recordInsertion " + id + " \"" + record.finalText + "\" " + record.outcome.value_or("-") + " at " +
             std::to_string(record.insertDoneMs.value_or(-1)));
        std::lock_guard lock(mutex_);
        insertions_.push_back(std::move(record));
        co_return;
    }
    Task<void> recordInsertVerdict(std::string id, std::string outcome, std::optional<std::int64_t>) override {
        failIfAsked("recordInsertVerdict");
        note("recordInsertVerdict " + id + " " + outcome);
        co_return;
    }
    Task<void> recordLock(std::string id, DictationMode, DictationTrigger) override {
        failIfAsked("recordLock");
        note("recordLock " + id);
        co_return;
    }
    Task<void> reopen(std::string id) override {
        failIfAsked("reopen");
        note("reopen " + id);
        co_return;
    }
    Task<void> finish(std::string id, DictationStatus status, std::optional<std::string> errorMessage) override {
        failIfAsked("finish");
        note("finish " + id + " " + std::string(rawValue(status)) + (errorMessage ? " " + *errorMessage : ""));
        co_return;
    }
    Task<void> remove(std::string id) override {
        failIfAsked("remove");
        note("remove " + id);
        co_return;
    }

    // The writes that fail, by name, with the error each throws.
    void failWith(const std::string& write, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failures_[write] = std::move(error);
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
    void failIfAsked(const std::string& write) {
        std::exception_ptr error;
        {
            std::lock_guard lock(mutex_);
            if (auto found = failures_.find(write); found != failures_.end()) error = found->second;
        }
        if (error) std::rethrow_exception(error);
    }
    void note(std::string line) {
        std::lock_guard lock(mutex_);
        writes_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
    std::vector<TranscriptionRecord> transcriptions_;
    std::vector<InsertionRecord> insertions_;
    std::map<std::string, std::exception_ptr> failures_;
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
        .unopenedHistory = std::nullopt,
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

// A ready engine that hears "<n> samples" in a take of n samples (or
// `answer`), or fails with `failure`. Called on the thread pool.
struct AnsweringEngine final : DictationEngine {
    EngineState state() const override { return EngineState::ready("answering", 0); }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>) override { co_return; }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>, std::optional<Clock::Duration>) override {
        co_return;
    }
    Task<Transcription> transcribe(std::vector<float> samples) override {
        Transcription transcription;
        {
            std::lock_guard lock(mutex);
            if (failure) throw std::runtime_error(*failure);
            transcription.text = answer.value_or(std::to_string(samples.size()) + " samples");
        }
        transcription.engineID = "answering";
        co_return transcription;
    }
    Task<std::optional<std::string>> preview(std::vector<float>) override { co_return std::nullopt; }

    std::mutex mutex;
    std::optional<std::string> failure;
    std::optional<std::string> answer;
};

// The texts handed to the inserter, in order.
inline std::vector<std::string> deliveredTexts(const FakeInserter& inserter) {
    std::vector<std::string> texts;
    for (const std::string& call : inserter.calls) {
        if (call.rfind("deliver ", 0) == 0) texts.push_back(call.substr(8));
    }
    return texts;
}

}  // namespace quillbox::test
