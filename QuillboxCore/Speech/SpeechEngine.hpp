#pragma once

// The interfaces through which every speech engine is reached, and the types
// the engines share. Callers hold an engine as a Transcriber and test with
// dynamic_cast whether it also offers one of the optional interfaces.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuillboxCore/History/PrepareTimings.hpp"
#include "QuillboxCore/History/Transcription.hpp"
#include "QuillboxCore/Speech/VocabularyBias.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// A progress event of an engine's preparation.
struct EnginePreparation {
    // Model files are being downloaded; the fraction completed, 0 to 1.
    struct Downloading {
        double fraction = 0;
        bool operator==(const Downloading&) const = default;
    };
    // Downloaded model files are being compiled for the device.
    struct Compiling {
        bool operator==(const Compiling&) const = default;
    };
    // The download step is over and the model is being loaded.
    struct LoadingModel {
        bool operator==(const LoadingModel&) const = default;
    };

    std::variant<Downloading, Compiling, LoadingModel> value;

    static EnginePreparation downloading(double fraction) { return {Downloading{fraction}}; }
    static EnginePreparation compiling() { return {Compiling{}}; }
    static EnginePreparation loadingModel() { return {LoadingModel{}}; }

    bool operator==(const EnginePreparation&) const = default;
};

// An engine used before its preparation completed.
class EngineError : public QuillboxError {
public:
    enum class Kind { notPrepared };

    static EngineError notPrepared(std::string id);

    Kind kind() const noexcept { return kind_; }
    const std::string& id() const noexcept { return id_; }

private:
    EngineError(Kind kind, std::string id, const std::string& description);

    Kind kind_;
    std::string id_;
};

// The engine. Engines are actors: their work runs one call at a time on their
// own executor; id and displayName are fixed at creation.
class Transcriber {
public:
    virtual ~Transcriber() = default;

    // The catalog id, such as "parakeet-tdt-v3".
    virtual const std::string& id() const = 0;
    // The name shown to the user.
    virtual const std::string& displayName() const = 0;

    // Makes the engine ready (downloads, loads and warms up the model); returns
    // at once on a prepared engine. A failure leaves it unprepared; it may be
    // tried again. Failures are the speech runtime's own errors.
    virtual Task<void> prepare() = 0;

    // Mono 32-bit float samples at 16 kHz in, the transcript out. Throws
    // EngineError::notPrepared before preparation has completed and
    // CancellationError when the calling task is stopped.
    virtual Task<Transcription> transcribe(std::vector<float> samples) = 0;
};

// An engine whose preparation is measured.
class MeasuredTranscriber : public virtual Transcriber {
public:
    // The folder that holds (or will hold) the model files.
    virtual const std::filesystem::path& modelDirectory() const = 0;

    // The work of prepare(), with its timings; (0, 0, false) at once on a
    // prepared engine.
    virtual Task<PrepareTimings> prepareMeasured() = 0;
};

// An engine that reports the progress of its preparation.
class PreparationReporting : public virtual Transcriber {
public:
    // Called for every event, possibly from other threads than the caller's
    // and, for download progress, in no guaranteed order: a receiver keeps
    // the latest. Must be safe to call from any thread.
    using Report = std::function<Task<void>(EnginePreparation)>;

    using Transcriber::prepare;
    // The work of prepare(), reporting progress on the way.
    virtual Task<void> prepare(Report report) = 0;
};

// An engine that offers a quick transcript while the user is still talking.
class SpeechPreview {
public:
    virtual ~SpeechPreview() = default;

    // The samples recorded so far in; none when there is too little audio or
    // the engine is busy with a final transcription, an empty text when no
    // speech is heard. Throws EngineError::notPrepared before preparation.
    virtual Task<std::optional<std::string>> preview(std::vector<float> samples) = 0;
};

// An engine that decodes a take while it is recorded: the take's audio is
// handed over as it is captured, and the final transcribe() of the whole
// take answers from that work what it would have answered without it.
class LiveTakeDecoding {
public:
    virtual ~LiveTakeDecoding() = default;

    // A new take begins; an earlier one is dropped.
    virtual Task<void> beginLiveTake() = 0;
    // The next samples of the take, in order.
    virtual Task<void> addLiveAudio(std::vector<float> samples) = 0;
    // The take is cancelled or discarded: its work stops and is dropped.
    virtual Task<void> endLiveTake() = 0;
    // Makes ahead what the decoding of a take needs at once, so that the
    // first take is as quick as the later ones; answers how many decoders
    // stand ready (0: nothing to make). Called once the engine is prepared;
    // fails as the preparation would.
    virtual Task<int> warmUpLiveTakes() { co_return 0; }
};

// An engine that favours a list of spellings.
class VocabularyBiasing : public virtual Transcriber {
public:
    // Replaces the terms favoured from the next transcription on; none or an
    // empty bias clears them.
    virtual Task<void> setVocabularyBias(std::optional<VocabularyBias> bias) = 0;

    // The same, with the longest time the engine may spend getting ready for
    // the new terms before a transcription must go ahead without them. By
    // default the time is ignored. (An engine overriding only one of the two
    // brings the other into scope with a using-declaration.)
    virtual Task<void> setVocabularyBias(std::optional<VocabularyBias> bias,
                                         std::optional<Clock::Duration> settleWithin) {
        (void)settleWithin;
        return setVocabularyBias(std::move(bias));
    }
};

}  // namespace quillbox
