// The finding passes over single words (misheard variants, casings) and over
// word windows (joined compounds).

#include <algorithm>
#include <cmath>

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"
#include "QuillboxCore/Learning/SuggesterRun.hpp"
#include "QuillboxCore/Learning/WordKeys.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox::suggester {

namespace {

// Passes that walk a large map ask for a stop on every 256th entry.
constexpr std::size_t stopCheckInterval = 256;

// Holds the nearest target so far by pointer, so the target list must stay in place while it is
// used.
struct Best {
    const Target* target = nullptr;
    double distance = 0;

    void offer(const Target& candidate, double d) {
        // The strict comparison keeps the earlier target when distances are equal.
        if (!target || d < distance) *this = {&candidate, d};
    }
};

// Plain subtraction of unsigned sizes would wrap when b is larger.
std::size_t difference(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

}  // namespace

void Run::findWordSuggestions(const HitsMap& wordHits, const std::vector<Target>& targets,
                              const std::set<std::string>& savedHeard, const CasingCounts& casingCounts) {
    // False means a stop was requested, so the casing pass is not started.
    if (!findMisheardVariants(wordHits, targets, savedHeard, casingCounts)) return;
    findCasings(wordHits, savedHeard, casingCounts);
}

// Compares each unfamiliar raw word with the single-word targets from rules, first among those
// with the same class key and then, if none fits, among those with the same first character. The
// nearest target is recorded with a confidence built from sightings, distance and supporting
// signs.
bool Run::findMisheardVariants(const HitsMap& wordHits, const std::vector<Target>& targets,
                               const std::set<std::string>& savedHeard, const CasingCounts& casingCounts) {
    std::map<std::string, std::vector<const Target*>> byClassKey;
    std::map<std::string, std::vector<const Target*>> byFirstCharacter;
    std::set<std::string> candidateWritten;
    for (const Target& target : targets) {
        // Targets taken from typed casings serve only findJoinedCompounds.
        if (!target.singleToken || !target.fromRule) continue;
        byClassKey[target.classKey].push_back(&target);
        if (!target.compact.empty()) byFirstCharacter[std::string(text::firstCharacter(target.compact))].push_back(&target);
        candidateWritten.insert(text::lowercased(target.written));
    }
    std::set<std::string> correctedPairs;
    for (const CorrectionProposal& proposal : corrections_)
        correctedPairs.insert(normalizedHeard(proposal.heard) + "|" + text::lowercased(text::trimWhiteSpace(proposal.corrected)));

    std::size_t visited = 0;
    for (const auto& [heard, hits] : wordHits) {
        if (++visited % stopCheckInterval == 0 && stopped()) return false;
        const std::size_t characters = characterCount(heard);
        // A word that equals a target apart from case is a casing matter, which findCasings
        // handles.
        if (characters < 4 || !allLetters(heard) || savedHeard.contains(heard) || OrdinaryWords::isOrdinary(heard) ||
            candidateWritten.contains(heard))
            continue;

        Best best;
        const std::string key = classKey(heard);
        if (const auto sameClass = byClassKey.find(key); sameClass != byClassKey.end()) {
            for (const Target* target : sameClass->second) {
                const double d = normalizedDistance(heard, target->compact);
                if (d > 0.9) continue;
                // Class keys under three characters match too easily to count. A distance between
                // 0.75 and 0.9 needs further support, either a capital in mid-sentence or a second
                // sighting.
                if (characterCount(key) >= 3 && (d <= 0.75 || hits.capitalizedMid || hits.count >= 2)) best.offer(*target, d);
            }
        }
        // Without a shared class key the rules are stricter: lengths within two characters and a
        // distance of at most 0.25.
        if (!best.target) {
            const auto sameStart = byFirstCharacter.find(std::string(text::firstCharacter(heard)));
            if (sameStart != byFirstCharacter.end()) {
                for (const Target* target : sameStart->second) {
                    if (difference(target->characters, characters) > 2) continue;
                    const double d = normalizedDistance(heard, target->compact);
                    if (d <= 0.25) best.offer(*target, d);
                }
            }
        }
        // The caller's word check comes last, so it runs only for words that already have a
        // target.
        if (!best.target || isKnownWord_(heard)) continue;

        const Target& target = *best.target;
        const double d = best.distance;
        // One take in which the target was a boost term is enough.
        const bool boosted = std::any_of(hits.positions.begin(), hits.positions.end(), [&](const Position& position) {
            const auto& terms = takes_[position.take].boostTermsApplied;
            return std::any_of(terms.begin(), terms.end(),
                               [&](const std::string& term) { return text::equalIgnoringCase(term, target.written); });
        });
        const bool corrected = correctedPairs.contains(heard + "|" + text::lowercased(target.written));
        const int n = hits.count;
        // Two sightings at distance 0.2 with a capital in mid-sentence give 0.7 + 0.05 + 0.1 =
        // 0.85.
        double confidence = n >= 3 ? 0.85 : n == 2 ? 0.7 : 0.4;
        if (d <= 0.5) confidence += 0.05;
        // A close match, a boost term or a matching correction makes a single sighting count.
        // Otherwise two are needed and the entry is weak: three sightings at distance 0.4 reach
        // 0.9 but are recorded at 0.5.
        if (d <= 0.25 || boosted || corrected) {
            const auto typed = casingCounts.find(heard);
            const bool typedCapitalised =
                typed != casingCounts.end() &&
                std::any_of(typed->second.begin(), typed->second.end(), [](const auto& form) { return form.second > 0; });
            if (hits.capitalizedMid || typedCapitalised) confidence += 0.1;
            if (boosted) confidence += 0.05;
            record(SuggestionKind::misheardVariant, target.written, heard, n, evidence(hits.positions), false,
                   std::min(confidence, 0.95));
        } else if (n >= 2) {
            record(SuggestionKind::misheardVariant, target.written, heard, n, evidence(hits.positions), true,
                   std::min(confidence, 0.5));
        }
    }
    return true;
}

// Settles one preferred casing per word, from the rules first and then from what the user types,
// and reports words that also occur in lower case.
void Run::findCasings(const HitsMap& wordHits, const std::set<std::string>& savedHeard, const CasingCounts& casingCounts) {
    struct Preferred {
        std::string spelling;
        bool fromRule = false;
    };
    std::map<std::string, Preferred> preferred;
    for (const DictionaryRule& rule : rules_) {
        const std::string written(text::trimWhiteSpace(rule.written));
        const std::string lower = text::lowercased(written);
        if (characterCount(written) >= 3 && allLetters(written) && written != lower) preferred[lower] = {written, true};
    }
    for (const auto& [lower, forms] : casingCounts) {
        if (preferred.contains(lower)) continue;
        int total = 0;
        for (const auto& [spelling, count] : forms) total += count;
        if (total < 1) continue;
        const auto best = bestCasing(forms);
        // One casing must clearly lead: 3 of 5 is just enough, 2 of 4 is not.
        if (static_cast<double>(best->second) / static_cast<double>(total) >= 0.6) preferred[lower] = {best->first, false};
    }

    for (const auto& [heard, casing] : preferred) {
        if (savedHeard.contains(heard) || OrdinaryWords::isOrdinary(heard)) continue;
        // A known word with a plain initial capital is reported only when a rule asks for that
        // casing.
        if (!hasInnerCapital(casing.spelling) && !casing.fromRule && isKnownWord_(heard)) continue;
        const auto lowerSightings = lowerTakes_.find(heard);
        if (lowerSightings == lowerTakes_.end() || lowerSightings->second.empty()) continue;
        // Counts takes, not occurrences, so a word repeated within one take does not raise the
        // confidence.
        const std::size_t n = lowerSightings->second.size();
        double confidence = casing.fromRule ? (n == 1 ? 0.65 : n == 2 ? 0.85 : 1.0) : (n == 1 ? 0.5 : n == 2 ? 0.7 : 0.85);
        std::vector<Position> lowerPositions;
        if (const auto hits = wordHits.find(heard); hits != wordHits.end()) {
            // Shows only raw sightings in lower case. The list is empty when the lower-case form
            // occurs in final texts alone.
            for (const Position& position : hits->second.positions)
                if (rawWords_[position.take][position.word].text == heard) lowerPositions.push_back(position);
        }
        record(SuggestionKind::casing, casing.spelling, heard, static_cast<int>(n), evidence(lowerPositions), false,
               std::min(confidence, 0.95));
    }
}

// Joins each window of words and looks for the nearest target of more than five characters, so
// "git hub" can lead to "GitHub". Targets with the same class key may differ more than others,
// which must be within one edit.
void Run::findJoinedCompounds(const HitsMap& windowHits, const std::vector<Target>& targets,
                              const std::set<std::string>& savedHeard) {
    std::map<std::size_t, std::vector<const Target*>> byLength;
    std::map<std::string, std::vector<const Target*>> byClassKey;
    for (const Target& target : targets) {
        if (target.characters <= 5) continue;
        byLength[target.characters].push_back(&target);
        byClassKey[target.classKey].push_back(&target);
    }
    if (byLength.empty()) return;

    std::size_t eligible = 0;
    for (const auto& [window, hits] : windowHits) {
        if (window.find(' ') == std::string::npos || savedHeard.contains(window)) continue;
        // Counts only windows that pass the filter above. The caller checks for the stop again and
        // drops the partial result.
        if (++eligible % stopCheckInterval == 0 && stopped()) return;
        std::string joined = window;
        std::erase(joined, ' ');
        const std::string key = classKey(joined);
        const std::u32string scalars = scalarsOf(joined);
        const std::size_t characters = characterCount(joined);

        const Target* bestTarget = nullptr;
        std::size_t bestDistance = 0;
        auto offer = [&](const Target& target, std::size_t d) {
            // On equal distance the first offer stays, so a target with the same class key beats
            // one found by length.
            if (!bestTarget || d < bestDistance) {
                bestTarget = &target;
                bestDistance = d;
            }
        };
        if (const auto sameClass = byClassKey.find(key); sameClass != byClassKey.end()) {
            for (const Target* target : sameClass->second) {
                if (difference(characters, target->characters) > 3) continue;
                const std::size_t m = std::max(characters, target->characters);
                // The allowance grows with length: 10 characters permit 4 edits and 6 permit 2.
                const std::size_t limit = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(0.4 * static_cast<double>(m))));
                const std::optional<std::size_t> d = boundedScalarDistance(scalars, target->scalars, limit);
                if (!d) continue;
                // Over six characters, a single edit is accepted whatever its share of the length.
                if (*d == 0 || (*d == 1 && characters > 6) || static_cast<double>(*d) / static_cast<double>(m) <= 0.4)
                    offer(*target, *d);
            }
        }
        // One edit changes the length by at most one, so three neighbouring lengths cover the
        // candidates. The zero case keeps the subtraction from wrapping.
        for (std::size_t length = characters > 0 ? characters - 1 : 0; length <= characters + 1; ++length) {
            const auto sameLength = byLength.find(length);
            if (sameLength == byLength.end()) continue;
            for (const Target* target : sameLength->second) {
                // Targets with this class key were already judged above, under the wider limit.
                if (target->classKey == key || difference(scalars.size(), target->scalars.size()) > 1) continue;
                const std::optional<std::size_t> d = withinOneEdit(scalars, target->scalars);
                if (d && (*d == 0 || (*d == 1 && characters > 6))) offer(*target, *d);
            }
        }
        if (!bestTarget) continue;

        const int n = hits.count;
        double confidence;
        if (bestDistance == 0) {
            confidence = n >= 3 ? 0.95 : n == 2 ? 0.7 + 0.1 : 0.5;
            // An exact join may still be an ordinary phrase, so it stays possible but is held to
            // 0.6.
            if (OrdinaryWords::isOrdinary(window)) confidence = std::min(confidence, 0.6);
        } else {
            // An inexact match is dropped if either the joined or the split form makes sense as it
            // stands.
            if (OrdinaryWords::isOrdinary(joined) || isKnownWord_(joined) || OrdinaryWords::isOrdinary(window)) continue;
            confidence = n >= 3 ? 0.85 : n == 2 ? 0.7 : 0.4;
        }
        record(SuggestionKind::joinedCompound, bestTarget->written, window, n, evidence(hits.positions), false,
               std::min(confidence, 0.95));
    }
}

}  // namespace quillbox::suggester
