#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"

namespace quillbox {

SystemModelAvailability LinuxSystemLanguageModel::availability() const {
    return SystemModelAvailability::unavailable(SystemModelAvailability::UnavailableReason::deviceNotEligible);
}

std::unique_ptr<SystemModelSession> LinuxSystemLanguageModel::makeSession(std::string) {
    throw SystemLanguageModelError("There is no on-device system language model on Linux.");
}

}  // namespace quillbox
