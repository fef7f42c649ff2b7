/*
 * Prepares text as an array of characters and works on it by index. scanWords() finds word
 * boundaries in the original array but copies each word's text from the lowered twin, which works
 * only while both line up index for index. Offsets are signed, so the two range helpers check them
 * against the array before casting to an unsigned index.
 */
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "QuillboxCore/TextPipeline/CharacterTests.hpp"

namespace quillbox {

namespace {

bool isApostrophe(std::string_view character) { return character == "'" || character == "\u2019"; }

}  // namespace

text::GraphemeString stageCharacters(std::string_view text) { return text::GraphemeString(text::nfc(text)); }

text::GraphemeString lowercasedCharacters(const text::GraphemeString& characters) {
    return text::lowercasedPerCharacter(characters);
}

std::vector<ScanWord> scanWords(const text::GraphemeString& characters, const text::GraphemeString& lowered) {
    // Slicing a shorter twin could run past its end. The fold made here has one entry per input
    // character, so the second call goes straight on to the scan.
    if (lowered.size() < characters.size()) return scanWords(characters, lowercasedCharacters(characters));
    std::vector<ScanWord> words;
    const std::size_t n = characters.size();
    std::size_t i = 0;
    while (i < n) {
        if (!detail::isWordCharacter(characters[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        ++i;
        while (i < n) {
            if (detail::isWordCharacter(characters[i])) {
                ++i;
            } else if (isApostrophe(characters[i]) && i + 1 < n && detail::isWordCharacter(characters[i + 1])) {
                // Takes the apostrophe and the character just tested together: in "don't" i goes
                // from 3 to 5, giving the range 0 to 5, while in "dogs' " the word ends at 4.
                i += 2;
            } else {
                break;
            }
        }
        words.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(i),
                         std::string(lowered.utf8(start, i))});
    }
    return words;
}

bool onlySpacesOrTabs(const text::GraphemeString& characters, std::ptrdiff_t from, std::ptrdiff_t to) {
    if (to < from || from < 0 || to > characterCount(characters)) return false;
    for (auto i = from; i < to; ++i) {
        if (!text::isSpaceOrTab(characters[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

std::optional<std::string> capitalizedWord(const text::GraphemeString& characters, std::ptrdiff_t from,
                                           std::ptrdiff_t to) {
    if (from < 0 || from >= to || to > characterCount(characters)) return std::nullopt;
    const auto start = static_cast<std::size_t>(from);
    const auto end = static_cast<std::size_t>(to);
    const std::string_view first = characters[start];
    if (!text::isLetter(first) || !text::isLowercase(first)) return std::nullopt;
    for (std::size_t i = start + 1; i < end; ++i) {
        if (text::isUppercase(characters[i])) return std::nullopt;
    }
    std::string upper = text::uppercased(first);
    // A lower-case letter without an upper-case form comes back unchanged, which counts as nothing
    // to capitalize.
    if (upper == first) return std::nullopt;
    upper.append(characters.utf8(start + 1, end));
    return upper;
}

}  // namespace quillbox
