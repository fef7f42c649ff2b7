#pragma once

// The cleaner that runs the operating system's on-device language model with
// the shared cleanup prompt, streaming its answer.

#include <memory>

#include "Platform/SystemLanguageModel/SystemLanguageModel.hpp"
#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "Support/Async/Clock.hpp"

namespace quillbox {

class AppleCleaner final : public MeasuredCleaner {
public:
    static constexpr const char* modelID = "apple-foundation-model";
    static constexpr const char* modelDisplayName = "Apple on-device model (FoundationModels)";

    // `model`: the system model to run; preparing or cleaning without one is
    // a programming error (std::logic_error). `clock`: where the timings come
    // from (its uptime); none: the system clock.
    explicit AppleCleaner(std::shared_ptr<SystemLanguageModel> model, const Clock* clock = nullptr);

    std::string id() const override { return modelID; }
    // modelDisplayName as the system model names it (on Linux it says the
    // model cannot run there); modelDisplayName itself while no system
    // model is installed.
    std::string displayName() const override;
    // The model belongs to the operating system: none.
    std::optional<std::filesystem::path> modelDirectory() const override { return std::nullopt; }

    // Zero timings when the model is available; CleanerError::unavailable
    // with the reason's message when it is not.
    Task<PrepareTimings> prepareMeasured() override;
    // One new session per call; the answer's latest snapshot, without the
    // transcript tags and outer white space. Does not check availability.
    Task<CleanupResult> cleanMeasured(std::string text, CleanupContext context) override;

    // The user-facing message for an unavailable model.
    static std::string unavailableMessage(SystemModelAvailability::UnavailableReason reason);

private:
    std::shared_ptr<SystemLanguageModel> resolvedModel() const;

    std::shared_ptr<SystemLanguageModel> model_;
    const Clock* clock_;
};

}  // namespace quillbox
