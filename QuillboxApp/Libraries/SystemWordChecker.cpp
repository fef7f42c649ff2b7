#include "QuillboxApp/Libraries/SystemWordChecker.hpp"

#include "Platform/SpellChecker/HunspellSpellChecker.hpp"

namespace quillbox {

SystemWordChecker::SystemWordChecker(std::shared_ptr<const SpellChecker> checker) : checker_(std::move(checker)) {}

SystemWordChecker& SystemWordChecker::shared() {
    // A constructor that throws leaves the checker unmade, and the next call tries again.
    static SystemWordChecker checker(std::make_shared<HunspellSpellChecker>());
    return checker;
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
    cache_[std::move(key)] = known;
    return known;
}

bool SystemWordChecker::check(std::string_view word) const {
    if (checker_->hasMisspelling(word)) return false;
    return !checker_->hasLearnedWord(word);
}

}  // namespace quillbox
