#pragma once

// Suggestions for the saved spellings, drawn from the raw and final texts of
// past takes: misheard forms of a saved written form, capitalisations the
// user keeps typing, words the recogniser splits, and saved spellings that
// do harm.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/Learning/CorrectionLearner.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

namespace quillbox {

struct SuggestionTake {
    std::string id;                               // the dictation's id; copied into evidence
    std::string rawText;                          // the transcript as the engine returned it
    std::string finalText;                        // the text as it was inserted
    std::vector<std::string> boostTermsApplied;   // vocabulary-boost terms applied to this take
    std::optional<std::string> app;               // not read by the suggester
    std::chrono::system_clock::time_point date;   // not read by the suggester

    bool operator==(const SuggestionTake&) const = default;
};

// A piece of a take's raw text that shows the problem.
struct SuggestionEvidence {
    std::string takeID;
    std::string fragment;

    bool operator==(const SuggestionEvidence&) const = default;
};

enum class SuggestionKind { misheardVariant, casing, joinedCompound, removeHazard };

// "misheardVariant", "casing", "joinedCompound", "removeHazard".
std::string_view rawValue(SuggestionKind kind);
inline constexpr std::array<SuggestionKind, 4> allSuggestionKinds = {
    SuggestionKind::misheardVariant, SuggestionKind::casing, SuggestionKind::joinedCompound, SuggestionKind::removeHazard};

struct SpellingSuggestion {
    std::string written;                    // the written form the suggestion is about
    std::vector<std::string> heardForms;
    SuggestionKind kind = SuggestionKind::misheardVariant;
    std::vector<SuggestionEvidence> evidence;
    int count = 0;                          // sightings behind the suggestion
    double confidence = 0;                  // 0 to 1; above 0.5 is shown plainly
    std::vector<DictionaryRule> hazardRules;  // the saved rules to remove

    // The kind's raw value, "|", the written form lower-cased: the key under
    // which the user's dismissals are counted.
    std::string id() const;

    bool operator==(const SpellingSuggestion&) const = default;
};

struct SpellingSuggester {
    SpellingSuggester() = delete;

    static constexpr int defaultLimit = 20;
    // Takes that must have been looked at before a saved spelling may be
    // called unused.
    static constexpr std::size_t minTakesForUnusedHazard = 100;

    using KnownWordCheck = std::function<bool(const std::string& word)>;

    // The suggestions, best first, at most `limit`. Pure and safe on any
    // thread (so must `isKnownWord` be); a stop requested through `stop`
    // gives an empty list, never a partial one, as does a limit below 1.
    static std::vector<SpellingSuggestion> suggest(const std::vector<SuggestionTake>& takes,
                                                   const std::vector<DictionaryRule>& rules,
                                                   const std::vector<CorrectionProposal>& corrections, int limit,
                                                   const KnownWordCheck& isKnownWord, std::stop_token stop = {});
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::SuggestionEvidence> {
    std::size_t operator()(const quillbox::SuggestionEvidence& evidence) const noexcept {
        const std::size_t h = std::hash<std::string>{}(evidence.takeID);
        return h ^ (std::hash<std::string>{}(evidence.fragment) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
