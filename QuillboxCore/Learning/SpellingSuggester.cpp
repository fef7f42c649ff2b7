/*
 * Finds spelling suggestions by running a fixed sequence of passes over past takes, saved rules
 * and correction proposals. Each call to suggest makes one Run, which tokenizes the takes, indexes
 * their words and then lets the passes file findings through record. The findings gather in
 * groups_, keyed by kind and written form, and ranked turns the groups into a sorted, shortened
 * list. The passes read the word lists and indexes filled earlier, so tokenizing must come first
 * and indexing second. A stop noticed at one of the checks discards what was found so far.
 */
#include "QuillboxCore/Learning/SuggesterRun.hpp"

#include <algorithm>
#include <cmath>

#include "QuillboxCore/Learning/WordKeys.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

std::string_view rawValue(SuggestionKind kind) {
    switch (kind) {
    case SuggestionKind::misheardVariant: return "misheardVariant";
    case SuggestionKind::casing: return "casing";
    case SuggestionKind::joinedCompound: return "joinedCompound";
    case SuggestionKind::removeHazard: return "removeHazard";
    }
    // Reached only for a value outside the enumeration.
    return "misheardVariant";
}

std::string SpellingSuggestion::id() const { return std::string(rawValue(kind)) + "|" + text::lowercased(written); }

std::vector<SpellingSuggestion> SpellingSuggester::suggest(const std::vector<SuggestionTake>& takes,
                                                           const std::vector<DictionaryRule>& rules,
                                                           const std::vector<CorrectionProposal>& corrections, int limit,
                                                           const KnownWordCheck& isKnownWord, std::stop_token stop) {
    return suggester::Run(takes, rules, corrections, isKnownWord, std::move(stop)).suggestions(limit);
}

