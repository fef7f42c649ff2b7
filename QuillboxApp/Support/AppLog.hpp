#pragma once

#include <memory>

#include "Support/Log/Log.hpp"

namespace quillbox {

// The application's general log: the category "app".
inline std::shared_ptr<spdlog::logger> appLog() { return Log::category("app"); }

}  // namespace quillbox
