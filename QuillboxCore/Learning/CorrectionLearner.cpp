/*
 * Finds which words a user changed in pasted text and sorts the changes into new spelling
 * proposals and undone rules. The analysis splits both texts into words and gives equal keys equal
 * integer ids, then locates the stretch of the field that best matches the paste. A second
 * alignment inside that stretch yields the gaps between unchanged words. If too much of the paste
 * changed, nothing is reported; otherwise each gap is checked against the learned rules first and
 * then against the proposal filters. Matching uses the normalised keys, while proposals carry the
 * words as written.
 */
#include "QuillboxCore/Learning/CorrectionLearner.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Text/Text.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

namespace {

// Bounds pasted words times field words, and with it the time of findWindow and the memory of
// findGaps. At four bytes a cell, the table in findGaps stays near 48 MB at the limit.
constexpr std::size_t maxWordPairs = 12'000'000;

bool isTrimmed(std::string_view character) { return !text::isWordCharacter(character); }

std::string straightApostrophes(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // U+2019 is three bytes in UTF-8, and its lead byte cannot occur inside another character,
        // so copying the rest byte by byte cannot cause a false match. Near the end of the text,
        // compare sees fewer than three bytes and simply fails.
        if (text.compare(at, 3, "\u2019") == 0) {
            out += '\'';
            at += 3;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// The field words from `start` up to `end` (exclusive).
struct Window {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Semi-global word alignment: the pasted words may begin and end anywhere in
// the field at no cost. Lowest cost wins, then the longest span, then the
// leftmost end.
std::optional<Window> findWindow(const std::vector<std::int32_t>& pasted, const std::vector<std::int32_t>& field) {
    // For the first i pasted words ending at field position j: the fewest word edits, and the
    // field position where that alignment began. Carrying `start` along makes a trace back
    // unnecessary, so two rows are enough.
    struct Cell {
        std::uint32_t cost;
        std::uint32_t start;
    };
    const std::size_t m = pasted.size();
    const std::size_t n = field.size();
    std::vector<Cell> previous(n + 1);
    std::vector<Cell> current(n + 1);
    // Zero cost at every j is what lets the paste begin anywhere in the field. Column 0 of later
    // rows costs i, as i pasted words then have no counterpart.
    for (std::size_t j = 0; j <= n; ++j) previous[j] = {0, static_cast<std::uint32_t>(j)};
    for (std::size_t i = 1; i <= m; ++i) {
        current[0] = {static_cast<std::uint32_t>(i), 0};
        for (std::size_t j = 1; j <= n; ++j) {
            // The three candidates are match or substitute, drop a pasted word (`up`), and take in
            // an extra field word (`left`). Equal costs go to the smaller start, which is the
            // longer span.
            Cell best{previous[j - 1].cost + (pasted[i - 1] == field[j - 1] ? 0u : 1u), previous[j - 1].start};
            const Cell up{previous[j].cost + 1, previous[j].start};
            if (up.cost < best.cost || (up.cost == best.cost && up.start < best.start)) best = up;
            const Cell left{current[j - 1].cost + 1, current[j - 1].start};
            if (left.cost < best.cost || (left.cost == best.cost && left.start < best.start)) best = left;
            current[j] = best;
        }
        std::swap(previous, current);
    }
    // Pasted "a b" in field "x a c y" ends with costs 2, 2, 1, 1, 2 for j = 0 to 4. Ends 2 and 3
    // tie at cost 1 with spans of 1 and 2 words, so 3 wins and the window is [1, 3), "a c". The
    // strict comparisons below keep the leftmost end when cost and span both tie.
    std::size_t chosen = 0;
    for (std::size_t j = 1; j <= n; ++j) {
        const Cell& cell = previous[j];
        const Cell& choice = previous[chosen];
        if (cell.cost < choice.cost || (cell.cost == choice.cost && j - cell.start > chosen - choice.start)) chosen = j;
    }
    if (chosen == 0 || previous[chosen].start == chosen) return std::nullopt;
    return Window{previous[chosen].start, chosen};
}

// Longest common subsequence over word ids; the runs between matches become
// gaps, in text order.
std::vector<CorrectionLearner::Gap> findGaps(const std::vector<CorrectionLearner::Word>& pastedWords,
                                             const std::vector<std::int32_t>& pasted,
                                             const std::vector<CorrectionLearner::Word>& windowWords,
                                             const std::vector<std::int32_t>& window) {
    const std::size_t a = pasted.size();
    const std::size_t n = window.size();
    const std::size_t width = n + 1;
    // at(i, j) is the length of the longest common subsequence of pasted from i on and window from
    // j on. The extra last row and column stay 0 as the base case, and filling from the end lets
    // the walk below run forwards, giving gaps in text order.
    std::vector<std::uint32_t> table((a + 1) * width, 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
    for (std::size_t i = a; i-- > 0;) {
        for (std::size_t j = n; j-- > 0;) {
            at(i, j) = pasted[i] == window[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::vector<CorrectionLearner::Gap> gaps;
    auto emit = [&](std::size_t b, std::size_t i, std::size_t c, std::size_t j) {
        if (b == i && c == j) return;
        gaps.push_back({{pastedWords.begin() + static_cast<std::ptrdiff_t>(b), pastedWords.begin() + static_cast<std::ptrdiff_t>(i)},
                        {windowWords.begin() + static_cast<std::ptrdiff_t>(c), windowWords.begin() + static_cast<std::ptrdiff_t>(j)}});
    };
    // `b` and `c` mark where the current unmatched run began on each side, while `i` and `j` scan
    // ahead. For "a b c" against "a x c", the match on "c" emits the gap "b" to "x". Adjacent
    // matches leave both runs empty, and emit drops those.
    std::size_t i = 0, j = 0, b = 0, c = 0;
    while (i < a && j < n) {
        if (pasted[i] == window[j]) {
            emit(b, i, c, j);
            b = ++i;
            c = ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++j;
        } else {
            ++i;
        }
    }
    // One side can run out before the other, so whatever follows the last match becomes a final
    // gap. Either half of a gap may be empty, for a pure insertion or deletion.
    if (b < a || c < n) emit(b, a, c, n);
    return gaps;
}

std::size_t letterCount(const std::string& text) {
    const text::GraphemeString characters(text);
    return static_cast<std::size_t>(std::count_if(characters.begin(), characters.end(),
                                                  [](std::string_view character) { return text::isAlphabetic(character); }));
}

// Lower-cased, without diacritics, letters and numbers only, as characters.
std::vector<std::string> lettersAndDigits(const std::string& text) {
    const text::GraphemeString folded(text::diacriticsFolded(text::lowercased(text)));
    std::vector<std::string> out;
    for (std::string_view character : folded)
        if (text::isLetter(character) || text::isNumber(character)) out.emplace_back(character);
    return out;
}

// Expects lower-case input, as lettersAndDigits gives. The null character, not '0', means no
// class: vowels, h, w, y, digits and anything longer than one byte.
char phoneticClass(std::string_view character) {
    if (character.size() != 1) return 0;
    switch (character[0]) {
    case 'b': case 'f': case 'p': case 'v': return '1';
    case 'c': case 'g': case 'j': case 'k': case 'q': case 's': case 'x': case 'z': return '2';
    case 'd': case 't': return '3';
    case 'l': return '4';
    case 'm': case 'n': return '5';
    case 'r': return '6';
    default: return 0;
    }
}

// "robert" and "rupert" both give R163: the first letter is kept, then b or p adds 1, r adds 6 and
// t adds 3.
std::string soundex(const std::vector<std::string>& characters) {
    if (characters.empty() || !text::isLetter(characters.front())) return {};
    std::vector<std::string> code;
    {
        // Upper-casing a single letter can give more than one character, so the result is split
        // again and each part takes one of the four places.
        const text::GraphemeString first(text::uppercased(characters.front()));
        for (std::string_view character : first) code.emplace_back(character);
    }
    char previous = phoneticClass(characters.front());
    for (std::size_t k = 1; k < characters.size() && code.size() < 4; ++k) {
        const char cls = phoneticClass(characters[k]);
        if (cls != 0 && cls != previous) code.emplace_back(1, cls);
        // h and w leave `previous` alone, so equal classes on either side of them count once:
        // "ashcraft" gives A261. A vowel does reset it, and the same class after a vowel is
        // counted again.
        if (characters[k] != "h" && characters[k] != "w") previous = cls;
    }
    code.resize(4, "0");
    return text::joined(code, "");
}

std::string joinedField(const std::vector<CorrectionLearner::Word>& words, std::string CorrectionLearner::Word::*field) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out += ' ';
        out += word.*field;
    }
    return out;
}

}  // namespace

std::vector<CorrectionLearner::Word> CorrectionLearner::words(const std::string& text) {
    std::vector<Word> out;
    for (std::string_view piece : text::splitAtWhiteSpace(text)) {
        std::string_view surface = text::trimCharacters(piece, isTrimmed);
        // A piece made only of punctuation, such as a lone dash, disappears here and so never
        // counts as a changed word.
        if (surface.empty()) continue;
        std::string word(surface);
        out.push_back({word, key(word)});
    }
    return out;
}

std::string CorrectionLearner::key(const std::string& text) {
    const std::string lower = straightApostrophes(text::lowercased(text));
    std::string out;
    for (std::string_view piece : text::splitAtWhiteSpace(lower)) {
        std::string_view trimmed = text::trimCharacters(piece, isTrimmed);
        if (trimmed.empty()) continue;
        if (!out.empty()) out += ' ';
        out += trimmed;
    }
    // Composing last makes an accented letter match whether it was typed as one code point or as a
    // base letter with a combining mark.
    return text::nfc(out);
}

std::string CorrectionLearner::phoneticCode(const std::string& text) { return soundex(lettersAndDigits(text)); }

// Accepts on spelling first, then on sound. "kwil" and "Quill" differ by 3 edits over 5
// characters, 0.6, which is within maxDistanceRatio. The sound code is consulted only when both
// forms have at least three characters, since the codes of shorter ones are mostly padding and
// would agree too easily.
bool CorrectionLearner::isSimilar(const std::string& heard, const std::string& corrected) {
    const std::vector<std::string> a = lettersAndDigits(heard);
    const std::vector<std::string> b = lettersAndDigits(corrected);
    if (a.empty() || b.empty()) return false;
    const std::size_t distance = TextMetrics::editDistance(a, b);
    if (static_cast<double>(distance) / static_cast<double>(std::max(a.size(), b.size())) <= maxDistanceRatio) return true;
    if (a.size() < 3 || b.size() < 3) return false;
    const std::string codeA = soundex(a);
    return !codeA.empty() && codeA == soundex(b);
}

// True only if every word is in the common list; one uncommon word makes the whole phrase count as
// unusual. Words are split at plain spaces, which is how joinedField joins them, and a text
// without words gives true.
bool CorrectionLearner::isEveryday(const std::string& text) {
    const WordSet& common = commonWords();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            const std::string piece = straightApostrophes(text::lowercased(std::string_view(text).substr(start, end - start)));
            if (!common.contains(piece)) return false;
        }
        start = end + 1;
    }
    return true;
}

// A capital after the first character counts whatever was heard, including one that starts a later
// word. A leading capital counts only if the heard form lacked it: "mark" to "Marc" is true,
// "Mark" to "Marc" is false.
bool CorrectionLearner::addsCapitals(const std::string& corrected, const std::string& heard) {
    const text::GraphemeString characters(corrected);
    for (std::size_t k = 1; k < characters.size(); ++k)
        if (text::isUppercase(characters[k])) return true;
    if (characters.empty() || !text::isUppercase(characters[0])) return false;
    const std::string_view heardFirst = text::firstCharacter(heard);
    return heardFirst.empty() || !text::isUppercase(heardFirst);
}

CorrectionAnalysis CorrectionLearner::analyse(const std::string& pasted, const std::string& field,
                                              const std::vector<DictionaryRule>& learned) {
    if (text::characterCount(field) > maxFieldCharacters) return {};
    const std::vector<Word> pastedWords = words(pasted);
    // With a single pasted word there would be no unchanged neighbour to show that the field still
    // holds the paste.
    if (pastedWords.size() < 2) return {};
    const std::vector<Word> fieldWords = words(field);
    if (fieldWords.empty()) return {};
    if (pastedWords.size() * fieldWords.size() > maxWordPairs) return {};

    // The map's keys are views into the `key` strings of pastedWords and fieldWords, so both lists
    // must stay alive and unmodified while it is in use. Sharing one map makes ids comparable
    // across the two texts; "the cat the" becomes 0, 1, 0.
    std::unordered_map<std::string_view, std::int32_t> ids;
    auto idsOf = [&ids](const std::vector<Word>& list) {
        std::vector<std::int32_t> out;
        out.reserve(list.size());
        for (const Word& word : list) out.push_back(ids.try_emplace(word.key, static_cast<std::int32_t>(ids.size())).first->second);
        return out;
    };
    const std::vector<std::int32_t> pastedIds = idsOf(pastedWords);
    const std::vector<std::int32_t> fieldIds = idsOf(fieldWords);
    const std::optional<Window> window = findWindow(pastedIds, fieldIds);
    if (!window) return {};
    const auto first = static_cast<std::ptrdiff_t>(window->start);
    const auto last = static_cast<std::ptrdiff_t>(window->end);
    const std::vector<Word> windowWords(fieldWords.begin() + first, fieldWords.begin() + last);
    const std::vector<std::int32_t> windowIds(fieldIds.begin() + first, fieldIds.begin() + last);
    const std::vector<Gap> gaps = findGaps(pastedWords, pastedIds, windowWords, windowIds);

    // Counts pasted words without a match; words added to the field do not count. Of 10 pasted
    // words, 5 changed still goes on, while 6 is treated as a rewrite.
    std::size_t changed = 0;
    for (const Gap& gap : gaps) changed += gap.original.size();
    if (static_cast<double>(changed) > 0.5 * static_cast<double>(pastedWords.size())) return {};

    CorrectionAnalysis analysis;
    std::unordered_set<std::string> pairKeys;
    for (const Gap& gap : gaps) {
        if (gap.original.empty() || gap.edited.empty()) continue;
        const std::string heard = joinedField(gap.original, &Word::surface);
        const std::string corrected = joinedField(gap.edited, &Word::surface);
        const std::string heardKey = joinedField(gap.original, &Word::key);
        const std::string correctedKey = joinedField(gap.edited, &Word::key);

        // The comparison is crosswise: a rule that turns heard "quill box" into written "Quillbox"
        // was undone when pasted "Quillbox" now reads "quill box". This must come before the
        // filters below, so that an undone rule is reported whatever its length or similarity and
        // is not proposed as a new spelling.
        const auto rule = std::find_if(learned.begin(), learned.end(), [&](const DictionaryRule& candidate) {
            return key(candidate.written) == heardKey && key(candidate.heard) == correctedKey;
        });
        if (rule != learned.end()) {
            if (std::find(analysis.reverted.begin(), analysis.reverted.end(), *rule) == analysis.reverted.end())
                analysis.reverted.push_back(*rule);
            continue;
        }

        if (gap.original.size() > maxPhraseWords || gap.edited.size() > maxPhraseWords) continue;
        // Changes of letter case alone are not learned.
        if (text::nfc(text::lowercased(heard)) == text::nfc(text::lowercased(corrected))) continue;
        if (letterCount(heard) < 1 || letterCount(corrected) < 2) continue;
        if (!isSimilar(heard, corrected)) continue;
        // Remembering a replacement for ordinary words would affect normal sentences, so these
        // pass only when the correction brings in capitals, as a name would.
        if (isEveryday(heard) && !addsCapitals(corrected, heard)) continue;
        // The separator keeps the two halves apart, so "a b" to "c" and "a" to "b c" remain
        // different pairs. Since keys ignore case, a repeated correction that differs only in
        // capitals keeps its first form.
        if (pairKeys.insert(heardKey + '\x1f' + correctedKey).second) analysis.proposals.push_back({heard, corrected});
    }
    return analysis;
}

std::vector<CorrectionProposal> CorrectionLearner::proposals(const std::string& pasted, const std::string& field) {
    // With no learned rules nothing can count as reverted, so a change back to an older spelling
    // is judged like any other gap.
    return analyse(pasted, field, {}).proposals;
}

}  // namespace quillbox
