#pragma once

// The system's English spell checker, as the spelling suggestions ask it
// whether a word is an everyday word. Header only: callers depend on this
// interface alone, and whoever builds the application picks the backend
// (HunspellSpellChecker on Linux, FakeSpellChecker in tests).

#include <string_view>
#include <vector>

#include "Support/Error.hpp"

namespace quillbox {

// Raised when a spell checker cannot be built (its dictionary is missing or
// unreadable); what() names what is missing.
class SpellCheckerError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

class SpellChecker {
public:
    virtual ~SpellChecker() = default;

    // Whether the text holds a word the checker does not accept. Words are
    // the runs between white space, without the punctuation around them.
    // Callable from any thread; never throws.
    virtual bool hasMisspelling(std::string_view text) const = 0;

    // Whether the user taught the checker this word (their personal word
    // list), compared exactly. Callable from any thread; never throws.
    virtual bool hasLearnedWord(std::string_view word) const = 0;
};

// The words a checker looks at: the runs of the text between white space,
// each without the punctuation at its ends ("(hello," gives "hello"); runs of
// punctuation alone are left out.
std::vector<std::string_view> spellingWords(std::string_view text);

}  // namespace quillbox
