#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SpeechRuntime/SpeechRuntime.hpp"
#include "QuillboxCore/Speech/VocabularyBias.hpp"
#include "QuillboxCore/Speech/VocabularyBoostStatus.hpp"
#include "QuillboxCore/Speech/VocabularyRescore.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

// Where vocabulary-boost status changes go; callable from any thread.
using VocabularyBoostReport = std::function<void(VocabularyBoostStatus)>;

// The four tunable thresholds of a vocabulary-boosting session.
struct VocabularyBoostTuning {
    float minSimilarity = 0.70f;
    float minCombinedConfidence = 0.54f;
    int shortTermTaperPivot = 1;
    int minTermLength = 3;

    bool operator==(const VocabularyBoostTuning&) const = default;

    static VocabularyBoostTuning standard() { return {}; }
    // The process-wide value, read and written whole under a lock.
    static VocabularyBoostTuning current();
    static void setCurrent(const VocabularyBoostTuning& tuning);
};

// A transcript rescorer: given the recognised text, the recogniser's token
// timings and the samples, the transcript rescored toward the bias terms, or
// none. Never fails.
class VocabularyRescoring {
public:
    virtual ~VocabularyRescoring() = default;
    virtual Task<std::optional<VocabularyRescore>> rescore(std::string text, std::vector<TokenTiming> tokenTimings,
                                                           std::vector<float> samples) = 0;
};

// Loads a model set once through its loader and keeps it until released. An
// actor; a running load lets other calls in, so a release (or another load)
// may come in between: a load that a release overtook, or whose task was
// stopped, still answers its set but does not cache it.
template <class Models>
class ModelStore {
public:
    using Loader = std::function<Task<Models>(VocabularyBoostReport)>;

    explicit ModelStore(Loader loader) : loader_(std::move(loader)) {}

    Task<Models> models(VocabularyBoostReport report) {
        co_await resumeOn(executor_);
        if (models_) co_return *models_;
        const int releases = releases_;
        Models loaded = co_await loader_(std::move(report));
        const std::stop_token token = co_await currentStopToken();
        co_await resumeOn(executor_);
        if (releases_ == releases && !token.stop_requested()) models_ = loaded;
        co_return loaded;
    }

    Task<void> release() {
        co_await resumeOn(executor_);
        ++releases_;
        models_.reset();
    }

    Task<int> releases() {
        co_await resumeOn(executor_);
        co_return releases_;
    }

private:
    Loader loader_;
    std::optional<Models> models_;
    int releases_ = 0;
    SerialExecutor executor_;
};

using CtcModelStore = ModelStore<std::shared_ptr<const CtcModelSet>>;

// The loader of the CTC model set: reports preparing when its files are
// present and downloading (no fraction) when not, then downloads (without
// forcing) and loads. Failures are the package's own.
Task<std::shared_ptr<const CtcModelSet>> loadCtcModels(SpeechRuntime& runtime, VocabularyBoostReport report);

// The one rescorer: the package's vocabulary-boosting session for one bias.
class CtcVocabularyRescorer final : public VocabularyRescoring {
public:
    // Builds the session from the models, the bias and the current tuning,
    // with the package's logging quieted to error meanwhile (overlapping
    // builds keep it quieted until the last ends).
    static Task<std::shared_ptr<CtcVocabularyRescorer>> make(SpeechRuntime& runtime,
                                                             std::shared_ptr<const CtcModelSet> models,
                                                             VocabularyBias bias);

    // The custom vocabulary and configuration a session is built from.
    static CustomVocabulary vocabulary(const VocabularyBias& bias, const VocabularyBoostTuning& tuning);
    static RescorerConfiguration configuration(const VocabularyBoostTuning& tuning);
    // The package's answer as a rescore.
    static VocabularyRescore rescore(const RescoreOutput& output);

    explicit CtcVocabularyRescorer(std::shared_ptr<VocabularyBoostingSession> session)
        : session_(std::move(session)) {}

    Task<std::optional<VocabularyRescore>> rescore(std::string text, std::vector<TokenTiming> tokenTimings,
                                                   std::vector<float> samples) override;

private:
    std::shared_ptr<VocabularyBoostingSession> session_;
};

}  // namespace quillbox
