/*
 * Sends one cleanup request to the system language model: the system prompt opens a fresh session,
 * the user prompt starts a stream, and the last snapshot is sanitized into the result with two
 * timings. A missing model is noticed only when a call needs it. Availability is checked in the
 * prepare step alone, so a caller who wants that check must prepare before cleaning.
 */
#include "QuillboxCore/Cleanup/AppleCleaner.hpp"

#include <chrono>
#include <stdexcept>

#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

double secondsBetween(Clock::SteadyTime from, Clock::SteadyTime to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// A null model is accepted here. The clock is borrowed, so one passed in must outlive the cleaner.
AppleCleaner::AppleCleaner(std::shared_ptr<SystemLanguageModel> model, const Clock* clock)
    : model_(std::move(model)), clock_(clock ? clock : &SystemClock::shared()) {}

std::string AppleCleaner::unavailableMessage(SystemModelAvailability::UnavailableReason reason) {
    using Reason = SystemModelAvailability::UnavailableReason;
    switch (reason) {
        case Reason::deviceNotEligible:
            return "Unavailable: this device is not eligible for Apple Intelligence";
        case Reason::appleIntelligenceNotEnabled:
            return "Unavailable: Apple Intelligence is turned off";
        case Reason::modelNotReady:
            return "Unavailable: the on-device model is not downloaded yet";
        case Reason::other:
            break;
    }
    return "Unavailable: unknown reason";
}

std::shared_ptr<SystemLanguageModel> AppleCleaner::resolvedModel() const {
    if (!model_) throw std::logic_error("the system-model cleaner was given no system language model");
    return model_;
}

std::string AppleCleaner::displayName() const {
    // The catch also covers a logic_error thrown by the model's own naming.
    try {
        return resolvedModel()->displayName(modelDisplayName);
    } catch (const std::logic_error&) {
        return modelDisplayName;  // no system model installed
    }
}

Task<PrepareTimings> AppleCleaner::prepareMeasured() {
    SystemModelAvailability availability = resolvedModel()->availability();
    // The reason is read without a check, so it must be set whenever isAvailable() is false.
    if (!availability.isAvailable()) throw CleanerError::unavailable(unavailableMessage(*availability.unavailableReason));
    co_return PrepareTimings{0, 0, false};
}

Task<CleanupResult> AppleCleaner::cleanMeasured(std::string text, CleanupContext context) {
    // Declared first, so the model is released only after the session and the stream.
    std::shared_ptr<SystemLanguageModel> model = resolvedModel();
    std::unique_ptr<SystemModelSession> session = model->makeSession(CleanupPrompt::system(context));

    SystemModelGenerationOptions options;
    options.sampling = SystemModelGenerationOptions::Sampling::greedy;
    options.temperature = std::nullopt;
    options.maximumResponseTokens = CleanupLimits::maxOutputTokens(text);

    // Taken after the session is made, so the timings leave that out but include building the
    // prompt.
    const Clock::SteadyTime start = clock_->uptime();
    std::string prompt = CleanupPrompt::user(text, context);
    std::unique_ptr<SystemModelResponseStream> stream = session->streamResponse(std::move(prompt), options);

    std::string latest;
    std::optional<double> firstOutput;
    for (;;) {
        Task<std::optional<std::string>> next = stream->next();
        std::optional<std::string> snapshot = co_await std::move(next);
        if (!snapshot) break;
        // Each snapshot replaces the one before it; nothing is appended.
        latest = std::move(*snapshot);
        // Blank snapshots do not count as output, and once set the time stays.
        if (!firstOutput && !text::trimWhiteSpace(latest).empty())
            firstOutput = secondsBetween(start, clock_->uptime());
    }
    const double total = secondsBetween(start, clock_->uptime());

    // If no visible text ever arrived, the first-output time equals the total.
    co_return CleanupResult(CleanupPrompt::sanitize(latest), firstOutput.value_or(total), total, std::nullopt,
                            std::nullopt);
}

}  // namespace quillbox
