/*
 * Answers whether a word is an everyday one by keeping a cache in front of the spell checker. A
 * lookup tries the cache first, then makes or reuses the spell checker and stores its verdict.
 * Separate mutexes guard the cache and the making of the checker, so a slow first load does not
 * hold up words that are already cached.
 */
#include "QuillboxApp/Libraries/SystemWordChecker.hpp"

namespace quillbox {

SystemWordChecker::SystemWordChecker(std::shared_ptr<const SpellChecker> checker) : checker_(std::move(checker)) {}

SystemWordChecker::SystemWordChecker(MakeSpellChecker makeChecker) : makeChecker_(std::move(makeChecker)) {}

std::shared_ptr<const SpellChecker> SystemWordChecker::checker() const {
    // The lock is held through the factory call, so threads arriving together wait for one checker
    // instead of each making their own.
    std::lock_guard lock(checkerMutex_);
    // A factory that throws leaves the checker unmade, and the next call tries again.
    if (!checker_) checker_ = makeChecker_();
    return checker_;
}

bool SystemWordChecker::isKnownWord(std::string_view word) {
    std::string key(word);
    {
        std::lock_guard lock(mutex_);
        if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    }
    // The spell checker runs outside the cache lock; it serialises its own use.
    bool known = check(word);
    std::lock_guard lock(mutex_);
    // Not reached when check() throws, so a failure is not remembered as an answer.
    cache_[std::move(key)] = known;
    return known;
}

bool SystemWordChecker::check(std::string_view word) const {
    const std::shared_ptr<const SpellChecker> spelling = checker();
    if (spelling->hasMisspelling(word)) return false;
    return !spelling->hasLearnedWord(word);
}

std::function<bool(const std::string&)> SystemWordChecker::everydayWordTest(
    std::shared_ptr<SystemWordChecker> checker) {
    if (!checker) return [](const std::string&) { return false; };
    return [checker = std::move(checker)](const std::string& word) {
        try {
            return checker->isKnownWord(word);
        } catch (const std::exception&) {
            return false;
        }
    };
}

}  // namespace quillbox
