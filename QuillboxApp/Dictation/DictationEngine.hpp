#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/Transcription.hpp"
#include "QuillboxCore/Speech/VocabularyBias.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"

namespace quillbox {

// The speech engine as the controller and the pipeline reach it.
class DictationEngine {
public:
    virtual ~DictationEngine() = default;

    // The host's state; read on the main thread.
    virtual EngineState state() const = 0;

    // Hands the bias (none clears it) to the current engine.
    virtual Task<void> setVocabularyBias(std::optional<VocabularyBias> bias) = 0;
    // The same, with the longest time the engine may take to settle on it.
    virtual Task<void> setVocabularyBias(std::optional<VocabularyBias> bias,
                                         std::optional<Clock::Duration> settleWithin) = 0;
    // 16 kHz mono samples in, the transcript out.
    virtual Task<Transcription> transcribe(std::vector<float> samples) = 0;
    // A partial transcript for the live preview; none when the engine has none.
    virtual Task<std::optional<std::string>> preview(std::vector<float> samples) = 0;
    // The take being recorded, for an engine that decodes it while the user
    // talks (LiveTakeDecoding); by default nothing happens. decodesLive
    // tells whether the engine wants the audio (main thread).
    virtual bool decodesLive() const { return false; }
    virtual Task<void> beginLiveTake() { co_return; }
    virtual Task<void> addLiveAudio(std::vector<float> samples) {
        (void)samples;
        co_return;
    }
    virtual Task<void> endLiveTake() { co_return; }
};

}  // namespace quillbox
