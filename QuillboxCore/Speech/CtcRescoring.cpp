/*
 * Builds vocabulary-boosting sessions from a bias and the process-wide tuning, and turns their
 * output into rescores. The builder raises the runtime's log level for as long as a session is
 * being made, counting overlapping builds. One lock guards the tuning and another the quieting
 * state; neither is held across a co_await.
 */
#include "QuillboxCore/Speech/CtcRescoring.hpp"

#include <set>

#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace {

std::mutex tuningMutex;
VocabularyBoostTuning tuningValue;

// The quieting of the package's logging while sessions are built.
struct LogQuieting {
    std::mutex mutex;
    int depth = 0;
    // Meaningful only while depth is above zero.
    SpeechLogLevel remembered = SpeechLogLevel::info;
};
LogQuieting quieting;

// Must be paired with leaveQuiet. If two builds overlap at level info, the first stores info and
// raises the level to error, the second only takes depth to 2, and info returns when depth is back
// at 0.
void enterQuiet(SpeechRuntime& runtime) {
    std::lock_guard lock(quieting.mutex);
    // Read before the level is raised, and by the outermost build only; a nested one would
    // remember the quieted level.
    if (quieting.depth == 0) quieting.remembered = runtime.logLevel();
    ++quieting.depth;
    if (runtime.logLevel() < SpeechLogLevel::error) runtime.setLogLevel(SpeechLogLevel::error);
}

void leaveQuiet(SpeechRuntime& runtime) {
    std::lock_guard lock(quieting.mutex);
    if (--quieting.depth == 0) runtime.setLogLevel(quieting.remembered);
}

}  // namespace

VocabularyBoostTuning VocabularyBoostTuning::current() {
    std::lock_guard lock(tuningMutex);
    return tuningValue;
}

void VocabularyBoostTuning::setCurrent(const VocabularyBoostTuning& tuning) {
    std::lock_guard lock(tuningMutex);
    tuningValue = tuning;
}

Task<std::shared_ptr<const CtcModelSet>> loadCtcModels(SpeechRuntime& runtime, VocabularyBoostReport report) {
    // Presence only picks the status to report; the download call is awaited either way, and its
    // folder is the one loaded.
    const bool present = runtime.ctcModelsExist(runtime.defaultCtcModelDirectory());
    if (report) report(present ? VocabularyBoostStatus::preparing() : VocabularyBoostStatus::downloading(std::nullopt));
    const auto folder = co_await runtime.downloadCtcModels(false);
    co_return co_await runtime.loadCtcModels(folder);
}

CustomVocabulary CtcVocabularyRescorer::vocabulary(const VocabularyBias& bias, const VocabularyBoostTuning& tuning) {
    CustomVocabulary vocabulary;
    for (const auto& entry : bias.entries()) {
        auto& term = vocabulary.terms.emplace_back();
        term.text = entry.text;
        // An entry without aliases leaves the field unset instead of holding an empty list.
        if (!entry.aliases.empty()) term.aliases.emplace(entry.aliases.begin(), entry.aliases.end());
    }
    vocabulary.alpha = 0.5f;
    vocabulary.minCtcScore = -12.0f;
    vocabulary.minSimilarity = tuning.minSimilarity;
    vocabulary.minCombinedConfidence = tuning.minCombinedConfidence;
    vocabulary.minTermLength = tuning.minTermLength;
    return vocabulary;
}

RescorerConfiguration CtcVocabularyRescorer::configuration(const VocabularyBoostTuning& tuning) {
    RescorerConfiguration configuration;
    configuration.adaptiveThresholds = true;
    configuration.referenceTokenCount = 3;
    configuration.shortTermTaperPivot = tuning.shortTermTaperPivot;
    configuration.spotterRescue = false;
    return configuration;
}

Task<std::shared_ptr<CtcVocabularyRescorer>> CtcVocabularyRescorer::make(SpeechRuntime& runtime,
                                                                         std::shared_ptr<const CtcModelSet> models,
                                                                         VocabularyBias bias) {
    enterQuiet(runtime);
    std::shared_ptr<VocabularyBoostingSession> session;
    // The failure is kept and rethrown later, so that leaveQuiet runs on both paths; otherwise
    // depth would never return to zero and logging would stay quieted.
    std::exception_ptr failure;
    try {
        // One copy feeds both the vocabulary and the configuration, so a setCurrent in between
        // cannot mix two tunings.
        const auto tuning = VocabularyBoostTuning::current();
        session = co_await runtime.makeBoostingSession(vocabulary(bias, tuning), std::move(models),
                                                       configuration(tuning));
    } catch (...) {
        failure = std::current_exception();
    }
    leaveQuiet(runtime);
    if (failure) std::rethrow_exception(failure);
    co_return std::make_shared<CtcVocabularyRescorer>(std::move(session));
}

// Takes the text and the modified flag as given, and lists only candidates that are marked to
// apply and carry a replacement.
VocabularyRescore CtcVocabularyRescorer::rescore(const RescoreOutput& output) {
    VocabularyRescore result;
    result.text = output.text;
    result.wasModified = output.wasModified;
    std::set<std::string> seen;
    for (const auto& candidate : output.candidates) {
        if (!candidate.shouldApply || !candidate.replacement) continue;
        // Terms are compared in lower case and the first spelling is kept: "Kafka" then "kafka"
        // gives one applied term, but two replacements below.
        if (seen.insert(text::lowercased(*candidate.replacement)).second)
            result.appliedTerms.push_back(*candidate.replacement);
        result.replacements.push_back({candidate.original, *candidate.replacement});
    }
    return result;
}

Task<std::optional<VocabularyRescore>> CtcVocabularyRescorer::rescore(std::string text,
                                                                      std::vector<TokenTiming> tokenTimings,
                                                                      std::vector<float> samples) {
    auto output = co_await session_->rescore(std::move(text), std::move(tokenTimings), std::move(samples));
    if (!output) co_return std::nullopt;
    co_return rescore(*output);
}

}  // namespace quillbox
