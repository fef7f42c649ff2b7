#pragma once

#include <memory>

#include "Support/Log/Log.hpp"

namespace quillbox {

// The hotkey service, the Fn remap and the dictation controller.
inline std::shared_ptr<spdlog::logger> hotkeyLogger() { return Log::category("hotkey"); }
// The diagnostic run modes and the hotkey self-tests.
inline std::shared_ptr<spdlog::logger> probeLogger() { return Log::category("probe"); }

}  // namespace quillbox
