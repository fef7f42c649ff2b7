#pragma once

// The operating system's own on-device language model: whether it can be
// used (and why not), sessions with fixed instructions, and answers streamed
// as snapshots of the text generated so far.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Async/Task.hpp"
#include "Support/Error.hpp"

namespace quillbox {

struct SystemModelAvailability {
    // Why the model cannot be used.
    enum class UnavailableReason { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, other };

    // Absent: the model is available.
    std::optional<UnavailableReason> unavailableReason;

    static SystemModelAvailability available() { return {}; }
    static SystemModelAvailability unavailable(UnavailableReason reason) { return {reason}; }
    bool isAvailable() const { return !unavailableReason; }
    bool operator==(const SystemModelAvailability&) const = default;
};

struct SystemModelGenerationOptions {
    enum class Sampling { greedy, random };

    Sampling sampling = Sampling::greedy;
    std::optional<double> temperature;
    std::optional<std::int64_t> maximumResponseTokens;
    bool operator==(const SystemModelGenerationOptions&) const = default;
};

// One streamed answer. Each call of next() gives the next snapshot: the whole
// text generated so far (not the new part); none once the answer is complete.
// Failures of the model end next() with its error.
class SystemModelResponseStream {
public:
    virtual ~SystemModelResponseStream() = default;
    virtual Task<std::optional<std::string>> next() = 0;
};

// A conversation with the model under fixed instructions.
class SystemModelSession {
public:
    virtual ~SystemModelSession() = default;
    // Starts the answer to the prompt.
    virtual std::unique_ptr<SystemModelResponseStream> streamResponse(std::string prompt,
                                                                      SystemModelGenerationOptions options) = 0;
};

// What a platform without the model (or an unusable one) answers when a
// session is asked for anyway.
class SystemLanguageModelError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

class SystemLanguageModel {
public:
    virtual ~SystemLanguageModel() = default;

    // Asked afresh on every call.
    virtual SystemModelAvailability availability() const = 0;
    // The name shown to the user for this model: by default the name given.
    virtual std::string displayName(std::string_view modelName) const { return std::string(modelName); }
    // A new session with the instructions and no tools.
    virtual std::unique_ptr<SystemModelSession> makeSession(std::string instructions) = 0;
};

}  // namespace quillbox
