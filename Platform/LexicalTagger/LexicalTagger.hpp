#pragma once

// The lexical class (noun, verb, adjective ...) of single English words, as a
// text stage asks for it to tell an intensifier from an exclamation or a verb
// from a noun. Header only: the core depends on this interface alone, and
// whoever builds a pipeline picks the backend (WordNetLexicalTagger on Linux,
// FakeLexicalTagger in tests, NullLexicalTagger where there is none).

#include <optional>
#include <string_view>

namespace quillbox {

enum class LexicalClass { noun, verb, adjective, adverb, pronoun, determiner, preposition, conjunction, interjection };

// "Noun", "Verb", "Adjective", "Adverb", "Pronoun", "Determiner",
// "Preposition", "Conjunction", "Interjection".
constexpr std::string_view rawValue(LexicalClass lexicalClass) {
    switch (lexicalClass) {
        case LexicalClass::noun: return "Noun";
        case LexicalClass::verb: return "Verb";
        case LexicalClass::adjective: return "Adjective";
        case LexicalClass::adverb: return "Adverb";
        case LexicalClass::pronoun: return "Pronoun";
        case LexicalClass::determiner: return "Determiner";
        case LexicalClass::preposition: return "Preposition";
        case LexicalClass::conjunction: return "Conjunction";
        case LexicalClass::interjection: return "Interjection";
    }
    return "Noun";
}

class LexicalTagger {
public:
    virtual ~LexicalTagger() = default;

    // The most likely class of the word taken on its own (in any case, with '
    // or U+2019 as apostrophe), or none when the tagger does not know it.
    // Callable from many threads at once; never throws.
    virtual std::optional<LexicalClass> lexicalClass(std::string_view word) const = 0;

    // Loads whatever the tagger needs before its first answer, so that the
    // first dictation does not wait for it. May block; callable from any thread.
    virtual void prewarm() const {}
};

// A tagger that knows no word: every answer is none.
class NullLexicalTagger final : public LexicalTagger {
public:
    std::optional<LexicalClass> lexicalClass(std::string_view) const override { return std::nullopt; }
};

}  // namespace quillbox
