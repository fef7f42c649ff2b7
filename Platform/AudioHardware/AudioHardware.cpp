#include "Platform/AudioHardware/AudioHardware.hpp"

namespace quillbox {

AudioHardwareError::AudioHardwareError(std::string domain, std::int64_t code, std::string step)
    : QuillboxError(step + " failed (" + domain + " " + std::to_string(code) + ")"),
      domain_(std::move(domain)),
      code_(code),
      step_(std::move(step)) {}

}  // namespace quillbox
