/*
 * Cuts a text into words and builds the keys under which phrases are compared. tokenize walks the
 * text by grapheme cluster and closes a token at the first character that cannot belong to one;
 * the other keys start from its words. normalizedHeard forgets what stood between two words, while
 * phraseKey slices it out by byte offset and keeps it through separatorKey. Offsets refer to the
 * well-formed text, so phraseKey must repair its input before slicing.
 */
#include "QuillboxCore/Learning/TakeTokens.hpp"

#include <algorithm>

#include "Support/Text/Text.hpp"

namespace quillbox::suggester {

namespace {

// A CR LF pair is one grapheme cluster, so it arrives as a single character and needs its own
// comparison.
bool isLineFeed(std::string_view character) { return character == "\n" || character == "\r\n"; }

}  // namespace

std::vector<Word> tokenize(std::string_view input) {
    const text::GraphemeString characters(input);
    const std::string_view text = characters.utf8();
    std::vector<Word> words;
    std::string token;
    std::size_t tokenStart = 0;
    bool sentencePending = true;
    bool broken = false;

    // Runs at every character outside a token, so the token is often empty; then nothing is stored
    // and both flags keep their values.
    auto endToken = [&](std::size_t end) {
        const std::size_t first = token.find_first_not_of('\'');
        const bool beganWithApostrophe = !token.empty() && token.front() == '\'';
        const bool endedWithApostrophe = !token.empty() && token.back() == '\'';
        if (first != std::string::npos) {
            const std::size_t last = token.find_last_not_of('\'');
            Word word;
            word.text = token.substr(first, last - first + 1);
            word.lower = text::lowercased(word.text);
            word.startsSentence = sentencePending;
            const text::GraphemeString wordCharacters(word.text);
            word.isAlpha = std::all_of(wordCharacters.begin(), wordCharacters.end(),
                                       [](std::string_view character) { return text::isLetter(character); });
            // Outer apostrophes count as punctuation: in "rock 'n' roll" neither "n" nor "roll" is
            // adjacent, the first through its leading apostrophe, the second through broken, set
            // from the trailing one.
            word.adjacentToPrevious = !words.empty() && !broken && !beganWithApostrophe;
            word.start = tokenStart;
            word.end = end;
            words.push_back(std::move(word));
            sentencePending = false;
            broken = endedWithApostrophe;
        } else if (beganWithApostrophe || endedWithApostrophe) {
            broken = true;
        }
        token.clear();
    };

    for (std::size_t index = 0; index < characters.size(); ++index) {
        const std::string_view character = characters[index];
        const bool apostrophe = character == "'" || character == "\u2019";
        if (apostrophe || text::isLetter(character) || text::isNumber(character)) {
            if (token.empty()) tokenStart = characters.byteOffset(index);
            token += apostrophe ? std::string_view("'") : character;
            continue;
        }
        // The token closes before the flags change, so a full stop marks the word after it, not
        // the one it ends.
        endToken(characters.byteOffset(index));
        if (character == "." || character == "!" || character == "?" || isLineFeed(character)) sentencePending = true;
        if (!text::isSpaceOrTab(character)) broken = true;
    }
    endToken(text.size());
    return words;
}

std::string normalizedHeard(std::string_view text) {
    std::string out;
    for (const Word& word : tokenize(text)) {
        if (!out.empty()) out += ' ';
        out += word.lower;
    }
    return out;
}

std::string separatorKey(std::string_view input) {
    const std::string lower = text::lowercased(input);
    const text::GraphemeString characters(lower);
    std::string out;
    bool inWhiteSpace = false;
    for (std::string_view character : characters) {
        if (text::isWhiteSpace(character)) {
            if (!inWhiteSpace) out += ' ';
            inWhiteSpace = true;
        } else {
            out += character;
            inWhiteSpace = false;
        }
    }
    return out;
}

std::string phraseKey(std::string_view given, std::span<const Word> words) {
    if (words.empty()) return {};
    // The words' offsets are those of the well-formed text tokenize() read.
    const std::string repaired = text::isValidUtf8(given) ? std::string() : text::repairUtf8(given);
    const std::string_view text = repaired.empty() ? given : std::string_view(repaired);
    std::string key = words.front().lower;
    for (std::size_t k = 1; k < words.size(); ++k) {
        // Words hold no U+0001, so it shows where one stops: "Foo,  bar" gives foo, U+0001, a
        // comma and one space, U+0001, bar.
        key += '\x01';
        key += separatorKey(text.substr(words[k - 1].end, words[k].start - words[k - 1].end));
        key += '\x01';
        key += words[k].lower;
    }
    return key;
}

}  // namespace quillbox::suggester
