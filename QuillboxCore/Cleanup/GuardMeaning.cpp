// Meaning checks: negation, certainty, time of day and questions.

#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// Compares a text with its rewritten form and gives the first reason the meaning may differ, or
// nothing. Both texts are cut into normalised words, which small helpers reduce to a negation
// count, a word list stripped of "n't" and a set of day halves. The checks then run in a fixed
// order: negation, certainty, time of day, question. The single-text methods go through the same
// helpers, so their answers agree with the comparison.
bool endsWithNt(std::string_view word) { return word.ends_with("n't"); }

std::size_t negations(const std::vector<std::string>& words) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view();
        // "no wait", "no sorry" and "never mind" take something back; they negate nothing.
        if (word == "no" && (next == "wait" || next == "sorry")) continue;
        if (word == "never" && next == "mind") continue;
        // A contraction counts the same as the full word, so "do not" and "don't" both give 1.
        if (SmartCleanupGuard::negationWords().contains(word) || endsWithNt(word)) ++count;
    }
    return count;
}

std::vector<std::string> certainty(std::vector<std::string> words) {
    for (std::string& word : words) {
        // "shouldn't" becomes "should" and so matches "should not". The suffix test guarantees at
        // least three bytes to cut.
        if (endsWithNt(word)) word.resize(word.size() - 3);
    }
    return words;
}

std::set<std::string> times(std::string_view input, const std::vector<std::string>& words) {
    std::set<std::string> times;
    // No letter may touch either end of the marker, which keeps "spam" and "amount" from matching.
    static const auto& marker = guardtext::pattern(R"((?i)(?<!\p{L})([ap])[. \t]*m\.?(?!\p{L}))");
    if (marker) {
        const text::GraphemeString characters(input);
        for (const text::RegexMatch& match : marker->findAll(characters)) {
            // The whitespace word before the match: "5" of "5 pm" and of "5pm".
            std::size_t end = match.range.start;
            while (end > 0 && text::isWhiteSpace(characters[end - 1])) --end;
            std::size_t start = end;
            while (start > 0 && !text::isWhiteSpace(characters[start - 1])) --start;
            const std::string_view previous = characters.utf8(start, end);
            if (guardtext::hasNumber(previous) || isSpokenNumberWord(text::lowercased(previous))) {
                if (match.groups.size() > 1 && match.groups[1]) {
                    times.insert(text::lowercased(characters.utf8(*match.groups[1])));
                }
            }
        }
    }
    for (const std::string& word : words) {
        // Words and markers share the keys "a" and "p", so "5 in the evening" and "5 pm" both give
        // {"p"}.
        if (SmartCleanupGuard::morningWords().contains(word)) times.insert("a");
        if (SmartCleanupGuard::eveningWords().contains(word)) times.insert("p");
    }
    return times;
}

}  // namespace

std::size_t SmartCleanupGuard::negationCount(std::string_view text) {
    return negations(TextMetrics::normalizedWords(text));
}

std::vector<std::string> SmartCleanupGuard::certaintyTokens(std::string_view text) {
    return certainty(TextMetrics::normalizedWords(text));
}

std::set<std::string> SmartCleanupGuard::timesOfDay(std::string_view text) {
    return times(text, TextMetrics::normalizedWords(text));
}

std::optional<std::string> SmartCleanupGuard::meaningChange(std::string_view input, std::string_view output) {
    const std::vector<std::string> inWords = TextMetrics::normalizedWords(input);
    const std::vector<std::string> outWords = TextMetrics::normalizedWords(output);
    if (negations(inWords) != negations(outWords)) return "negation changed";

    const std::vector<std::string> in = certainty(inWords);
    const std::vector<std::string> out = certainty(outWords);
    // Both sets hold views into in and out, so those vectors must stay unchanged while the sets
    // are used.
    const std::unordered_set<std::string_view> inSet(in.begin(), in.end());
    const std::unordered_set<std::string_view> outSet(out.begin(), out.end());
    for (const std::string& word : out) {
        if (certaintyWords().contains(word) && !inSet.contains(word)) return "certainty changed";
    }
    const std::vector<std::string_view> inTokens(in.begin(), in.end());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!certaintyWords().contains(in[i])) continue;
        // A dropped word is accepted when a correction cue follows closely: in "maybe Monday,
        // wait, Tuesday" the "maybe" may go.
        if (outSet.contains(in[i]) || isCorrectedAway(inTokens, i)) continue;
        return "certainty changed";
    }

    const std::set<std::string> inTimes = times(input, inWords);
    // Only a half that the input lacks is refused. Dropping one passes, so "5 pm" may become "5".
    for (const std::string& time : times(output, outWords)) {
        if (!inTimes.contains(time)) return "time of day added or changed";
    }

    // Only the first words are compared, and an empty side passes.
    if (!inWords.empty() && questionWords().contains(inWords.front())) {
        if (!outWords.empty() && !questionWords().contains(outWords.front())) {
            return "question changed into a statement";
        }
    }
    return std::nullopt;
}

}  // namespace quillbox
