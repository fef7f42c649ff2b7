/*
 * Turns the recogniser's tokens into timed words in one pass. The loop keeps a single open word: a
 * token either extends it or closes it and opens the next, and the helpers decide when punctuation
 * behind a boundary mark still belongs to the open word. Tokens must come in recognition order,
 * because times are taken as they arrive and are not sorted.
 */
#include "QuillboxCore/Speech/SubwordUnit.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

constexpr std::string_view boundaryMark = "\u2581";
constexpr std::array<std::string_view, 3> skippedTokens = {"", "<blank>", "<pad>"};
constexpr std::array<std::string_view, 8> openingCharacters = {"(", "[", "{", "\"", "\u201C", "\u2018", "\u00BF", "\u00A1"};

// Whether the character's first scalar is in the general categories P or S.
bool isPunctuationOrSymbol(std::string_view character) {
    const auto first = text::firstScalar(character);
    if (!first) return false;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(first->scalar));
    return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Only the first character is compared with the opening characters, so "(" starts a new word while
// "," or "?!" is glued. A single letter or digit makes the answer false.
bool isGluedPunctuation(const text::GraphemeString& piece) {
    if (piece.empty()) return false;
    if (std::find(openingCharacters.begin(), openingCharacters.end(), piece[0]) != openingCharacters.end()) return false;
    for (std::string_view character : piece) {
        if (!isPunctuationOrSymbol(character)) return false;
    }
    return true;
}

}  // namespace

std::vector<WordTiming> SubwordUnit::words(const std::vector<SubwordUnit>& units) {
    std::vector<WordTiming> result;
    std::optional<WordTiming> current;
    for (const SubwordUnit& unit : units) {
        if (std::find(skippedTokens.begin(), skippedTokens.end(), unit.text) != skippedTokens.end()) continue;
        const text::GraphemeString token(unit.text);
        bool startsWord = false;
        text::GraphemeString piece = token;
        if (token[0] == boundaryMark || token[0] == " ") {
            piece = text::GraphemeString(token.utf8(1, token.size()));
            if (piece.empty()) continue;
            startsWord = true;
        }
        // "▁Hel", "lo", "▁,", "▁wor", "ld" gives "Hello," and "world": "lo" has no mark, "▁," is
        // marked but glued, and "▁wor" closes the first word. With no word open, even an unmarked
        // or punctuation token starts one.
        if (current && (!startsWord || isGluedPunctuation(piece))) {
            current->word += piece.utf8();
            current->end = unit.end;
            current->confidence = std::min(current->confidence, unit.confidence);
            continue;
        }
        if (current) result.push_back(std::move(*current));
        current = WordTiming{piece.str(), unit.start, unit.end, unit.confidence};
    }
    // A word is closed only when the next one opens, so the last is still pending here.
    if (current) result.push_back(std::move(*current));
    return result;
}

}  // namespace quillbox
