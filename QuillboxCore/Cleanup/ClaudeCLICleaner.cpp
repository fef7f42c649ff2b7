/*
 * Adapts the command-line tool to the measured-cleaner interface. prepareMeasured() only checks
 * that the tool can be found, while cleanMeasured() builds both prompts from the context, awaits
 * one run and strips the answer.
 */
#include "QuillboxCore/Cleanup/ClaudeCLICleaner.hpp"

#include <chrono>

#include "QuillboxCore/Cleanup/ClaudeCLI.hpp"
#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"

namespace quillbox {

ClaudeCLICleaner::ClaudeCLICleaner() : ClaudeCLICleaner(Options{}) {}

ClaudeCLICleaner::ClaudeCLICleaner(Options options) : options_(std::move(options)) {
    // From here on the pointer is not null, so cleanMeasured() uses it unchecked. The clock is not
    // owned and must outlive the cleaner.
    if (!options_.clock) options_.clock = &SystemClock::shared();
}

ProcessEnvironment ClaudeCLICleaner::environment() const {
    return options_.environment ? *options_.environment : currentEnvironment();
}

Task<PrepareTimings> ClaudeCLICleaner::prepareMeasured() {
    if (!ClaudeCLI::locate(environment())) throw CleanerError::unavailable(ClaudeCLI::notFoundReason);
    co_return PrepareTimings{0, 0, false};
}

Task<CleanupResult> ClaudeCLICleaner::cleanMeasured(std::string text, CleanupContext context) {
    const Clock::SteadyTime start = options_.clock->uptime();
    std::string system = CleanupPrompt::system(context);
    std::string prompt = CleanupPrompt::user(text, context);
    Task<std::string> running =
        ClaudeCLI::run(options_.model, std::move(system), std::move(prompt), runTimeoutSeconds, environment());
    std::string output = co_await std::move(running);
    const double elapsed = std::chrono::duration<double>(options_.clock->uptime() - start).count();
    // The answer arrives in one piece, so first output and total are the same time. run() returns
    // text only, which leaves the token count and generation time empty.
    co_return CleanupResult(CleanupPrompt::sanitize(output), elapsed, elapsed, std::nullopt, std::nullopt);
}

}  // namespace quillbox
