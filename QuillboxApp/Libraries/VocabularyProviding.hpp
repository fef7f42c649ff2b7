#pragma once

// Where the dictation pipeline gets the user's saved spellings and phrases,
// and how saved spellings become the speech engine's vocabulary bias.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Speech/VocabularyBias.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"

namespace quillbox {

class FileVocabulary;
class FilePhrases;

// Saved spellings as read at one moment, in file order. The list never
// changes once made and is shared by every copy, so handing one out costs a
// reference count, and a holder keeps its list intact while the library
// moves on to a newer one. Reads like a const vector; list() gives the
// vector itself for the functions that take one.
class RulesSnapshot {
public:
    using value_type = DictionaryRule;
    using const_iterator = std::vector<DictionaryRule>::const_iterator;
    using iterator = const_iterator;

    // No rules.
    RulesSnapshot();
    explicit RulesSnapshot(std::vector<DictionaryRule> rules);

    const_iterator begin() const { return rules_->begin(); }
    const_iterator end() const { return rules_->end(); }
    std::size_t size() const { return rules_->size(); }
    bool empty() const { return rules_->empty(); }
    const DictionaryRule& operator[](std::size_t index) const { return (*rules_)[index]; }
    const DictionaryRule& front() const { return rules_->front(); }

    // The shared list, valid while this snapshot lives; a temporary snapshot
    // gives a copy instead.
    const std::vector<DictionaryRule>& list() const& { return *rules_; }
    std::vector<DictionaryRule> list() && { return *rules_; }

    friend bool operator==(const RulesSnapshot& a, const RulesSnapshot& b) { return *a.rules_ == *b.rules_; }
    friend bool operator==(const RulesSnapshot& a, const std::vector<DictionaryRule>& b) { return *a.rules_ == b; }

private:
    std::shared_ptr<const std::vector<DictionaryRule>> rules_;
};

// The pipeline's source of saved spellings and phrases, asked once per
// dictation. Neither call fails, and both may be made from any thread.
class VocabularyProviding {
public:
    virtual ~VocabularyProviding() = default;

    virtual RulesSnapshot currentRules() const = 0;
    virtual std::vector<Snippet> currentSnippets() const = 0;
};

// The user's libraries: spellings from `dictionary.json`, phrases from
// `phrases.json` (the last good list while the file is broken).
class SavedVocabulary final : public VocabularyProviding {
public:
    SavedVocabulary(std::shared_ptr<FileVocabulary> words, std::shared_ptr<FilePhrases> phrases);

    RulesSnapshot currentRules() const override;
    std::vector<Snippet> currentSnippets() const override;

    std::shared_ptr<FileVocabulary> words;
    std::shared_ptr<FilePhrases> phrases;
};

// No spellings and no phrases: for runs that the user's libraries must not
// influence (the pipeline's self-test).
class EmptyVocabulary final : public VocabularyProviding {
public:
    RulesSnapshot currentRules() const override { return {}; }
    std::vector<Snippet> currentSnippets() const override { return {}; }
};

// The bias for the speech engine: none when boosting is off or nothing is
// left; otherwise the saved spellings' bias (VocabularyBias::collect) followed
// by the extra terms whose text is not already one of its terms (ignoring
// case), cut to VocabularyBias::maxTerms so that extra terms go first.
std::optional<VocabularyBias> makeVocabularyBias(bool enabled, const std::vector<DictionaryRule>& rules,
                                                 const std::vector<VocabularyBias::Term>& extraTerms);

// The terms the engine reports it boosted, less those that came from the
// editor hints alone: a hint that is also a saved spelling stays. None when
// there is no list or nothing is left; the list unchanged when there are no
// hints.
std::optional<std::vector<std::string>> filterAppliedBoostTerms(const std::optional<std::vector<std::string>>& applied,
                                                                const std::vector<VocabularyBias::Term>& hints,
                                                                const std::vector<DictionaryRule>& rules);

}  // namespace quillbox
