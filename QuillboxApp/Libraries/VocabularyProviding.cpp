/*
 * Hands the user's saved spellings and phrases to the dictation pipeline, and turns spellings plus
 * extra terms into the speech engine's bias. The same key decides in both directions whether a
 * term is already a saved spelling: on the way in it keeps repeated terms out of the bias, on the
 * way back it takes hint-only terms out of the engine's report. Both directions collect the rules
 * through VocabularyBias::collect, so they agree on which spellings count.
 */
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"

#include <unordered_set>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Normalization.hpp"
#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"

namespace quillbox {

namespace {

// Terms compare lower-cased and canonically composed.
std::string termKey(std::string_view text) { return text::nfc(text::lowercased(text)); }

std::unordered_set<std::string> lowercasedTerms(const VocabularyBias& bias) {
    std::unordered_set<std::string> keys;
    for (const VocabularyBias::Term& entry : bias.entries()) keys.insert(termKey(entry.text));
    return keys;
}

}  // namespace

SavedVocabulary::SavedVocabulary(std::shared_ptr<FileVocabulary> words, std::shared_ptr<FilePhrases> phrases)
    : words(std::move(words)), phrases(std::move(phrases)) {}

RulesSnapshot::RulesSnapshot() {
    // One empty list is shared by all default snapshots, which gives begin(), size() and the other
    // accessors a list to dereference without a null check.
    static const auto none = std::make_shared<const std::vector<DictionaryRule>>();
    rules_ = none;
}

RulesSnapshot::RulesSnapshot(std::vector<DictionaryRule> rules)
    : rules_(std::make_shared<const std::vector<DictionaryRule>>(std::move(rules))) {}

RulesSnapshot SavedVocabulary::currentRules() const { return words ? words->currentRules() : RulesSnapshot{}; }

std::vector<Snippet> SavedVocabulary::currentSnippets() const {
    return phrases ? phrases->currentSnippets() : std::vector<Snippet>{};
}

std::optional<VocabularyBias> makeVocabularyBias(bool enabled, const std::vector<DictionaryRule>& rules,
                                                 const std::vector<VocabularyBias::Term>& extraTerms) {
    if (!enabled) return std::nullopt;
    VocabularyBias bias = VocabularyBias::collect(rules);
    std::unordered_set<std::string> ruleKeys = lowercasedTerms(bias);
    std::vector<VocabularyBias::Term> extras;
    for (const VocabularyBias::Term& term : extraTerms) {
        // If the rules yield "Quillbox", an extra "quillbox" has the same key and is dropped,
        // while "Kestrel" is appended after the rule terms.
        if (!ruleKeys.contains(termKey(term.text))) extras.push_back(term);
    }
    if (!extras.empty()) {
        std::vector<VocabularyBias::Term> entries = bias.entries();
        entries.insert(entries.end(), extras.begin(), extras.end());
        bias = VocabularyBias(entries, VocabularyBias::maxTerms);
    }
    if (bias.isEmpty()) return std::nullopt;
    return bias;
}

std::optional<std::vector<std::string>> filterAppliedBoostTerms(const std::optional<std::vector<std::string>>& applied,
                                                                const std::vector<VocabularyBias::Term>& hints,
                                                                const std::vector<DictionaryRule>& rules) {
    if (!applied) return std::nullopt;
    if (hints.empty()) return applied;
    std::unordered_set<std::string> ruleKeys = lowercasedTerms(VocabularyBias::collect(rules));
    std::unordered_set<std::string> hintOnly;
    for (const VocabularyBias::Term& hint : hints) {
        std::string key = termKey(hint.text);
        // With hints "Quillbox" and "Kestrel" and a rule term "Quillbox", only "Kestrel" lands in
        // hintOnly; a report of both terms then comes back as "Quillbox" alone.
        if (!ruleKeys.contains(key)) hintOnly.insert(std::move(key));
    }
    std::vector<std::string> kept;
    for (const std::string& term : *applied) {
        if (!hintOnly.contains(termKey(term))) kept.push_back(term);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace quillbox
