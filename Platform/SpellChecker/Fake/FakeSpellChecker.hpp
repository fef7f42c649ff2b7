#pragma once

// A spell checker answering from word lists given in the test, which records
// what it was asked.

#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/SpellChecker/SpellChecker.hpp"

namespace quillbox {

class FakeSpellChecker final : public SpellChecker {
public:
    // `known`: the words accepted (exactly as listed); `learned`: the words
    // the user taught, which are accepted too.
    FakeSpellChecker(std::initializer_list<std::string> known, std::initializer_list<std::string> learned = {});

    // True when some word of the text (split as the interface says) is in
    // neither list.
    bool hasMisspelling(std::string_view text) const override;
    bool hasLearnedWord(std::string_view word) const override;

    // Every text given to hasMisspelling(), in the order asked.
    std::vector<std::string> checkedTexts() const;

private:
    std::unordered_set<std::string> known_;
    std::unordered_set<std::string> learned_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> checked_;
};

}  // namespace quillbox
