/*
 * Accepts a text when each of its words is in one of two fixed lists, and logs the text before
 * checking it. The lists are filled only at construction and are read without the lock, which
 * guards just the log.
 */
#include "Platform/SpellChecker/Fake/FakeSpellChecker.hpp"

namespace quillbox {

FakeSpellChecker::FakeSpellChecker(std::initializer_list<std::string> known, std::initializer_list<std::string> learned)
    : known_(known), learned_(learned) {}

bool FakeSpellChecker::hasMisspelling(std::string_view text) const {
    {
        std::lock_guard lock(mutex_);
        checked_.emplace_back(text);
    }
    for (std::string_view word : spellingWords(text)) {
        std::string key(word);
        if (!known_.contains(key) && !learned_.contains(key)) return true;
    }
    return false;
}

bool FakeSpellChecker::hasLearnedWord(std::string_view word) const { return learned_.contains(std::string(word)); }

std::vector<std::string> FakeSpellChecker::checkedTexts() const {
    std::lock_guard lock(mutex_);
    return checked_;
}

}  // namespace quillbox
