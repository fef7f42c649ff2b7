#pragma once

// How much cleanup a dictation gets: none, the rule-based pipeline only, or
// the pipeline followed by the fast or the thorough language model.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "QuillboxCore/Cleanup/AllCases.hpp"
#include "Support/RawValue.hpp"

namespace quillbox {

enum class CleanupLevel { off, basic, light, medium };

// "off", "basic", "light", "medium": the text stored in the settings, the
// styles, the style contexts and the history.
std::string_view rawValue(CleanupLevel level);
// Exactly one of the stored texts (case-sensitive).
template <>
std::optional<CleanupLevel> fromRawValue<CleanupLevel>(std::string_view raw);
template <>
std::span<const CleanupLevel> allCases<CleanupLevel>();

// "Off", "Basic", "Fast", "Thorough".
std::string_view title(CleanupLevel level);
// Whether the level runs a language model (light and medium).
bool needsModel(CleanupLevel level);

}  // namespace quillbox

template <>
struct std::hash<quillbox::CleanupLevel> {
    std::size_t operator()(quillbox::CleanupLevel level) const noexcept {
        return std::hash<std::string_view>{}(quillbox::rawValue(level));
    }
};