namespace suggester {

// Starts at the second character: "iPhone" and "NASA" qualify, "Berlin" does not.
bool hasInnerCapital(const std::string& text) {
    const text::GraphemeString characters(text);
    for (std::size_t k = 1; k < characters.size(); ++k)
        if (text::isUppercase(characters[k])) return true;
    return false;
}

// The highest count wins, and on a tie a form with an inner capital beats one without. With
// "Iphone" and "iPhone" at 2 each, "Iphone" comes first in map order and "iPhone" then replaces
// it. Other ties keep the earlier form. The map must not be empty if the caller dereferences the
// result, and it must outlive the iterator.
std::map<std::string, int>::const_iterator bestCasing(const std::map<std::string, int>& forms) {
    auto best = forms.begin();
    for (auto form = forms.begin(); form != forms.end(); ++form) {
        if (form->second > best->second ||
            (form->second == best->second && hasInnerCapital(form->first) && !hasInnerCapital(best->first)))
            best = form;
    }
    return best;
}

std::size_t characterCount(const std::string& text) { return text::characterCount(text); }

// True for an empty string, so callers that need a real word test the length as well.
bool allLetters(const std::string& text) {
    const text::GraphemeString characters(text);
    return std::all_of(characters.begin(), characters.end(), [](std::string_view character) { return text::isLetter(character); });
}

namespace {

// Ignores case and Unicode form, so findings of one kind about the same written form meet in one
// group.
std::string groupKey(SuggestionKind kind, const std::string& written) {
    return std::string(rawValue(kind)) + "|" + text::nfc(text::lowercased(written));
}

// The word with its first character in capitals and the rest lower-cased.
std::string capitalized(const std::string& lower) {
    // The view's size is in bytes, which makes it the right offset for the rest even when the
    // first character takes several bytes.
    const std::string_view first = text::firstCharacter(lower);
    return text::uppercased(first) + lower.substr(first.size());
}

// The order matters: each derived field is computed before the string it reads is moved into the
// target.
Target makeTarget(std::string written, std::string compact, bool fromRule) {
    Target target;
    target.singleToken = written.find(' ') == std::string::npos;
    target.written = std::move(written);
    target.classKey = classKey(compact);
    target.scalars = scalarsOf(compact);
    target.characters = characterCount(compact);
    target.compact = std::move(compact);
    target.fromRule = fromRule;
    return target;
}

// Tracks the length range that buildIndexes uses to bound its word windows. Targets of five
// characters or fewer are left out because findJoinedCompounds ignores them too.
void widen(Indexes& indexes, const Target& target) {
    if (target.characters <= 5) return;
    indexes.shortestTarget = std::min(indexes.shortestTarget, target.characters);
    indexes.longestTarget = std::max(indexes.longestTarget, target.characters);
}

// Collects written forms made of letters and spaces with at least four letters. "Visual Studio"
// gives the compact form "visualstudio" with 12 characters, while a form with a digit or a hyphen
// is passed over.
void targetsFromRules(const std::vector<DictionaryRule>& rules, Indexes& indexes) {
    for (const DictionaryRule& rule : rules) {
        const std::string written(text::trimWhiteSpace(rule.written));
        const text::GraphemeString characters(written);
        std::string compact;
        bool lettersAndSpaces = true;
        for (std::string_view character : characters) {
            if (text::isLetter(character))
                compact += character;
            else if (character != " ")
                lettersAndSpaces = false;
        }
        compact = text::lowercased(compact);
        if (characterCount(compact) < 4 || !lettersAndSpaces) continue;
        // The first rule with a given written form supplies the target; later ones that differ
        // only in case add nothing.
        if (!indexes.targetKeys.insert(text::lowercased(written)).second) continue;
        indexes.targets.push_back(makeTarget(written, std::move(compact), true));
        widen(indexes, indexes.targets.back());
    }
}

// Indexes only heard phrases of two to eight words, since single words are looked up in wordHits.
// The first words and the distinct lengths let buildIndexes skip most windows before it builds a
// key.
void ruleHeardPhrases(const std::vector<DictionaryRule>& rules, Indexes& indexes) {
    std::set<std::size_t> lengths;
    for (const DictionaryRule& rule : rules) {
        const std::vector<Word> words = tokenize(rule.heard);
        if (words.size() < 2 || words.size() > 8) continue;
        indexes.ruleHeardPhrases.insert(phraseKey(rule.heard, words));
        indexes.ruleHeardFirstWords.insert(words.front().lower);
        lengths.insert(words.size());
    }
    indexes.ruleHeardLengths.assign(lengths.begin(), lengths.end());
}

// Adds mixed-case forms the user types, such as "GitHub"; "Berlin" has no inner capital and "NASA"
// is all capitals, so neither qualifies.
void casingTargets(Indexes& indexes) {
    for (const auto& [lower, forms] : indexes.casingCounts) {
        const auto best = bestCasing(forms);
        const std::string& form = best->first;
        if (!hasInnerCapital(form) || text::uppercased(form) == form) continue;
        int total = 0;
        for (const auto& [spelling, count] : forms) total += count;
        // The total spans all casings of the word, so "GitHub" once and "Github" once reach the
        // minimum of 2. Forms that a rule already writes are left to that rule.
        if (total < 2 || characterCount(lower) < 6 || indexes.savedWrittenLower.contains(text::lowercased(form))) continue;
        if (!indexes.targetKeys.insert(lower).second) continue;
        indexes.targets.push_back(makeTarget(form, lower, false));
        widen(indexes, indexes.targets.back());
    }
}

}  // namespace

Run::Run(const std::vector<SuggestionTake>& takes, const std::vector<DictionaryRule>& rules,
         const std::vector<CorrectionProposal>& corrections, const SpellingSuggester::KnownWordCheck& isKnownWord,
         std::stop_token stop)
    : takes_(takes), rules_(rules), corrections_(corrections), isKnownWord_(isKnownWord), stop_(std::move(stop)) {}

// Passes that notice a stop simply return early, so the check after them is what turns a
// half-finished search into an empty list.
std::vector<SpellingSuggestion> Run::suggestions(int limit) {
    if (limit < 1) return {};
    if (!tokenizeTakes()) return {};
    Indexes indexes;
    if (!buildIndexes(indexes) || stopped()) return {};
    findWordSuggestions(indexes.wordHits, indexes.targets, indexes.savedHeard, indexes.casingCounts);
    if (stopped()) return {};
    findJoinedCompounds(indexes.windowHits, indexes.targets, indexes.savedHeard);
    if (stopped()) return {};
    // Runs after the word pass, so real sightings take an entry's evidence slots first and a
    // proposal for the same heard form adds to that entry.
    addCorrections(indexes.savedHeard);
    findHazards(indexes.wordHits, indexes.ruleHeardHits);
    if (stopped()) return {};
    return ranked(limit);
}

// Fills three lists parallel to takes_, so one index selects the same take in each of them.
bool Run::tokenizeTakes() {
    rawTexts_.reserve(takes_.size());
    rawWords_.reserve(takes_.size());
    finalWords_.reserve(takes_.size());
    for (std::size_t j = 0; j < takes_.size(); ++j) {
        if (stoppedAtTake(j)) return false;
        // Word offsets refer to this repaired copy, not to the take's own rawText; evidence and
        // phrase keys must therefore cut from rawTexts_.
        rawTexts_.push_back(text::repairUtf8(takes_[j].rawText));
        rawWords_.push_back(tokenize(rawTexts_.back()));
        finalWords_.push_back(tokenize(takes_[j].finalText));
    }
    return true;
}

// The steps depend on each other. Rule targets and savedWrittenLower must exist before
// casingTargets, which also needs the counts from the final texts, and all targets must be known
// before the raw texts are read, since their lengths bound the windows.
bool Run::buildIndexes(Indexes& indexes) {
    for (const DictionaryRule& rule : rules_) {
        std::string heard = normalizedHeard(rule.heard);
        if (!heard.empty()) indexes.savedHeard.insert(std::move(heard));
    }
    targetsFromRules(rules_, indexes);
    for (const DictionaryRule& rule : rules_) indexes.savedWrittenLower.insert(text::lowercased(rule.written));
    ruleHeardPhrases(rules_, indexes);

    // Capitalised forms typed in the final texts.
    for (std::size_t j = 0; j < finalWords_.size(); ++j) {
        if (stoppedAtTake(j)) return false;
        for (const Word& word : finalWords_[j]) {
            if (characterCount(word.text) < 3 || !allLetters(word.text)) continue;
            if (word.text == word.lower) {
                // Stores take indexes in a set, so a take counts once however often the lower-case
                // word occurs in its raw and final texts.
                lowerTakes_[word.lower].insert(j);
                continue;
            }
            // A capital at a sentence start says nothing about the word: "Berlin" is skipped
            // there, but "GitHub" still counts because it differs from "Github".
            if (word.startsSentence && word.text == capitalized(word.lower)) continue;
            ++indexes.casingCounts[word.lower][word.text];
        }
    }
    casingTargets(indexes);

    // Sightings in the raw texts.
    for (std::size_t j = 0; j < rawWords_.size(); ++j) {
        if (stoppedAtTake(j)) return false;
        const std::vector<Word>& words = rawWords_[j];
        for (std::size_t k = 0; k < words.size(); ++k) {
            const Word& word = words[k];
            Hits& hits = indexes.wordHits[word.lower];
            hits.add({j, k, 1});
            // Only a capital away from a sentence start counts as a sign that the recogniser took
            // the word for a name.
            if (!word.startsSentence && word.text != word.lower && text::isUppercase(text::firstCharacter(word.text)) &&
                text::isLetter(text::firstCharacter(word.text)))
                hits.capitalizedMid = true;
            if (word.text == word.lower) lowerTakes_[word.lower].insert(j);
        }
        if (indexes.longestTarget > 0) {
            // Allows two units of slack on both sides: targets from 6 to 10 characters admit
            // windows of 4 to 12 bytes, spaces not counted. The test keeps the unsigned
            // subtraction from wrapping.
            const std::size_t low = indexes.shortestTarget > 2 ? indexes.shortestTarget - 2 : 0;
            const std::size_t high = indexes.longestTarget + 2;
            for (std::size_t size = 2; size <= 3; ++size) {
                // Adding to l instead of subtracting from the size keeps the bound right for takes
                // shorter than the window.
                for (std::size_t l = 0; l + size <= words.size(); ++l) {
                    bool joined = words[l].isAlpha;
                    std::size_t bytes = words[l].lower.size();
                    for (std::size_t k = l + 1; k < l + size && joined; ++k) {
                        // The first word may open a sentence, but a later one may not, so no
                        // window crosses a sentence boundary.
                        joined = words[k].adjacentToPrevious && !words[k].startsSentence && words[k].isAlpha;
                        bytes += words[k].lower.size();
                    }
                    if (!joined || bytes < low || bytes > high) continue;
                    std::string key = words[l].lower;
                    for (std::size_t k = l + 1; k < l + size; ++k) key += ' ' + words[k].lower;
                    indexes.windowHits[key].add({j, l, size});
                }
            }
        }
        for (std::size_t n : indexes.ruleHeardLengths) {
            for (std::size_t l = 0; l + n <= words.size(); ++l) {
                if (!indexes.ruleHeardFirstWords.contains(words[l].lower)) continue;
                // The same phraseKey function made the keys for the rules' heard phrases, which is
                // what makes the two sides comparable.
                std::string key = phraseKey(rawTexts_[j], std::span<const Word>(words).subspan(l, n));
                if (indexes.ruleHeardPhrases.contains(key)) indexes.ruleHeardHits[key].add({j, l, n});
            }
        }
    }
    return true;
}

// Merges a finding into its group and heard form. Two weak sightings at 0.5 followed by one
// proposal at 0.7 give a count of 3, a confidence of 0.7 and an entry that is no longer weak. The
// written form of the first finding names the group.
void Run::record(SuggestionKind kind, const std::string& written, const std::string& heard, int count,
                 const std::vector<SuggestionEvidence>& evidence, bool weak, double confidence,
                 const std::optional<DictionaryRule>& hazardRule) {
    auto [groupAt, newGroup] = groups_.try_emplace(groupKey(kind, written));
    Group& group = groupAt->second;
    if (newGroup) {
        group.written = written;
        group.kind = kind;
    }
    auto [entryAt, newEntry] = group.forms.try_emplace(heard);
    FormEntry& entry = entryAt->second;
    // An entry stays weak only while every finding for it is weak.
    entry.weak = newEntry ? weak : entry.weak && weak;
    entry.count += count;
    for (const SuggestionEvidence& item : evidence) {
        if (entry.evidence.size() >= 3) break;
        if (std::find(entry.evidence.begin(), entry.evidence.end(), item) == entry.evidence.end()) entry.evidence.push_back(item);
    }
    entry.confidence = std::max(entry.confidence, confidence);
    if (hazardRule && std::find(group.hazardRules.begin(), group.hazardRules.end(), *hazardRule) == group.hazardRules.end())
        group.hazardRules.push_back(*hazardRule);
}

// Cuts each hit out of the raw text with up to two words on either side. A single word at index 5
// gives words 3 to 7, clipped to the ends of the take.
std::vector<SuggestionEvidence> Run::evidence(const std::vector<Position>& positions) const {
    std::vector<SuggestionEvidence> out;
    out.reserve(positions.size());
    for (const Position& position : positions) {
        const std::vector<Word>& words = rawWords_[position.take];
        const std::size_t first = position.word >= 2 ? position.word - 2 : 0;
        const std::size_t last = std::min(position.word + position.length + 1, words.size() - 1);
        const std::string& raw = rawTexts_[position.take];
        out.push_back({takes_[position.take].id, raw.substr(words[first].start, words[last].end - words[first].start)});
    }
    return out;
}

// Folds each group's heard forms into one suggestion, with the most frequent form first and ties
// in text order.
std::vector<SpellingSuggestion> Run::ranked(int limit) const {
    std::vector<SpellingSuggestion> suggestions;
    suggestions.reserve(groups_.size());
    for (const auto& [key, group] : groups_) {
        std::vector<std::pair<const std::string*, const FormEntry*>> forms;
        for (const auto& [heard, entry] : group.forms) forms.emplace_back(&heard, &entry);
        std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) {
            return a.second->count != b.second->count ? a.second->count > b.second->count : *a.first < *b.first;
        });
        SpellingSuggestion suggestion;
        suggestion.written = group.written;
        suggestion.kind = group.kind;
        suggestion.hazardRules = group.hazardRules;
        double remaining = 1;
        bool allWeak = true;
        for (const auto& [heard, entry] : forms) {
            suggestion.heardForms.push_back(*heard);
            suggestion.count += entry->count;
            // Treats the forms as independent signs: confidences of 0.7 and 0.4 leave 0.3 * 0.6 =
            // 0.18, so the group gets 0.82.
            remaining *= 1 - entry->confidence;
            allWeak = allWeak && entry->weak;
            for (const SuggestionEvidence& item : entry->evidence)
                if (suggestion.evidence.size() < 4) suggestion.evidence.push_back(item);
        }
        double confidence = forms.empty() ? 0.0 : std::min(1 - remaining, 0.95);
        // Several weak forms together still cannot rise above 0.5, the mark for showing a
        // suggestion plainly.
        if (allWeak) confidence = std::min(confidence, 0.5);
        // Rounding before the sort lets 0.823 and 0.818 tie at 0.82, so the count decides between
        // them.
        suggestion.confidence = std::round(confidence * 100) / 100;
        suggestions.push_back(std::move(suggestion));
    }
    std::sort(suggestions.begin(), suggestions.end(), [](const SpellingSuggestion& a, const SpellingSuggestion& b) {
        if (a.confidence != b.confidence) return a.confidence > b.confidence;
        if (a.count != b.count) return a.count > b.count;
        // Ids differ between groups, so this last comparison makes the order fully determined.
        return a.id() < b.id();
    });
    // The cast cannot wrap, because suggestions has already returned for a limit below 1.
    if (suggestions.size() > static_cast<std::size_t>(limit)) suggestions.resize(static_cast<std::size_t>(limit));
    return suggestions;
}

}  // namespace suggester

}  // namespace quillbox
