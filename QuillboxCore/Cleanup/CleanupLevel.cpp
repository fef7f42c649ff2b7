/*
 * Converts cleanup levels to and from their stored text and gives their titles. rawValue() is the
 * single source of the stored names, and fromRawValue() searches it in reverse.
 */
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"

#include <array>

namespace quillbox {

namespace {

// Parsing and allCases() both depend on this list: a level left out could be written by rawValue()
// but not read back. Its static storage keeps the returned span valid.
constexpr std::array<CleanupLevel, 4> levels = {CleanupLevel::off, CleanupLevel::basic, CleanupLevel::light,
                                                CleanupLevel::medium};

}  // namespace

std::string_view rawValue(CleanupLevel level) {
    switch (level) {
        case CleanupLevel::off: return "off";
        case CleanupLevel::basic: return "basic";
        case CleanupLevel::light: return "light";
        case CleanupLevel::medium: return "medium";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "off";
}

template <>
std::optional<CleanupLevel> fromRawValue<CleanupLevel>(std::string_view raw) {
    for (const CleanupLevel level : levels) {
        if (rawValue(level) == raw) return level;
    }
    return std::nullopt;
}

template <>
std::span<const CleanupLevel> allCases<CleanupLevel>() {
    return levels;
}

std::string_view title(CleanupLevel level) {
    switch (level) {
        case CleanupLevel::off: return "Off";
        case CleanupLevel::basic: return "Basic";
        case CleanupLevel::light: return "Fast";
        case CleanupLevel::medium: return "Thorough";
    }
    return "Off";
}

bool needsModel(CleanupLevel level) { return level == CleanupLevel::light || level == CleanupLevel::medium; }

}  // namespace quillbox
