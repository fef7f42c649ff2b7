#include "QuillboxApp/TextDelivery/PasteBoundary.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

std::string_view BoundaryContinuation::word() const {
    if (character()) return "available";
    switch (std::get<Reason>(answer)) {
        case Reason::notNeeded: return "not-needed";
        case Reason::noPreviousPaste: return "no-previous-paste";
        case Reason::targetChanged: return "target-changed";
        case Reason::elementChanged: return "element-changed";
        case Reason::outsideWindow: return "outside-window";
        case Reason::inputUnavailable: return "input-unavailable";
        case Reason::inputChanged: break;
    }
    return "input-changed";
}

std::string PasteBoundaryDiagnostic::text() const {
    auto pid = [](const std::optional<std::int32_t>& value) {
        return value ? std::to_string(*value) : std::string("unknown");
    };
    return "source=" + source + " preceding=" + preceding + " continuation=" + continuation + " separator=" +
           separator + " frontmostPID=" + pid(frontmostPID) + " focusedOwnerPID=" + pid(focusedOwnerPID);
}

namespace PasteBoundary {

namespace {

// The returned view points into `storage`, which must therefore outlive it.
std::string_view firstCharacter(std::string_view text, std::string& storage) {
    if (text.empty()) return {};
    text::GraphemeString characters(text);
    storage = std::string(characters[0]);
    return storage;
}

template <std::size_t N>
bool isOneOf(std::string_view character, const std::string_view (&set)[N]) {
    return std::find(std::begin(set), std::end(set), character) != std::end(set);
}

}  // namespace

// Only the first scalar counts, and a character without one gives false. Hangul syllables (from
// U+AC00) lie outside these ranges, so Korean words get spaces as Latin ones do.
bool isSpacelessScript(std::string_view character) {
    const auto first = text::firstScalar(character);
    if (!first) return false;
    const char32_t c = first->scalar;
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x0E00 && c <= 0x0E7F) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

bool startsListItem(std::string_view text) {
    if (text.starts_with("- ")) return true;
    std::size_t digits = 0;
    while (digits < text.size() && text::isAsciiDigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // "12. milk" leaves ". milk" after two digits and is a list item; "3.5 kg" leaves ".5 kg" and
    // is not.
    return digits > 0 && text.substr(digits).starts_with(". ");
}

bool needsSpaceBetween(std::string_view preceding, std::string_view text) {
    std::string storage;
    const std::string_view first = firstCharacter(text, storage);
    if (first.empty()) return false;
    if (text::isWhiteSpace(preceding) || text::isWhiteSpace(first)) return false;
    // The straight quotes are listed as openers only: text after one gets no space, while text
    // that begins with one does get a space after a word.
    if (isOneOf(preceding, openers) || isOneOf(first, closers)) return false;
    return !isSpacelessScript(preceding) && !isSpacelessScript(first);
}

std::string boundaryCharacterClass(const PrecedingCharacter& preceding) {
    switch (preceding.kind) {
        case PrecedingCharacter::Kind::unknown: return "unknown";
        case PrecedingCharacter::Kind::start: return "start";
        case PrecedingCharacter::Kind::character: break;
    }
    const std::string& c = preceding.character;
    // Tested before white space so that a line break keeps a class of its own.
    if (text::isNewline(c)) return "newline";
    if (text::isWhiteSpace(c)) return "space";
    if (text::isLetter(c) || text::isNumber(c)) return "letter";
    return "punctuation";
}

std::string pasteBoundaryText(const std::string& text, const PrecedingCharacter& preceding) {
    const bool isCharacter = preceding.kind == PrecedingCharacter::Kind::character;
    if (startsListItem(text)) {
        // A space before the caret is not enough for a list item: after "Buy: " the text "- milk"
        // still moves to a new line.
        if (!isCharacter || text::isNewline(preceding.character)) return text;
        return "\n" + text;
    }
    if (isCharacter && needsSpaceBetween(preceding.character, text)) return " " + text;
    return text;
}

bool needsSpaceBefore(std::string_view text, std::string_view following) {
    const std::string_view last = text::lastCharacter(text);
    if (last.empty() || following.empty()) return false;
    if (text::isWhiteSpace(last) || text::isWhiteSpace(following)) return false;
    if (isOneOf(last, openers) || isOneOf(following, closers)) return false;
    return !isSpacelessScript(last) && !isSpacelessScript(following);
}

std::string followingBoundaryText(const std::string& text, const std::optional<std::string>& following) {
    if (following && needsSpaceBefore(text, *following)) return text + " ";
    return text;
}

// The checks run in a fixed order and the first to fail gives the reason, so a changed target
// hides an expired age.
BoundaryContinuation continuation(const std::optional<LastPaste>& lastPaste, const FocusSnapshot& target,
                                  Clock::WallTime now, std::optional<std::uint64_t> inputGeneration) {
    using Reason = BoundaryContinuation::Reason;
    if (!lastPaste) return {Reason::noPreviousPaste};
    if (!target.pid || *target.pid != lastPaste->pid || target.bundleID != lastPaste->bundleID)
        return {Reason::targetChanged};
    // Elements are compared by value, and only when both are known; a missing one does not rule
    // the memory out.
    if (lastPaste->element && target.element && !(*lastPaste->element == *target.element))
        return {Reason::elementChanged};
    const double age = std::chrono::duration<double>(now - lastPaste->date).count();
    // A negative age means the wall clock now reads earlier than at the paste. NaN needs its own
    // test because both comparisons are false for it; exactly 300 s still passes.
    if (std::isnan(age) || age < 0 || age > 300) return {Reason::outsideWindow};
    if (!lastPaste->inputGeneration || !inputGeneration) return {Reason::inputUnavailable};
    if (*lastPaste->inputGeneration != *inputGeneration) return {Reason::inputChanged};
    return {lastPaste->finalCharacter};
}

std::optional<std::string> lastCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The text is not empty here, so the index below cannot wrap round from zero.
    text::GraphemeString characters(text);
    return std::string(characters[characters.size() - 1]);
}

}  // namespace PasteBoundary

}  // namespace quillbox
