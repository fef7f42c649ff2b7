#pragma once

// Joining a paste to the text before the caret: a space between two words, a
// line break before a list item, nothing after an opener, before a closer or
// beside a script written without spaces; and to the text after the caret,
// by the same rules, with a space at the end. The character before the caret
// comes from the field or, when that cannot be trusted, from the memory of the
// previous paste while nothing can have moved the caret since.
// A "character" is one grapheme cluster; its classes are those of its first
// scalar.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "Support/Async/Clock.hpp"

namespace quillbox {

// The previous successful paste.
struct LastPaste {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::shared_ptr<const FocusedElement> element;
    std::string finalCharacter;  // the last character pasted
    Clock::WallTime date;
    std::optional<std::uint64_t> inputGeneration;
};

// The answer of the previous-paste check: a character, or why there is none.
struct BoundaryContinuation {
    enum class Reason { notNeeded, noPreviousPaste, targetChanged, elementChanged, outsideWindow, inputUnavailable,
                        inputChanged };
    std::variant<Reason, std::string> answer;

    const std::string* character() const { return std::get_if<std::string>(&answer); }
    // The diagnostic's word: "available" for a character.
    std::string_view word() const;
    bool operator==(const BoundaryContinuation&) const = default;
};

struct PasteBoundaryDiagnostic {
    std::string source;      // "accessibility", "continuation" or "unknown"
    std::string preceding;   // the class of the preceding character
    std::string continuation;
    std::string separator;   // "none", "space" or "newline"
    std::optional<std::int32_t> frontmostPID;
    std::optional<std::int32_t> focusedOwnerPID;

    std::string text() const;
    bool operator==(const PasteBoundaryDiagnostic&) const = default;
};

namespace PasteBoundary {

// No space after these, none before those.
inline constexpr std::string_view openers[] = {"(", "[", "{", "<", "\"", "'", "“", "‘",
                                               "«", "‹", "¿", "¡", "/", "@", "#"};
inline constexpr std::string_view closers[] = {".", ",", ";", ":", "!", "?", ")", "]",
                                               "}", "…", "%", "”", "’", "»", "›"};

// Kana, CJK ideographs, full-width forms, Thai and CJK punctuation.
bool isSpacelessScript(std::string_view character);
// "- ", or ASCII digits followed by ". ".
bool startsListItem(std::string_view text);
bool needsSpaceBetween(std::string_view preceding, std::string_view text);
// "unknown", "start", "newline", "space", "letter" or "punctuation".
std::string boundaryCharacterClass(const PrecedingCharacter& preceding);
// The text with a space or line break in front where the boundary needs one.
std::string pasteBoundaryText(const std::string& text, const PrecedingCharacter& preceding);
// Whether a space must part the text from the character after the caret:
// the rules of the front, mirrored (none before a closer or after an opener).
bool needsSpaceBefore(std::string_view text, std::string_view following);
// The text with a space at its end where the character after the caret
// (none: unknown or the end of the field) would run into it.
std::string followingBoundaryText(const std::string& text, const std::optional<std::string>& following);

// The previous paste's last character when it may stand for the field's:
// same process, application and element, at most 300 s old, and the user's
// input count unchanged since.
BoundaryContinuation continuation(const std::optional<LastPaste>& lastPaste, const FocusSnapshot& target,
                                  Clock::WallTime now, std::optional<std::uint64_t> inputGeneration);

// The last character of a text, none for the empty text.
std::optional<std::string> lastCharacter(std::string_view text);

}  // namespace PasteBoundary

}  // namespace quillbox
