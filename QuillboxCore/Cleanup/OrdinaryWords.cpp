/*
 * Tells whether a phrase consists wholly of listed everyday words and, for a saved spelling,
 * builds the sentence that warns of rewriting such a phrase. A text is split at white space, each
 * piece is checked for characters other than letters and apostrophes, and its folded key is then
 * looked up in a set built once from the word text. The warning tidies both sides first and then
 * returns nothing for the cases that need no warning.
 */
#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"

#include "Support/Text/Text.hpp"

namespace quillbox {

namespace detail {
std::string_view everydayWordsText();
}  // namespace detail

namespace {

bool isApostrophe(char32_t scalar) { return scalar == U'\'' || scalar == U'\u2019'; }

// The piece lower-cased, with only its letters, marks and apostrophes kept
// and U+2019 made straight.
std::string key(std::string_view piece) {
    std::string lower = text::lowercased(piece);
    std::string out;
    for (std::size_t offset = 0; offset < lower.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(lower, offset);
        if (isApostrophe(decoded.scalar)) {
            out += '\'';
        } else if (text::isLetterOrMark(decoded.scalar)) {
            // Characters of other kinds are dropped without notice: "e-mail" gives the key
            // "email". That is why isOrdinary checks the characters of a piece before it looks up
            // its key.
            text::appendUtf8(out, decoded.scalar);
        }
        offset += decoded.length;
    }
    return out;
}

bool onlyLettersAndApostrophes(std::string_view piece) {
    for (std::size_t offset = 0; offset < piece.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(piece, offset);
        if (!decoded.valid || !(isApostrophe(decoded.scalar) || text::isLetterOrMark(decoded.scalar))) return false;
        offset += decoded.length;
    }
    return true;
}

}  // namespace

const WordSet& OrdinaryWords::everydayWords() {
    // Built on the first call; the language lets one thread build it while others wait, and it is
    // only read afterwards.
    static const WordSet words = [] {
        WordSet set;
        for (const std::string_view word : text::splitAtWhiteSpace(detail::everydayWordsText())) set.emplace(word);
        return set;
    }();
    return words;
}

bool OrdinaryWords::isOrdinary(std::string_view text) {
    const std::vector<std::string_view> pieces = text::splitAtWhiteSpace(text);
    // Blank text has no pieces and would pass both loops below unchecked.
    if (pieces.empty()) return false;
    for (const std::string_view piece : pieces) {
        if (!onlyLettersAndApostrophes(piece)) return false;
    }
    const WordSet& words = everydayWords();
    for (const std::string_view piece : pieces) {
        if (!words.contains(key(piece))) return false;
    }
    return true;
}

std::optional<std::string> OrdinaryWords::warning(std::string_view heard, std::string_view written) {
    std::string h;
    for (const std::string_view piece : text::splitAtWhiteSpace(heard)) {
        // One space between words however wide the gap was, so that a space in `h` means several
        // words when the kind is chosen below.
        if (!h.empty()) h += ' ';
        h += piece;
    }
    const std::string w(text::trimWhiteSpace(written));
    if (h.empty() || w.empty() || !isOrdinary(h)) return std::nullopt;
    // A rule that changes only the case does not replace the word with another one.
    if (text::equalIgnoringCase(h, w)) return std::nullopt;
    if (DictionaryRule(h, w, false).isJoinedSpelling()) return std::nullopt;
    const std::string_view kind = h.find(' ') != std::string::npos ? "an everyday phrase" : "an everyday word";
    return "\u2018" + h + "\u2019 is " + std::string(kind) + ", so every \u2018" + h + "\u2019 you say becomes " + w +
           ".";
}

std::optional<std::string> OrdinaryWords::warning(const DictionaryRule& rule) {
    return warning(rule.heard, rule.written);
}

}  // namespace quillbox
