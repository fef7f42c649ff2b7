/*
 * Builds the list of spellings that speech recognition should favour, from given terms or from
 * dictionary rules, and hands it out as a list or as prompt text. The string constructor and
 * collect() both go through the Term constructor, which cleans the texts, merges repeats and
 * applies the cap, so the rules that entries_ obeys are established there. Order carries priority
 * throughout: what comes first survives the cap.
 */
#include "QuillboxCore/Speech/VocabularyBias.hpp"

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"

#include <unordered_map>
#include <unordered_set>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

// The form under which texts compare: lowercased, canonically composed.
std::string keyOf(std::string_view text) { return text::nfc(text::lowercased(text)); }

// The aliases collapsed, without empty ones, without the key and without
// repeats ignoring case, in their given order.
std::vector<std::string> cleanedAliases(const std::string& key, const std::vector<std::string>& aliases) {
    // Seeding the set with the entry's own key drops an alias that differs from the text only in
    // case.
    std::unordered_set<std::string> seen{key};
    std::vector<std::string> kept;
    for (const std::string& alias : aliases) {
        std::string value = text::collapsedWhiteSpace(alias);
        if (value.empty()) continue;
        if (seen.insert(keyOf(value)).second) kept.push_back(std::move(value));
    }
    return kept;
}

}  // namespace

VocabularyBias::VocabularyBias(const std::vector<Term>& entries, std::size_t maxTerms) {
    std::unordered_map<std::string, std::size_t> positions;
    for (const Term& entry : entries) {
        std::string text = text::collapsedWhiteSpace(entry.text);
        if (text.empty()) continue;
        std::string key = keyOf(text);
        // Repeats are looked up before the cap is tested: with a cap of 1, the entries "Foo",
        // "Bar" and "foo" with alias "fu" leave one entry, "Foo" with alias "fu". The first
        // spelling is kept.
        if (auto found = positions.find(key); found != positions.end()) {
            Term& earlier = entries_[found->second];
            std::vector<std::string> aliases = earlier.aliases;
            aliases.insert(aliases.end(), entry.aliases.begin(), entry.aliases.end());
            earlier.aliases = cleanedAliases(key, aliases);
            continue;
        }
        // Goes on rather than stopping, since a later entry may still add aliases to a kept one.
        if (entries_.size() >= maxTerms) continue;
        // Positions are stored instead of pointers because entries_ may reallocate as it grows.
        positions.emplace(key, entries_.size());
        entries_.push_back(Term{std::move(text), cleanedAliases(key, entry.aliases)});
    }
}

namespace {

std::vector<VocabularyBias::Term> termsWithoutAliases(const std::vector<std::string>& terms) {
    std::vector<VocabularyBias::Term> entries;
    entries.reserve(terms.size());
    for (const std::string& term : terms) entries.push_back({term, {}});
    return entries;
}

}  // namespace

VocabularyBias::VocabularyBias(const std::vector<std::string>& terms, std::size_t maxTerms)
    : VocabularyBias(termsWithoutAliases(terms), maxTerms) {}

VocabularyBias VocabularyBias::collect(const std::vector<DictionaryRule>& rules) {
    std::vector<const DictionaryRule*> ordered;
    // Two passes put starred rules first and keep the given order within each group.
    for (bool starred : {true, false}) {
        for (const DictionaryRule& rule : rules) {
            if (rule.starred == starred && !text::trimWhiteSpace(rule.heard).empty()) ordered.push_back(&rule);
        }
    }
    std::vector<Term> entries;
    entries.reserve(ordered.size());
    for (const DictionaryRule* rule : ordered) {
        // An everyday phrase as an alias could pull ordinary speech toward the written form; a
        // starred rule skips that check.
        const bool alias = rule->starred || !OrdinaryWords::warning(rule->heard, rule->written);
        entries.push_back(Term{rule->written, alias ? std::vector<std::string>{rule->heard} : std::vector<std::string>{}});
    }
    return VocabularyBias(entries, 200);
}

std::vector<std::string> VocabularyBias::terms() const {
    std::vector<std::string> texts;
    texts.reserve(entries_.size());
    for (const Term& entry : entries_) texts.push_back(entry.text);
    return texts;
}

std::string VocabularyBias::promptText() const {
    std::string joined;
    for (const Term& entry : entries_) {
        if (!joined.empty()) joined += ", ";
        joined += entry.text;
    }
    return joined;
}

}  // namespace quillbox
