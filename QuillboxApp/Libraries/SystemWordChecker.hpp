#pragma once

// Whether a word is an everyday English word, as the system spell checker
// judges it; the spelling suggestions ask from their background work. Every
// answer is cached by the exact word (case and all) for the life of the
// checker.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/SpellChecker/SpellChecker.hpp"

namespace quillbox {

class SystemWordChecker {
public:
    using MakeSpellChecker = std::function<std::shared_ptr<const SpellChecker>()>;

    explicit SystemWordChecker(std::shared_ptr<const SpellChecker> checker);
    // The spell checker is made on first use: the application's, over
    // hunspell's dictionary, is read from disk only when a word is asked
    // for. A factory that throws (the dictionary is not installed) fails that
    // call; a later call tries again.
    explicit SystemWordChecker(MakeSpellChecker makeChecker);
    SystemWordChecker(const SystemWordChecker&) = delete;
    SystemWordChecker& operator=(const SystemWordChecker&) = delete;

    // The cached answer, else check() (outside the cache lock; a word checked
    // twice at once simply stores the same answer twice). Any thread.
    bool isKnownWord(std::string_view word);
    // The spell checker's answer: known when it finds no misspelling and the
    // user has not taught it the word (a learned word is no everyday word).
    bool check(std::string_view word) const;

    // isKnownWord() of the checker as the spelling suggestions take it, safe
    // on any thread: no checker, or one whose spell checker cannot be made
    // (the dictionary is not installed), knows no word.
    static std::function<bool(const std::string&)> everydayWordTest(std::shared_ptr<SystemWordChecker> checker);

private:
    std::shared_ptr<const SpellChecker> checker() const;

    MakeSpellChecker makeChecker_;
    mutable std::mutex checkerMutex_;
    mutable std::shared_ptr<const SpellChecker> checker_;
    std::mutex mutex_;
    std::unordered_map<std::string, bool> cache_;
};

}  // namespace quillbox
