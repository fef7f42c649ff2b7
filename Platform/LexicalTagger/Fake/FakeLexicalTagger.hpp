#pragma once

// A tagger answering from a table given in the test, which records what it
// was asked.

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/LexicalTagger/LexicalTagger.hpp"

namespace quillbox {

class FakeLexicalTagger final : public LexicalTagger {
public:
    FakeLexicalTagger() = default;
    FakeLexicalTagger(std::initializer_list<std::pair<const std::string, LexicalClass>> classes);
    explicit FakeLexicalTagger(std::unordered_map<std::string, LexicalClass> classes);

    // The class listed for the word as given, else for its lower-case form;
    // none for a word not in the table.
    std::optional<LexicalClass> lexicalClass(std::string_view word) const override;
    void prewarm() const override;

    // Every word asked for, in the order asked.
    std::vector<std::string> askedWords() const;
    std::size_t prewarmCount() const;

private:
    std::unordered_map<std::string, LexicalClass> classes_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> asked_;
    mutable std::size_t prewarms_ = 0;
};

}  // namespace quillbox
