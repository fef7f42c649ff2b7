// The finding passes over the correction proposals and the saved spellings.

#include <algorithm>

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"
#include "QuillboxCore/Learning/SuggesterRun.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox::suggester {

// Files each usable proposal as a misheard variant with a count of 1 and a confidence of 0.7.
void Run::addCorrections(const std::set<std::string>& savedHeard) {
    std::map<std::string, std::string> writtenByLower;
    // The first rule for a written form wins, and its casing is preferred below: a correction to
    // "github" is shown as "GitHub" if that is saved.
    for (const DictionaryRule& rule : rules_) writtenByLower.try_emplace(text::lowercased(rule.written), rule.written);

    for (const CorrectionProposal& proposal : corrections_) {
        const std::string heard = normalizedHeard(proposal.heard);
        const std::string corrected(text::trimWhiteSpace(proposal.corrected));
        if (heard.empty() || corrected.empty()) continue;
        const std::string correctedLower = text::lowercased(corrected);
        if (heard == correctedLower || savedHeard.contains(heard) || OrdinaryWords::warning(heard, corrected)) continue;
        const bool severalWords = heard.find(' ') != std::string::npos;
        // Both checks concern single words, so a phrase of several words skips them.
        if (!severalWords && (OrdinaryWords::isOrdinary(heard) || isKnownWord_(heard))) continue;
        const auto saved = writtenByLower.find(correctedLower);
        const std::string& written = saved != writtenByLower.end() ? saved->second : corrected;
        record(SuggestionKind::misheardVariant, written, heard, 1,
               {{"correction", proposal.heard + " -> " + proposal.corrected}}, false, 0.7);
    }
}

// Flags unstarred rules that are risky or appear unused.
void Run::findHazards(const HitsMap& wordHits, const HitsMap& ruleHeardHits) {
    for (const DictionaryRule& rule : rules_) {
        if (rule.starred) continue;
        const std::string heard = normalizedHeard(rule.heard);
        if (heard.empty() || rule.written.empty()) continue;
        const std::vector<Word> words = tokenize(rule.heard);
        // Single words and longer phrases were indexed separately, each with its own form of key,
        // so the map and the key must be chosen together.
        const HitsMap& index = words.size() < 2 ? wordHits : ruleHeardHits;
        const auto found = index.find(words.size() < 2 ? heard : phraseKey(rule.heard, words));
        // A named object keeps the reference below valid when nothing was found.
        const Hits none;
        const Hits& hits = found != index.end() ? found->second : none;
        if (OrdinaryWords::warning(rule.heard, rule.written)) {
            // Each sighting adds 0.04: three give 0.87, and from five on the cap of 0.95 holds.
            record(SuggestionKind::removeHazard, rule.written, rule.heard, hits.count, evidence(hits.positions), false,
                   std::min(0.75 + 0.04 * hits.count, 0.95), rule);
        } else if (hits.count == 0 && takes_.size() >= SpellingSuggester::minTakesForUnusedHazard &&
                   heard != text::lowercased(rule.written) && !rule.isJoinedSpelling()) {
            // No sighting is a faint sign, hence 0.3 and no evidence. Rules that only change case
            // and joined spellings are exempt.
            record(SuggestionKind::removeHazard, rule.written, rule.heard, 0, {}, false, 0.3, rule);
        }
    }
}

}  // namespace quillbox::suggester
