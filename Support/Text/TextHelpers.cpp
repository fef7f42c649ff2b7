/*
 * Splits, collapses, counts, trims and searches UTF-8 text by whole characters, so that a letter
 * and its combining marks stay together. Splitting, collapsing and counting plain text share one
 * run walker, which is fed by one character walker; the trims share a template that takes a
 * predicate. The character walker and the trim template first test for all-ASCII text, where
 * boundaries follow from the bytes, and use CharacterBreaks otherwise. Results of type string_view
 * point into the argument's bytes and are valid only as long as those are.
 */
#include "Support/Text/TextHelpers.hpp"

#include "Support/Text/CharacterBreaks.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::text {

namespace {

// Calls f(character) for each character of the text, in order.
template <typename F>
void forEachCharacter(std::string_view text, F&& f) {
    // In ASCII text CR LF is the only character longer than one byte, so "a\r\nb" gives "a",
    // "\r\n" and "b" without a segmenter.
    if (isAscii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            f(text.substr(i, length));
            i += length - 1;
        }
        return;
    }
    detail::CharacterBreaks breaks(text);
    std::size_t start = 0;
    // Each break is the end of one character and also the start of the next, so start simply
    // trails it.
    for (std::size_t end = breaks.next(); end != detail::CharacterBreaks::npos; end = breaks.next()) {
        f(text.substr(start, end - start));
        start = end;
    }
}

// Calls f with each maximal run of characters that are not white space. A run is reported when the
// white space after it is met: in " ab c", "ab" starts at byte 1 and is passed on at byte 3.
template <typename F>
void forEachRun(std::string_view text, F&& f) {
    std::size_t runStart = 0;
    std::size_t offset = 0;
    bool inRun = false;
    forEachCharacter(text, [&](std::string_view character) {
        if (isWhiteSpace(character)) {
            if (inRun) f(text.substr(runStart, offset - runStart));
            inRun = false;
        } else if (!inRun) {
            inRun = true;
            runStart = offset;
        }
        // Advanced last, because the code above needs the offset at which the current character
        // begins, both to open a run and to close one.
        offset += character.size();
    });
    // A run that reaches the end of the text has no white space after it to close it.
    if (inRun) f(text.substr(runStart));
}

// Moves start forward, then end backward, past characters for which the predicate holds. If it
// holds for all of them, start reaches end, the second loop does not run and the view is empty.
template <typename Predicate>
std::string_view trim(std::string_view text, Predicate&& trimmed) {
    std::size_t start = 0;
    std::size_t end = text.size();
    if (isAscii(text)) {
        // Byte by byte is character by character here: CR and LF are trimmed
        // together or not at all by both predicates.
        while (start < end && trimmed(text.substr(start, 1))) ++start;
        while (end > start && trimmed(text.substr(end - 1, 1))) --end;
        return text.substr(start, end - start);
    }
    detail::CharacterBreaks breaks(text);
    while (start < end) {
        const std::size_t next = breaks.following(start);
        if (!trimmed(text.substr(start, next - start))) break;
        start = next;
    }
    while (end > start) {
        const std::size_t previous = breaks.preceding(end);
        if (!trimmed(text.substr(previous, end - previous))) break;
        end = previous;
    }
    return text.substr(start, end - start);
}

}  // namespace

std::vector<std::string_view> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string_view> pieces;
    forEachRun(text, [&](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

std::string collapsedWhiteSpace(std::string_view text) {
    std::string joined;
    forEachRun(text, [&](std::string_view piece) {
        // An empty result means this is the first piece, since the walker never passes on an empty
        // run.
        if (!joined.empty()) joined.push_back(' ');
        joined.append(piece);
    });
    return joined;
}

std::size_t wordCount(std::string_view text) {
    std::size_t count = 0;
    forEachRun(text, [&](std::string_view) { ++count; });
    return count;
}

std::size_t wordCount(const GraphemeString& text) { return wordCount(text, {0, text.size()}); }

std::size_t wordCount(const GraphemeString& text, CharacterRange range) {
    text.utf8(range);  // checks the range
    std::size_t count = 0;
    bool inRun = false;
    for (std::size_t i = range.start; i < range.end; ++i) {
        const bool space = isWhiteSpace(text[i]);
        // Counts the starts of runs. A range that begins inside a word counts the rest of it as a
        // word: characters 2..<4 of "hello" give 1.
        if (!space && !inRun) ++count;
        inRun = !space;
    }
    return count;
}

std::string_view firstCharacter(std::string_view text) {
    if (text.empty()) return text;
    // An ASCII scalar followed by another ASCII scalar ends its character,
    // except CR before LF; a mark or joiner after it needs the segmenter.
    if (text.size() == 1 || (static_cast<unsigned char>(text[1]) < 0x80 && static_cast<unsigned char>(text[0]) < 0x80)) {
        return text.substr(0, text[0] == '\r' && text.size() > 1 && text[1] == '\n' ? 2 : 1);
    }
    detail::CharacterBreaks breaks(text);
    const std::size_t end = breaks.following(0);
    return text.substr(0, end == detail::CharacterBreaks::npos ? text.size() : end);
}

std::string_view lastCharacter(std::string_view text) {
    if (text.empty()) return text;
    // An ASCII scalar always starts a character, except LF after CR.
    const std::size_t n = text.size();
    if (static_cast<unsigned char>(text[n - 1]) < 0x80) {
        // For "a\r\n" n is 3 and the view starts at byte 1, keeping CR LF whole.
        return text.substr(text[n - 1] == '\n' && n > 1 && text[n - 2] == '\r' ? n - 2 : n - 1);
    }
    detail::CharacterBreaks breaks(text);
    const std::size_t start = breaks.preceding(n);
    return text.substr(start == detail::CharacterBreaks::npos ? 0 : start);
}

std::string_view trimCharacters(std::string_view text, bool (*trimmed)(std::string_view character)) {
    return trim(text, trimmed);
}

std::optional<std::size_t> findCharacters(const GraphemeString& text, std::string_view needle, std::size_t from) {
    const std::string_view haystack = text.utf8();
    // Looked up before the empty-needle return, so that a `from` past the end is refused for an
    // empty needle too.
    std::size_t byte = text.byteOffset(from);
    if (needle.empty()) return from;
    while (true) {
        const std::size_t hit = haystack.find(needle, byte);
        if (hit == std::string_view::npos) return std::nullopt;
        const std::size_t start = text.characterIndexAtByte(hit);
        const std::size_t end = hit + needle.size();
        // A byte lies on a character boundary when the character index found for it maps back to
        // the same byte. With "e" + U+0301 and the needle "e", end is 1, which is inside the
        // character, so the hit is dropped.
        if (text.byteOffset(start) == hit && text.byteOffset(text.characterIndexAtByte(end)) == end) return start;
        // Resumes one byte on and not after the whole hit, because a valid match may overlap the
        // rejected one.
        byte = hit + 1;
    }
}

std::string_view trimWhiteSpace(std::string_view text) {
    return trim(text, [](std::string_view character) { return isWhiteSpace(character); });
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    return trim(text, [](std::string_view character) { return isSpaceOrTab(character); });
}

}  // namespace quillbox::text
