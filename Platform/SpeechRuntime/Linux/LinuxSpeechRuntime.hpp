#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>

#include "Platform/SpeechRuntime/SpeechRuntime.hpp"
#include "Platform/SpeechRuntime/WhisperRuntime.hpp"

namespace quillbox {

// The speech package on Linux. The recogniser is pocketsphinx with Debian's
// US-English model (English only, whatever the version asks for); the
// voice-activity detector is our own energy detector; the CTC keyword spotter
// does not exist here, so its operations fail with a SpeechRuntimeError that
// says so.
//
// Model folders live under the XDG cache folder ("<cache>/Quillbox/
// speech-models/<repository>"). A "download" fills a version's folder with
// links to the installed model files and fails with a clear message when the
// package pocketsphinx-en-us is missing. The model files are outside input:
// loading them reads and checks each one before the recogniser sees it (see
// checkModelFiles), since pocketsphinx ends the process, or crashes, on a
// file it cannot parse and reads a device or a FIFO for ever.
//
// The recognisers of one loaded model set share its decoders (see
// DecoderLimits) and its language model, which is read once.
//
// pocketsphinx's own log lines go to the log facade at the debug level,
// category "pocketsphinx", from the runtime's log level up; the level in force is that of the runtime whose recogniser loaded
// models last, since pocketsphinx has one log for the whole process.
class LinuxSpeechRuntime final : public SpeechRuntime {
public:
    // How many pocketsphinx decoders a loaded model set keeps for the
    // recognisers loaded with it. Each decoder holds an acoustic model, a
    // dictionary and a search of its own (about 58 MiB); the language model
    // (about 33 MiB) is read once and shared by all of them.
    struct DecoderLimits {
        // The most decoders alive at once: a take decoded while recorded
        // searches with two at a time, a preview with one more. A search
        // that wants another waits until one is given back.
        int most = 3;
        // Made by warmUpTakes() and kept while idle: what the next take
        // needs at once.
        int warm = 2;
        // Once every decoder has been idle this long, those beyond `warm`
        // are freed and their memory handed back to the system.
        std::chrono::milliseconds idleRelease{30'000};
    };

    // The decoders of a loaded model set, for diagnostics and benchmarks.
    struct DecoderCounts {
        int alive = 0;  // made and not freed
        int busy = 0;   // searching for a recogniser now
        int made = 0;   // made since the models were loaded
        bool operator==(const DecoderCounts&) const = default;
    };

    // Where Debian installs the US-English model.
    static std::filesystem::path installedModelFolder();

    // installedModels: the folder holding "en-us/", "en-us.lm.bin" and
    // "cmudict-en-us.dict" (tests point it elsewhere).
    explicit LinuxSpeechRuntime(std::filesystem::path installedModels = installedModelFolder());
    LinuxSpeechRuntime(std::filesystem::path installedModels, DecoderLimits limits);

    // The counts of a model set loaded by a LinuxSpeechRuntime; all zero
    // before a recogniser has loaded it, or for another package's set.
    static DecoderCounts decoderCounts(const SpeechModelSet& models);

    // "pocketsphinx US English (in place of <model>)", the model's name up to
    // its first " (": what really recognises the speech.
    std::string displayName(ParakeetModelVersion version, std::string_view modelName) const override;
    // "pocketsphinx/en-us" for every version.
    std::string modelRevision(ParakeetModelVersion version) const override;

    std::filesystem::path defaultModelDirectory(ParakeetModelVersion version) const override;
    bool modelsExist(const std::filesystem::path& folder, ParakeetModelVersion version,
                     EncoderPrecision precision) const override;
    Task<std::filesystem::path> downloadModels(ParakeetModelVersion version, EncoderPrecision precision, bool force,
                                               DownloadProgressCallback progress) override;
    Task<std::shared_ptr<const SpeechModelSet>> loadModels(const std::filesystem::path& folder,
                                                           ParakeetModelVersion version,
                                                           EncoderPrecision precision) override;
    std::unique_ptr<SpeechRecognizer> makeRecognizer() override;
    Task<std::shared_ptr<VoiceActivityDetector>> makeVoiceActivityDetector(
        VoiceActivityConfiguration configuration, DownloadProgressCallback progress) override;

    std::optional<std::string> vocabularyBoostUnavailableReason() const override { return ctcUnavailableReason(); }
    std::filesystem::path defaultCtcModelDirectory() const override;
    bool ctcModelsExist(const std::filesystem::path& folder) const override;
    Task<std::filesystem::path> downloadCtcModels(bool force) override;
    Task<std::shared_ptr<const CtcModelSet>> loadCtcModels(const std::filesystem::path& folder) override;
    Task<std::shared_ptr<VocabularyBoostingSession>> makeBoostingSession(
        CustomVocabulary vocabulary, std::shared_ptr<const CtcModelSet> models,
        RescorerConfiguration configuration) override;

    SpeechLogLevel logLevel() const override;
    void setLogLevel(SpeechLogLevel level) override;

    // The text every CTC operation fails with.
    static const char* ctcUnavailableReason();

private:
    // Throws a SpeechRuntimeError naming the first model file of the folder
    // that is not one the recogniser can safely read: not a regular file,
    // unreadable, outside the bounds of its size, not of its format, or (for
    // a copy outside the installed folder) not the installed file's bytes.
    // A damaged copy is removed from the folder, so that the next download
    // puts the installed model's entry back in its place.
    void checkModelFiles(const std::filesystem::path& folder) const;

    std::filesystem::path installedModels_;
    DecoderLimits limits_;
    std::shared_ptr<std::atomic<SpeechLogLevel>> logLevel_;
};

// The energy voice-activity detector: 10 ms frames, a voice threshold of
// max(min(loudest - 20 dB, noise floor + 12 dB), -45 dB) over the whole take
// (the floor is the tenth-percentile frame level), and chunks of 4,096 samples
// that count as voice when any of their frames is above the threshold.
class EnergyVoiceActivityDetector final : public VoiceActivityDetector {
public:
    static constexpr int sampleRate = 16000;
    static constexpr std::size_t chunkSamples = 4096;

    explicit EnergyVoiceActivityDetector(VoiceActivityConfiguration configuration = {});
    Task<std::vector<VoiceChunk>> detect(const std::vector<float>& samples) override;
    // The same, without a task.
    static std::vector<VoiceChunk> chunks(const std::vector<float>& samples);

private:
    VoiceActivityConfiguration configuration_;
};

// The Whisper runtime on Linux: there is none, and every operation fails with
// a SpeechRuntimeError that says so.
class LinuxWhisperRuntime final : public WhisperRuntime {
public:
    static const char* unavailableReason();
    // The model's name followed by " (unavailable on Linux)".
    std::string displayName(std::string_view modelName) const override;
    Task<std::filesystem::path> downloadVariant(std::string variant) override;
    Task<std::shared_ptr<WhisperPipeline>> makePipeline(WhisperPipelineConfiguration configuration) override;
};

}  // namespace quillbox
