// Saved spellings, protected phrases, names and the spellings found near the caret.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "Support/Text/Text.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"

namespace quillbox {

namespace {

constexpr std::uint32_t noName = static_cast<std::uint32_t>(-1);

}  // namespace

std::optional<std::string> SmartCleanupGuard::missingProtectedPhrase(std::string_view input, std::string_view output,
                                                                     const std::vector<DictionaryRule>& dictionary,
                                                                     const std::vector<Snippet>& snippets) {
    const text::GraphemeString in(input);
    const text::GraphemeString out(output);
    const auto missing = [&](const std::string& phrase) {
        return !phrase.empty() && text::containsCharacters(in, phrase) && !text::containsCharacters(out, phrase);
    };
    for (const DictionaryRule& rule : dictionary) {
        if (missing(rule.written)) return rule.written;
    }
    for (const Snippet& snippet : snippets) {
        if (missing(snippet.expansion)) return snippet.expansion;
    }
    return std::nullopt;
}

std::optional<std::string> SmartCleanupGuard::missingName(std::string_view input, std::string_view output) {
    std::unordered_set<std::string> exact;
    std::unordered_set<std::string> folded;
    for (const std::string_view word : guardtext::whitespaceWords(output)) {
        std::string token = trimmedToken(word);
        folded.insert(text::nfc(text::caseFolded(token)));
        exact.insert(std::move(token));
    }
    const std::vector<std::string_view> words = guardtext::whitespaceWords(input);
    for (std::size_t j = 1; j < words.size(); ++j) {
        const std::string word = trimmedToken(words[j]);
        const text::GraphemeString characters(word);
        if (characters.size() < 2 || !guardtext::isUppercaseLetter(characters[0])) continue;
        if (characters[0] == "I" && (characters[1] == "'" || characters[1] == "\u2019")) continue;
        // Only words inside a sentence: not after a sentence end or a colon,
        // nor after a list bullet.
        const std::string_view previous = words[j - 1];
        const std::string_view last = text::lastCharacter(previous);
        if (last == "." || last == "!" || last == "?" || last == ":" || last == "\n") continue;
        if (previous.starts_with("-")) continue;
        const bool found = text::uppercased(word) == word ? exact.contains(word)
                                                          : folded.contains(text::nfc(text::caseFolded(word)));
        if (!found && !isCorrectedAway(words, j)) return word;
    }
    return std::nullopt;
}

std::optional<std::string> SmartCleanupGuard::changedNearbySpelling(std::string_view input, std::string_view output,
                                                                    const WordSet& nearby) {
    if (nearby.empty()) return std::nullopt;
    std::unordered_set<std::string> present;
    for (const std::string_view word : guardtext::whitespaceWords(output)) {
        present.insert(text::lowercased(trimmedToken(word)));
    }
    const std::vector<std::string_view> words = guardtext::whitespaceWords(input);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word = text::lowercased(trimmedToken(words[i]));
        if (nearby.contains(word) && !present.contains(word) && !isCorrectedAway(words, i)) return word;
    }
    return std::nullopt;
}

std::optional<std::string> SmartCleanupGuard::addedNearbySpelling(std::string_view input, std::string_view output,
                                                                  const WordSet& nearby) {
    if (nearby.empty()) return std::nullopt;
    const std::vector<std::string_view> inputWords = guardtext::whitespaceWords(input);
    std::vector<std::string> a;
    for (const std::string_view word : inputWords) {
        const std::string token = trimmedToken(word);
        if (token.empty()) continue;
        std::string lower = text::lowercased(token);
        // Hesitations are not aligned, unless written in capitals ("UM").
        if (FillerRemover::fillerWords().contains(lower) && text::uppercased(token) != token) continue;
        a.push_back(std::move(lower));
    }
    std::vector<std::string> b;
    for (const std::string_view word : guardtext::whitespaceWords(output)) {
        std::string token = text::lowercased(trimmedToken(word));
        if (!token.empty()) b.push_back(std::move(token));
    }
    if (a.size() > 400 || b.size() > 3 * inputWords.size() + 48) return std::nullopt;
    std::vector<std::uint32_t> isName(b.size());
    bool anyName = false;
    for (std::size_t k = 0; k < b.size(); ++k) {
        isName[k] = nearby.contains(b[k]) ? 1 : 0;
        anyName = anyName || isName[k];
    }
    if (!anyName) return std::nullopt;

    // Words as small integers, so that the alignment compares numbers.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    const auto id = [&ids](std::string_view word) {
        return ids.emplace(word, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    std::vector<std::uint32_t> aIds;
    std::vector<std::uint32_t> bIds;
    aIds.reserve(a.size());
    bIds.reserve(b.size());
    for (const std::string& word : a) aIds.push_back(id(word));
    for (const std::string& word : b) bIds.push_back(id(word));

    // Word alignment; each cell keeps the edits on its best path and the
    // nearby spellings that path inserts, as one key (edits in the high
    // half, so that keys order by edits, then by names), and the first
    // spelling inserted.
    struct Step {
        std::uint64_t key = 0;
        std::uint32_t firstName = noName;  // index into b
    };
    constexpr std::uint64_t oneEdit = std::uint64_t{1} << 32;
    const auto inserting = [&isName](Step step, std::size_t k) {
        step.key += oneEdit + isName[k];
        step.firstName = isName[k] && step.firstName == noName ? static_cast<std::uint32_t>(k) : step.firstName;
        return step;
    };
    std::vector<Step> previous(b.size() + 1);
    std::vector<Step> current(b.size() + 1);
    for (std::size_t k = 0; k < b.size(); ++k) previous[k + 1] = inserting(previous[k], k);
    for (std::size_t p = 0; p < a.size(); ++p) {
        current[0] = Step{(p + 1) * oneEdit, noName};
        const std::uint32_t word = aIds[p];
        for (std::size_t k = 0; k < b.size(); ++k) {
            // Diagonal: a match or a substitution (never an inserted name).
            const Step diagonal{previous[k].key + (word == bIds[k] ? 0 : oneEdit), previous[k].firstName};
            // Up: the input word dropped.
            const Step up{previous[k + 1].key + oneEdit, previous[k + 1].firstName};
            // Left: the output word inserted.
            const Step left = inserting(current[k], k);
            // Left beats up, and the winner beats the diagonal, only with
            // fewer edits, or as many edits and fewer inserted names.
            const Step winner = left.key < up.key ? left : up;
            current[k + 1] = winner.key < diagonal.key ? winner : diagonal;
        }
        std::swap(previous, current);
    }
    const std::uint32_t first = previous[b.size()].firstName;
    if (first == noName) return std::nullopt;
    return b[first];
}

}  // namespace quillbox
