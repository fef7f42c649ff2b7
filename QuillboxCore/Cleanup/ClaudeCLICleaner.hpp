#pragma once

// The cleaner that hands each text to the external `claude` command-line tool
// with a small model: a quality reference for the local cleaners, whose
// timings are not representative of local processing.

#include <optional>

#include "Platform/Processes/Process.hpp"
#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "Support/Async/Clock.hpp"

namespace quillbox {

class ClaudeCLICleaner final : public MeasuredCleaner {
public:
    static constexpr const char* haikuID = "claude-haiku-cli";
    static constexpr const char* haikuDisplayName = "Claude Haiku via claude CLI (quality ceiling)";
    // Seconds one cleaning run may take before the tool is stopped.
    static constexpr double runTimeoutSeconds = 300;

    struct Options {
        std::string id = haikuID;
        std::string displayName = haikuDisplayName;
        bool timingsAreRepresentative = false;
        std::string model = "haiku";
        // The environment the tool is looked up in and run with; none: this
        // process's, read at each call.
        std::optional<ProcessEnvironment> environment;
        // Where the timings come from (its uptime); none: the system clock.
        const Clock* clock = nullptr;
    };

    ClaudeCLICleaner();
    explicit ClaudeCLICleaner(Options options);

    std::string id() const override { return options_.id; }
    std::string displayName() const override { return options_.displayName; }
    std::optional<std::filesystem::path> modelDirectory() const override { return std::nullopt; }
    bool timingsAreRepresentative() const override { return options_.timingsAreRepresentative; }
    const std::string& model() const { return options_.model; }

    // Zero timings when the tool is found; CleanerError::unavailable when not.
    // Starts nothing.
    Task<PrepareTimings> prepareMeasured() override;
    // One run of the tool per call; the answer without the transcript tags and
    // outer white space. Both timings are the whole run.
    Task<CleanupResult> cleanMeasured(std::string text, CleanupContext context) override;

private:
    ProcessEnvironment environment() const;

    Options options_;
};

}  // namespace quillbox
