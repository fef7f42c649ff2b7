/*
 * Counts, normalises and compares words. Error counts normalise both texts with normalizedWords
 * and then run the template edit distance on the word lists; wer divides those counts. The string
 * overloads of editDistance normalise their items to NFC before they reach the same template.
 */
#include "QuillboxCore/Cleanup/TextMetrics.hpp"

#include "Support/Text/Text.hpp"

namespace quillbox {

std::size_t TextMetrics::wordCount(std::string_view text) { return text::wordCount(text); }

std::vector<std::string> TextMetrics::normalizedWords(std::string_view text) {
    // Composition follows lower-casing because a change of case can leave text that is no longer
    // in NFC.
    const std::string lower = text::nfc(text::lowercased(text));
    std::vector<std::string> words;
    std::string word;
    // Ends the current run. A run that is empty or holds only apostrophes adds no word, so
    // repeated separators do no harm.
    const auto finish = [&] {
        // Apostrophes at either end go; those inside the word stay.
        const std::size_t first = word.find_first_not_of('\'');
        if (first != std::string::npos) {
            const std::size_t last = word.find_last_not_of('\'');
            words.push_back(word.substr(first, last - first + 1));
        }
        word.clear();
    };
    for (std::size_t offset = 0; offset < lower.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(lower, offset);
        char32_t scalar = decoded.scalar;
        if (scalar == U'\u2019' || scalar == U'\u2018') scalar = U'\'';
        // Anything else separates words: "Well-known, isn’t it" gives well, known, isn't, it.
        if (scalar == U'\'' || text::isLetterOrMark(scalar) || text::isDecimalDigit(scalar)) {
            text::appendUtf8(word, scalar);
        } else {
            finish();
        }
        offset += decoded.length;
    }
    // The last word has no separator after it, so it is added here.
    finish();
    return words;
}

double TextMetrics::wordsPerMinute(std::size_t wordCount, double durationSeconds) {
    // The negated test also catches NaN, which a test for <= 0 would let through.
    if (!(durationSeconds > 0)) return 0;
    // 30 words in 15 seconds are 30 / 0.25 = 120.
    return static_cast<double>(wordCount) / (durationSeconds / 60);
}

double TextMetrics::wordsPerMinute(std::string_view text, double durationSeconds) {
    return wordsPerMinute(wordCount(text), durationSeconds);
}

TextMetrics::ErrorCounts TextMetrics::errorCounts(std::string_view reference, std::string_view hypothesis) {
    const std::vector<std::string> ref = normalizedWords(reference);
    const std::vector<std::string> hyp = normalizedWords(hypothesis);
    // The words are in NFC already: bytes compare as canonical equivalence.
    return {editDistance<std::string>(ref, hyp), ref.size()};
}

double TextMetrics::wer(std::string_view reference, std::string_view hypothesis) {
    const ErrorCounts counts = errorCounts(reference, hypothesis);
    if (counts.referenceWords == 0) return normalizedWords(hypothesis).empty() ? 0 : 1;
    // Extra words can push this above 1: "a b" against "x y z" needs 3 edits for 2 words, so 1.5.
    return static_cast<double>(counts.edits) / static_cast<double>(counts.referenceWords);
}

std::size_t TextMetrics::editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> na;
    std::vector<std::string> nb;
    na.reserve(a.size());
    nb.reserve(b.size());
    for (const std::string& item : a) na.push_back(text::nfc(item));
    for (const std::string& item : b) nb.push_back(text::nfc(item));
    // The explicit template argument matters: a plain call would pick this overload again and
    // recurse without end.
    return editDistance<std::string>(na, nb);
}

std::size_t TextMetrics::editDistance(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::vector<std::string> na(a.begin(), a.end());
    std::vector<std::string> nb(b.begin(), b.end());
    return editDistance(na, nb);
}

}  // namespace quillbox
