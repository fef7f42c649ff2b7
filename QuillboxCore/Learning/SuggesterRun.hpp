#pragma once

// The working record of one SpellingSuggester::suggest call: the takes cut
// into words, the indexes built over them, the finding passes and the
// ranking. Internal to the suggester; tests reach the steps through it.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "QuillboxCore/Learning/SpellingSuggester.hpp"
#include "QuillboxCore/Learning/TakeTokens.hpp"

namespace quillbox::suggester {

// One sighting: the first word of it in a take's raw words, and its length
// in words.
struct Position {
    std::size_t take = 0;
    std::size_t word = 0;
    std::size_t length = 1;

    bool operator==(const Position&) const = default;
};

// The sightings of one key: all of them counted, the first three kept.
struct Hits {
    int count = 0;
    std::vector<Position> positions;
    bool capitalizedMid = false;  // single words: seen with a capital first letter mid-sentence

    static constexpr std::size_t keptPositions = 3;
    void add(Position position) {
        ++count;
        if (positions.size() < keptPositions) positions.push_back(position);
    }
};

// A written form the misheard-variant and compound passes look for.
struct Target {
    std::string written;
    std::string compact;  // its letters, lower-cased
    std::string classKey;
    bool singleToken = false;  // written has no space
    bool fromRule = false;     // from a saved spelling, not from the casing statistics
    std::u32string scalars;    // those of compact
    std::size_t characters = 0;  // characters of compact
};

// What a finding knows about one heard form.
struct FormEntry {
    int count = 0;
    double confidence = 0;
    std::vector<SuggestionEvidence> evidence;  // at most three
    bool weak = false;
};

// One finding that may become a suggestion.
struct Group {
    std::string written;
    SuggestionKind kind = SuggestionKind::misheardVariant;
    std::map<std::string, FormEntry> forms;
    std::vector<DictionaryRule> hazardRules;  // no rule twice
};

using HitsMap = std::map<std::string, Hits>;
// Lower-case word → capitalised form typed in the final texts → sightings.
using CasingCounts = std::map<std::string, std::map<std::string, int>>;

// The indexes the main step builds before the passes run.
struct Indexes {
    std::set<std::string> savedHeard;
    std::vector<Target> targets;
    std::set<std::string> savedWrittenLower;
    std::set<std::string> targetKeys;
    std::set<std::string> ruleHeardPhrases;
    std::set<std::string> ruleHeardFirstWords;
    std::vector<std::size_t> ruleHeardLengths;
    std::size_t shortestTarget = static_cast<std::size_t>(-1);
    std::size_t longestTarget = 0;
    CasingCounts casingCounts;
    HitsMap wordHits;
    HitsMap windowHits;
    HitsMap ruleHeardHits;
};

// The takes and rules must outlive the run; the rest is copied.
class Run {
public:
    Run(const std::vector<SuggestionTake>& takes, const std::vector<DictionaryRule>& rules,
        const std::vector<CorrectionProposal>& corrections, const SpellingSuggester::KnownWordCheck& isKnownWord,
        std::stop_token stop);

    // The whole run: words, indexes, passes, ranking; empty when stopped.
    std::vector<SpellingSuggestion> suggestions(int limit);

    // Merges one finding into its group.
    void record(SuggestionKind kind, const std::string& written, const std::string& heard, int count,
                const std::vector<SuggestionEvidence>& evidence, bool weak, double confidence,
                const std::optional<DictionaryRule>& hazardRule = std::nullopt);
    // The raw-text fragment around each sighting: two words of context on
    // each side, clipped to the take.
    std::vector<SuggestionEvidence> evidence(const std::vector<Position>& positions) const;

    // The steps of suggestions(), in their order. Each index step returns
    // false when the run was stopped.
    bool tokenizeTakes();
    bool buildIndexes(Indexes& indexes);
    void findWordSuggestions(const HitsMap& wordHits, const std::vector<Target>& targets,
                             const std::set<std::string>& savedHeard, const CasingCounts& casingCounts);
    void findJoinedCompounds(const HitsMap& windowHits, const std::vector<Target>& targets,
                             const std::set<std::string>& savedHeard);
    void addCorrections(const std::set<std::string>& savedHeard);
    void findHazards(const HitsMap& wordHits, const HitsMap& ruleHeardHits);
    std::vector<SpellingSuggestion> ranked(int limit) const;

    const std::map<std::string, Group>& groups() const { return groups_; }
    const std::map<std::string, std::set<std::size_t>>& lowerTakes() const { return lowerTakes_; }
    bool stopped() const { return stop_.stop_requested(); }

private:
    // The misheard-variant step, and the casing step that follows it.
    bool findMisheardVariants(const HitsMap& wordHits, const std::vector<Target>& targets,
                              const std::set<std::string>& savedHeard, const CasingCounts& casingCounts);
    void findCasings(const HitsMap& wordHits, const std::set<std::string>& savedHeard, const CasingCounts& casingCounts);
    bool stoppedAtTake(std::size_t take) const { return take % 64 == 0 && stopped(); }

    const std::vector<SuggestionTake>& takes_;
    const std::vector<DictionaryRule>& rules_;
    std::vector<CorrectionProposal> corrections_;
    SpellingSuggester::KnownWordCheck isKnownWord_;
    std::stop_token stop_;
    std::vector<std::string> rawTexts_;  // well-formed copies: word positions are offsets into them
    std::vector<std::vector<Word>> rawWords_;
    std::vector<std::vector<Word>> finalWords_;
    std::map<std::string, Group> groups_;
    std::map<std::string, std::set<std::size_t>> lowerTakes_;
};

// Helpers the passes share.

// Whether a character after the first is upper case.
bool hasInnerCapital(const std::string& text);
// The form with most sightings; on a tie one with an inner capital, then
// the smaller in code-point order.
std::map<std::string, int>::const_iterator bestCasing(const std::map<std::string, int>& forms);
std::size_t characterCount(const std::string& text);
bool allLetters(const std::string& text);

}  // namespace quillbox::suggester
