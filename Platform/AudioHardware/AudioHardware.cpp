/*
 * Builds the message of a failed sound server call and the error that carries its parts.
 */
#include "Platform/AudioHardware/AudioHardware.hpp"

namespace quillbox {

std::string describeAudioFailure(const std::string& domain, std::int64_t code, const std::string& reason) {
    return reason.empty() ? domain + " error " + std::to_string(code) : domain + ": " + reason;
}

// The base is initialised before the members, so the message is composed while the strings are
// still intact, ahead of the moves.
AudioHardwareError::AudioHardwareError(std::string domain, std::int64_t code, std::string step, std::string reason)
    : QuillboxError(step + " failed (" + describeAudioFailure(domain, code, reason) + ")"),
      domain_(std::move(domain)),
      code_(code),
      step_(std::move(step)),
      reason_(std::move(reason)) {}

}  // namespace quillbox
