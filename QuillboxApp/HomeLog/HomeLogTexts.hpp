#pragma once

// The user-facing texts of the Home log model, as the design words them.

#include <string_view>

namespace quillbox::HomeLogTexts {

inline constexpr std::string_view unavailable = "Recent takes are unavailable.";

}  // namespace quillbox::HomeLogTexts
