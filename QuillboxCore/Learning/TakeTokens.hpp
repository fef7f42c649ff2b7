#pragma once

// The words of a take's text as the spelling suggester sees them, and the
// keys under which heard forms and phrases are compared.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::suggester {

// One token of a text: a run of letters, numbers and apostrophes.
struct Word {
    std::string text;   // as typed, apostrophes at both ends removed, U+2019 made straight
    std::string lower;  // text lower-cased
    bool startsSentence = false;      // first token, or first after ".", "!", "?" or a line feed
    bool isAlpha = false;             // every character of text is a letter
    bool adjacentToPrevious = false;  // only spaces and tabs lie between it and the word before
    std::size_t start = 0;            // byte offset of the token, leading apostrophes included
    std::size_t end = 0;              // byte offset just after it, trailing apostrophes included

    bool operator==(const Word&) const = default;
};

// Offsets are those of the text made well-formed (ill-formed bytes become
// U+FFFD), so they slice the text itself whenever it is valid UTF-8.
std::vector<Word> tokenize(std::string_view text);

// The lower forms of tokenize(text), joined with single spaces.
std::string normalizedHeard(std::string_view text);

// The text lower-cased, each run of white space made one space.
std::string separatorKey(std::string_view text);

// The key of a run of consecutive words of `text`: their lower forms, with
// U+0001, the separator key of the text between two words and U+0001 again
// between each two. Punctuation between words counts; case and the amount of
// white space do not. Empty for no words.
std::string phraseKey(std::string_view text, std::span<const Word> words);

}  // namespace quillbox::suggester
