/*
 * Splits a text into the words a spell checker looks up. They are views, not copies, so the
 * characters behind the text must outlive them.
 */
#include "Platform/SpellChecker/SpellChecker.hpp"

#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

bool isPunctuationCharacter(std::string_view character) { return text::isPunctuation(character); }

}  // namespace

std::vector<std::string_view> spellingWords(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::string_view piece : text::splitAtWhiteSpace(text)) {
        std::string_view word = text::trimCharacters(piece, isPunctuationCharacter);
        // In "well - yes," the dash trims to nothing and is dropped, leaving "well" and "yes".
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

}  // namespace quillbox
