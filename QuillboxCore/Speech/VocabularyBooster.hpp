#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuillboxCore/Speech/CtcRescoring.hpp"
#include "QuillboxCore/Speech/RescoreMerge.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "Support/Async/Spawn.hpp"

namespace quillbox {

// Keeps the current vocabulary bias, builds a rescorer for it in the
// background, and rescores each recognised transcript toward its terms within
// 1.5 s. Slow, unavailable or failing boosting only means no change. An actor;
// create it with make() (the build holds it weakly).
class VocabularyBooster : public std::enable_shared_from_this<VocabularyBooster> {
public:
    using Prepare = std::function<Task<std::shared_ptr<VocabularyRescoring>>(VocabularyBias, VocabularyBoostReport)>;
    using Release = std::function<Task<void>()>;

    static constexpr Clock::Duration timeout = std::chrono::milliseconds(1500);
    static constexpr Clock::Duration retryAfter = std::chrono::seconds(300);

    // Timers, settle times and the retry delay run on the scheduler, which must
    // outlive the booster.
    static std::shared_ptr<VocabularyBooster> make(Prepare prepare, Release release, VocabularyBoostReport report,
                                                   Scheduler& scheduler);

    Task<void> setBias(std::optional<VocabularyBias> bias, std::optional<Clock::Duration> settleWithin);
    // The merged text and the applied terms, or none.
    Task<std::optional<std::pair<std::string, std::vector<std::string>>>> rescore(
        std::string text, std::vector<TokenTiming> tokenTimings, std::vector<float> samples);
    // Waits for a running build to end; whether a session is installed.
    Task<bool> waitForSession();

    static std::vector<WordTiming> retime(const std::vector<WordTiming>& words, std::string_view merged) {
        return VocabularyBoosterMerging::retime(words, merged);
    }

    VocabularyBooster(Prepare prepare, Release release, VocabularyBoostReport report, Scheduler& scheduler);

private:
    struct Build;

    static Task<void> runBuild(std::weak_ptr<VocabularyBooster> weak, VocabularyBias bias, int generation,
                               Prepare prepare, VocabularyBoostReport report, std::shared_ptr<Build> build);
    static Task<bool> waitFor(std::shared_ptr<Build> build);
    Task<void> apply(std::optional<VocabularyBias> bias, std::optional<Clock::Duration> settleWithin);
    Task<void> install(std::shared_ptr<VocabularyRescoring> rescorer, int generation);
    Task<void> recordFailure(std::string description, int generation);
    Task<void> finishRescoring();

    Prepare prepare_;
    Release release_;
    VocabularyBoostReport report_;
    Scheduler& scheduler_;
    std::optional<VocabularyBias> bias_;
    std::shared_ptr<VocabularyRescoring> session_;
    std::shared_ptr<Build> building_;
    std::optional<Clock::SteadyTime> failedAt_;
    int generation_ = 0;
    bool rescoring_ = false;
    SerialExecutor executor_;
};

}  // namespace quillbox
