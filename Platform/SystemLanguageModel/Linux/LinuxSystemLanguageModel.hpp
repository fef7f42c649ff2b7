#pragma once

#include "Platform/SystemLanguageModel/SystemLanguageModel.hpp"

namespace quillbox {

// Linux has no on-device system language model: it is reported unavailable
// with `deviceNotEligible`, and a session asked for anyway fails plainly.
class LinuxSystemLanguageModel final : public SystemLanguageModel {
public:
    SystemModelAvailability availability() const override;
    // The name followed by " (unavailable on Linux)".
    std::string displayName(std::string_view modelName) const override;
    // Throws SystemLanguageModelError.
    std::unique_ptr<SystemModelSession> makeSession(std::string instructions) override;
};

}  // namespace quillbox
