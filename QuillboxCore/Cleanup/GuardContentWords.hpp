#pragma once

// Internal to the cleanup guard: the content-word balance steps.

#include <optional>
#include <string>
#include <string_view>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"

namespace quillbox::guardtext {

// The reason of the kept-share or the new-share step, or none when both pass.
std::optional<std::string> contentBalance(std::string_view input, std::string_view output, CleanupLevel level);

}  // namespace quillbox::guardtext
