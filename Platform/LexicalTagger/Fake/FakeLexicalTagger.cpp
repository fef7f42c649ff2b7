/*
 * Answers word-class lookups from a fixed table and records the calls for a test to inspect. The
 * mutex guards the recorded words and the prewarm count; the table needs no lock because it does
 * not change after construction.
 */
#include "Platform/LexicalTagger/Fake/FakeLexicalTagger.hpp"

#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

FakeLexicalTagger::FakeLexicalTagger(std::initializer_list<std::pair<const std::string, LexicalClass>> classes)
    : classes_(classes) {}

FakeLexicalTagger::FakeLexicalTagger(std::unordered_map<std::string, LexicalClass> classes)
    : classes_(std::move(classes)) {}

std::optional<LexicalClass> FakeLexicalTagger::lexicalClass(std::string_view word) const {
    {
        const std::lock_guard lock(mutex_);
        // Recorded as given and before the lookup, so unknown and repeated words are listed too.
        asked_.emplace_back(word);
    }
    if (const auto found = classes_.find(std::string(word)); found != classes_.end()) return found->second;
    // Only the asked word is lowercased: "Run" finds a key "run", but "run" does not find a key
    // "Run".
    if (const auto found = classes_.find(text::lowercased(word)); found != classes_.end()) return found->second;
    return std::nullopt;
}

void FakeLexicalTagger::prewarm() const {
    const std::lock_guard lock(mutex_);
    ++prewarms_;
}

std::vector<std::string> FakeLexicalTagger::askedWords() const {
    const std::lock_guard lock(mutex_);
    return asked_;
}

std::size_t FakeLexicalTagger::prewarmCount() const {
    const std::lock_guard lock(mutex_);
    return prewarms_;
}

}  // namespace quillbox
