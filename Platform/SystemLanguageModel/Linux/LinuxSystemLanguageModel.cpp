/*
 * Stands in for the system language model on Linux, where there is none: availability is a fixed
 * answer that needs no probing, and sessions are refused.
 */
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"

namespace quillbox {

SystemModelAvailability LinuxSystemLanguageModel::availability() const {
    return SystemModelAvailability::unavailable(SystemModelAvailability::UnavailableReason::deviceNotEligible);
}

std::string LinuxSystemLanguageModel::displayName(std::string_view modelName) const {
    return std::string(modelName) + " (unavailable on Linux)";
}

std::unique_ptr<SystemModelSession> LinuxSystemLanguageModel::makeSession(std::string) {
    // Thrown when the session is made, before any prompt can be sent.
    throw SystemLanguageModelError("There is no on-device system language model on Linux.");
}

}  // namespace quillbox
