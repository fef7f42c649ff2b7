#pragma once

// Word counts and word comparisons: a word count, normalised words for
// comparing texts regardless of case, punctuation and apostrophe style,
// speaking rate, word error counts and rate, and an edit distance.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

struct TextMetrics {
    TextMetrics() = delete;

    struct ErrorCounts {
        std::size_t edits = 0;           // word edits between the normalised texts
        std::size_t referenceWords = 0;  // normalised words of the reference

        bool operator==(const ErrorCounts&) const = default;
    };

    // The number of maximal runs of characters that are not white space.
    static std::size_t wordCount(std::string_view text);

    // The text lower-cased, curly single quotes made straight, and split into
    // runs of letters (with their marks), decimal digits and apostrophes;
    // apostrophes at either end of a run are dropped. The words are in NFC,
    // so canonically equivalent texts give equal words.
    static std::vector<std::string> normalizedWords(std::string_view text);

    // Words per minute; 0 for a duration of 0 or below.
    static double wordsPerMinute(std::size_t wordCount, double durationSeconds);
    static double wordsPerMinute(std::string_view text, double durationSeconds);

    static ErrorCounts errorCounts(std::string_view reference, std::string_view hypothesis);
    // Edits per reference word; for a reference without words, 1 when the
    // hypothesis has a word and 0 otherwise. Not capped at 1.
    static double wer(std::string_view reference, std::string_view hypothesis);

    // Levenshtein distance with unit costs. Items compare with ==; texts
    // (words, characters) compare under canonical equivalence.
    template <class T>
    static std::size_t editDistance(const std::vector<T>& a, const std::vector<T>& b);
    static std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b);
    static std::size_t editDistance(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);
};

template <class T>
std::size_t TextMetrics::editDistance(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    const std::size_t n = b.size();
    std::vector<std::size_t> previous(n + 1);
    std::vector<std::size_t> current(n + 1);
    for (std::size_t k = 0; k <= n; ++k) previous[k] = k;
    for (std::size_t j = 1; j <= a.size(); ++j) {
        current[0] = j;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t substitution = previous[k] + (a[j - 1] == b[k] ? 0 : 1);
            current[k + 1] = std::min({current[k] + 1, previous[k + 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[n];
}

}  // namespace quillbox
