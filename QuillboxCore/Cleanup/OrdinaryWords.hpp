#pragma once

// A fixed list of everyday English words: whether a word or phrase consists
// only of them, and the warning shown when a saved spelling would rewrite one.

#include <optional>
#include <string>
#include <string_view>

#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct OrdinaryWords {
    OrdinaryWords() = delete;

    // The 1,244 everyday words, lower case (a-z, and 37 contractions with a
    // straight apostrophe).
    static const WordSet& everydayWords();

    // Whether the text has at least one word and every whitespace word,
    // made only of letters (with their marks) and apostrophes, is an
    // everyday word ignoring case; a typographic apostrophe counts as a
    // straight one.
    static bool isOrdinary(std::string_view text);

    // "‘<heard>’ is an everyday word, so every ‘<heard>’ you say becomes
    // <written>." ("phrase" for several words), with the heard words joined by
    // single spaces and the written form trimmed; none when either is blank,
    // the heard form is not ordinary, the two are equal ignoring case, or the
    // written form only joins the heard words.
    static std::optional<std::string> warning(std::string_view heard, std::string_view written);
    static std::optional<std::string> warning(const DictionaryRule& rule);
};

}  // namespace quillbox
