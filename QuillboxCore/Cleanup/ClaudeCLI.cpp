/*
 * Runs the external tool once per text and turns its exit into an answer or an exception. The path
 * from locate() and the list from arguments() go into one process request, which run() awaits
 * before it looks at the status. The same environment serves the lookup and the child, so it is
 * moved into the request only after the search.
 */
#include "QuillboxCore/Cleanup/ClaudeCLI.hpp"

#include <chrono>
#include <string_view>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::ClaudeCLI {

std::optional<std::filesystem::path> locate(const ProcessEnvironment& environment) {
    const auto home = environment.find("HOME");
    const std::filesystem::path homeFolder = Paths::home(home == environment.end() ? std::string_view() : home->second);
    return findExecutable("claude", environment, {homeFolder / ".local" / "bin"});
}

std::optional<std::filesystem::path> locate() { return locate(currentEnvironment()); }

std::vector<std::string> arguments(const std::string& model, const std::string& system) {
    return {"-p",
            "--model",
            model,
            "--system-prompt",
            system,
            "--tools",
            "",
            "--no-session-persistence",
            "--disable-slash-commands",
            "--setting-sources",
            "",
            "--output-format",
            "text"};
}

// Parameters are taken by value because the coroutine frame must own them across the suspension; a
// reference could dangle by then. Exceptions thrown in the body surface where the task is awaited.
Task<std::string> run(std::string model, std::string system, std::string prompt, double timeoutSeconds,
                      ProcessEnvironment environment) {
    auto executable = locate(environment);
    if (!executable) throw CleanerError::unavailable(notFoundReason);

    ProcessRequest request;
    request.executable = *executable;
    request.arguments = arguments(model, system);
    request.environment = std::move(environment);
    std::error_code ignored;
    request.workingDirectory = std::filesystem::temp_directory_path(ignored);
    // The error-code overload returns an empty path on failure instead of throwing. The reset then
    // leaves the request without a working directory, not with an empty one.
    if (request.workingDirectory->empty()) request.workingDirectory.reset();
    request.standardInput = std::move(prompt);
    request.captureStandardError = true;
    // Going through a floating-point duration keeps fractions: 0.5 becomes 500 ms in clock ticks.
    request.timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds));
    request.stopSignal = SIGTERM;
    request.stopGrace = std::chrono::milliseconds(200);

    Task<ProcessResult> running = runProcessAsync(std::move(request));
    ProcessResult result = co_await std::move(running);
    if (!result.succeeded()) {
        // Standard error can hold arbitrary bytes, so it is repaired before it is trimmed and
        // joined to the message.
        std::string error = text::repairUtf8(result.standardError);
        throw CleanerError::failed("claude exited with status " + std::to_string(result.status()) + ": " +
                                   std::string(text::trimWhiteSpace(error)));
    }
    co_return text::repairUtf8(result.standardOutput);
}

Task<std::string> run(std::string model, std::string system, std::string prompt, double timeoutSeconds) {
    return run(std::move(model), std::move(system), std::move(prompt), timeoutSeconds, currentEnvironment());
}

}  // namespace quillbox::ClaudeCLI
