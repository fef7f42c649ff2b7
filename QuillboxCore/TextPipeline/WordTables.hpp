#pragma once

// Immutable word tables shared by the pipeline stages: built once on first
// use, read-only afterwards and safe to read from any thread. Lookups take
// std::string_view without building a string.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillbox {

struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const noexcept { return std::hash<std::string_view>{}(word); }
};

using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;
using WordValues = std::unordered_map<std::string, std::int64_t, WordHash, std::equal_to<>>;

// The English number vocabulary, keyed by lower-case words.
const WordValues& spokenUnits();   // "one" 1 ... "nine" 9
const WordValues& spokenTeens();   // "ten" 10 ... "nineteen" 19
const WordValues& spokenTens();    // "twenty" 20 ... "ninety" 90, with "fourty" 40
const WordValues& spokenScales();  // "thousand", "million", "billion"
const WordSet& ordinalWords();     // "first" ... "millionth"

// Whether the word (lower case; compared exactly) is "zero", "hundred" or a
// key of the unit, teen, ten or scale table. Ordinals are not number words.
bool isSpokenNumberWord(std::string_view word);

// Everyday English words (function words, pronouns, contractions, common
// verbs, nouns and adjectives), lower case; membership is exact.
const WordSet& commonWords();

}  // namespace quillbox
