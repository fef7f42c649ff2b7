#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SpeechRuntime/SpeechRuntime.hpp"
#include "QuillboxCore/Speech/CtcRescoring.hpp"
#include "QuillboxCore/Speech/ParakeetInferenceGate.hpp"
#include "QuillboxCore/Speech/SpeechEngine.hpp"
#include "QuillboxCore/Speech/VocabularyBooster.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/SerialExecutor.hpp"

namespace quillbox {

// The engine every dictation uses: the speech package's recogniser behind a
// voice-activity check and the inference gate, sub-word tokens merged into
// words, a cheap preview while the user talks, and vocabulary boosting of
// each transcript. An actor.
class ParakeetEngine final : public MeasuredTranscriber,
                             public PreparationReporting,
                             public SpeechPreview,
                             public LiveTakeDecoding,
                             public VocabularyBiasing {
public:
    static constexpr std::size_t previewMinimumSamples = 32'000;  // 2 s
    static constexpr std::size_t previewWindowSamples = 128'000;  // 8 s

    // The runtime and the scheduler (settle times, boost time-outs, timings)
    // must outlive the engine. Boost status goes to report (by default the
    // status centre).
    ParakeetEngine(ParakeetModelVersion version, std::optional<RecognitionLanguage> language, SpeechRuntime& runtime,
                   Scheduler& scheduler, VocabularyBoostReport report = &VocabularyBoostStatusCenter::set);

    const std::string& id() const override { return id_; }
    const std::string& displayName() const override { return displayName_; }
    const std::filesystem::path& modelDirectory() const override { return modelDirectory_; }
    ParakeetModelVersion version() const { return version_; }
    // What a transcription records as its model revision: the recogniser
    // the speech package runs for the version (the repository the model
    // files come from, where the package runs the model itself).
    std::string modelRevision() const { return runtime_.modelRevision(version_); }

    Task<void> prepare() override;
    Task<void> prepare(Report report) override;
    Task<PrepareTimings> prepareMeasured() override;
    Task<Transcription> transcribe(std::vector<float> samples) override;
    Task<std::optional<std::string>> preview(std::vector<float> samples) override;
    // Handed to the recogniser; nothing happens before preparation.
    Task<void> beginLiveTake() override;
    Task<void> addLiveAudio(std::vector<float> samples) override;
    Task<void> endLiveTake() override;
    Task<int> warmUpLiveTakes() override;
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias) override;
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias,
                                 std::optional<Clock::Duration> settleWithin) override;
    // Waits for a boosting session being built; whether one is installed.
    Task<bool> awaitVocabularyBoost();

private:
    Task<PrepareTimings> prepareShared(std::optional<Report> reporter);
    Task<Transcription> transcribeHeld(std::vector<float> samples, Clock::SteadyTime start);
    Task<std::string> previewHeld(std::vector<float> samples);
    std::optional<RecognitionLanguage> recognitionLanguage() const;
    double secondsSince(Clock::SteadyTime start) const;

    std::string id_;
    std::string displayName_;
    std::filesystem::path modelDirectory_;
    ParakeetModelVersion version_;
    std::optional<RecognitionLanguage> language_;
    SpeechRuntime& runtime_;
    Scheduler& scheduler_;
    std::unique_ptr<SpeechRecognizer> manager_;
    std::shared_ptr<const SpeechModelSet> loadedModels_;
    std::unique_ptr<SpeechRecognizer> previewManager_;
    ParakeetInferenceGate inference_;
    std::shared_ptr<VoiceActivityDetector> speechDetector_;
    std::shared_ptr<CtcModelStore> store_;
    std::shared_ptr<VocabularyBooster> booster_;
    SerialExecutor executor_;
};

}  // namespace quillbox
