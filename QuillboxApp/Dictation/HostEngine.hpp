#pragma once

#include <memory>

#include "Support/Async/Executor.hpp"
#include "QuillboxApp/Dictation/DictationEngine.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"

namespace quillbox {

// The engine port over the speech-engine host. Holds no state of its own:
// every call hops to the main queue, reads the host's current engine there
// (a reload may have replaced it) and then awaits that engine.
class HostEngine final : public DictationEngine {
public:
    // `mainQueue` is the executor the host lives on; it must outlive this.
    explicit HostEngine(std::shared_ptr<EngineHost> host, Executor& mainQueue = MainQueue::shared())
        : host(std::move(host)), mainQueue_(mainQueue) {}

    const std::shared_ptr<EngineHost> host;

    // Call on the main queue.
    EngineState state() const override { return host->state(); }

    // Without an engine, or with one that takes no bias, nothing happens.
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias) override;
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias,
                                 std::optional<Clock::Duration> settleWithin) override;
    // Without an engine: EngineError::notPrepared for the default engine id,
    // whatever engine the host is configured with.
    Task<Transcription> transcribe(std::vector<float> samples) override;
    // None without an engine or with one that offers no preview.
    Task<std::optional<std::string>> preview(std::vector<float> samples) override;
    // Nothing without an engine or with one that does not decode live.
    bool decodesLive() const override;
    Task<void> beginLiveTake() override;
    Task<void> addLiveAudio(std::vector<float> samples) override;
    Task<void> endLiveTake() override;

private:
    Executor& mainQueue_;
};

}  // namespace quillbox
