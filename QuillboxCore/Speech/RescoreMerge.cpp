/*
 * Merges a rescored text into a recognised one and later fits word timings to the result. merge()
 * splits both texts at white space and lets runs() separate equal words from differing stretches.
 * Where a stretch has words on both sides, segments() cuts the new ones into pieces and
 * alignment() says how many old words each piece replaces; without an answer the old words stay.
 * retime() makes the same comparison between the timed words and the merged text. Terms are
 * matched by the keys of wordKey(), but runs() compares whole words, so a change of case or
 * punctuation alone is already a difference.
 */
#include "QuillboxCore/Speech/RescoreMerge.hpp"

#include <algorithm>
#include <map>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

using M = VocabularyBoosterMerging;

bool isLetterOrNumber(std::string_view character) { return text::isLetter(character) || text::isNumber(character); }

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view piece : text::splitAtWhiteSpace(text)) {
        if (!piece.empty()) words.emplace_back(piece);
    }
    return words;
}

bool endsInLetterOrNumber(std::string_view word) {
    return !word.empty() && isLetterOrNumber(text::lastCharacter(word));
}

bool beginsWithLetterOrNumber(std::string_view word) {
    return !word.empty() && isLetterOrNumber(text::firstCharacter(word));
}

// The lengths by which a segment at old key position i may cover old words,
// ascending.
std::vector<std::size_t> coverings(const M::Segment& segment, std::size_t i, const std::vector<std::string>& oldKeys) {
    const std::size_t n = oldKeys.size();
    std::vector<std::size_t> lengths;
    // An ordinary word stands for exactly one old word, whatever that word is, as long as one is
    // left.
    if (!segment.term) {
        if (i < n) lengths.push_back(1);
        return lengths;
    }
    for (const std::vector<std::string>& form : segment.term->spoken) {
        const std::size_t len = form.size();
        if (i + len > n) continue;
        // Each length is listed once, because alignment() counts ways per length and a repeated
        // form would make a clear cover look ambiguous.
        if (std::find(lengths.begin(), lengths.end(), len) != lengths.end()) continue;
        if (std::equal(form.begin(), form.end(), oldKeys.begin() + static_cast<std::ptrdiff_t>(i))) {
            lengths.push_back(len);
        }
    }
    std::sort(lengths.begin(), lengths.end());
    return lengths;
}

// The longest start (or end) of the word that holds no letter or number.
std::string leadOf(std::string_view word) {
    // Steps by whole characters rather than bytes, so the cut cannot fall inside a multi-byte one.
    const text::GraphemeString characters(word);
    std::size_t end = 0;
    while (end < characters.size() && !isLetterOrNumber(characters[end])) ++end;
    return std::string(characters.utf8(0, end));
}

std::string trailOf(std::string_view word) {
    const text::GraphemeString characters(word);
    std::size_t start = characters.size();
    while (start > 0 && !isLetterOrNumber(characters[start - 1])) --start;
    return std::string(characters.utf8(start, characters.size()));
}

}  // namespace

// Punctuation inside the word goes too: "Wi-Fi," and "wifi" share the key "wifi", while "Wi Fi" is
// two words with the keys "wi" and "fi".
std::string M::wordKey(std::string_view word) {
    const text::GraphemeString lowered(text::lowercased(word));
    std::string key;
    for (std::string_view character : lowered) {
        if (isLetterOrNumber(character)) key += character;
    }
    return key;
}

std::vector<std::string> M::wordKeys(std::string_view text) {
    std::vector<std::string> keys;
    for (std::string_view piece : text::splitAtWhiteSpace(text)) {
        std::string key = wordKey(piece);
        if (!key.empty()) keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<M::KnownTerm> M::knownTerms(const std::vector<VocabularyBias::Term>& bias,
                                        const std::vector<VocabularyRescore::Replacement>& replacements) {
    std::vector<KnownTerm> terms;
    std::map<std::vector<std::string>, std::size_t> positions;
    // Entries with the same keys share one term, and a later one only adds spoken forms not yet
    // listed. The bias entry "GitHub" with the alias "git hub" and a replacement of "git hub" by
    // "GitHub" give one term {github} with one form {git, hub}.
    auto add = [&](std::string_view text, const std::vector<std::string_view>& aliases) {
        std::vector<std::string> keys = wordKeys(text);
        if (keys.empty()) return;
        // An existing key keeps its position and a new one gets the index of the term pushed next,
        // so found->second is right either way. Indices are stored because the terms may move as
        // the vector grows.
        auto [found, isNew] = positions.try_emplace(keys, terms.size());
        if (isNew) terms.push_back(KnownTerm{keys, {}});
        KnownTerm& term = terms[found->second];
        for (std::string_view alias : aliases) {
            std::vector<std::string> spoken = wordKeys(alias);
            // An empty form would cover no old words, but merge() needs every piece to cover at
            // least one.
            if (spoken.empty()) continue;
            if (std::find(term.spoken.begin(), term.spoken.end(), spoken) == term.spoken.end()) {
                term.spoken.push_back(std::move(spoken));
            }
        }
    };
    for (const VocabularyBias::Term& entry : bias) {
        add(entry.text, std::vector<std::string_view>(entry.aliases.begin(), entry.aliases.end()));
    }
    for (const VocabularyRescore::Replacement& replacement : replacements) add(replacement.term, {replacement.heard});
    return terms;
}

std::vector<M::Run> M::runs(const std::vector<std::string>& old, const std::vector<std::string>& new_) {
    const std::size_t n = old.size();
    const std::size_t m = new_.size();
    // L[i][j]: length of the longest common subsequence of old[i...] and new[j...].
    std::vector<std::size_t> table((n + 1) * (m + 1), 0);
    auto L = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * (m + 1) + j]; };
    // Filled from the end, since each cell needs its neighbours at i + 1 and j + 1; the extra row
    // and column of zeros stand for a used-up list. Time and memory grow with n * m.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            L(i, j) = old[i] == new_[j] ? L(i + 1, j + 1) + 1 : std::max(L(i + 1, j), L(i, j + 1));
        }
    }
    std::vector<Run> result;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && old[i] == new_[j]) {
            result.push_back(Same{i, j});
            ++i;
            ++j;
            continue;
        }
        std::size_t k = i;
        std::size_t l = j;
        // Starts at a mismatch and walks to the next equal pair or the end of both lists, so at
        // least one side moves. For old {a, b, c} and new {a, x, c} the tie after "a" skips b,
        // then x is skipped, giving Changed{{1, 2}, {1, 2}} between two Same steps.
        while (true) {
            if (k < n && l < m && old[k] == new_[l]) break;
            if (k == n && l == m) break;
            if (l == m) {
                ++k;
            } else if (k == n) {
                ++l;
            } else if (L(k + 1, l) >= L(k, l + 1)) {
                ++k;
            } else {
                ++l;
            }
        }
        result.push_back(Changed{{i, k}, {j, l}});
        i = k;
        j = l;
    }
    return result;
}

std::vector<M::Segment> M::segments(const std::vector<std::string>& words, Range range,
                                    const std::vector<KnownTerm>& terms) {
    std::vector<const KnownTerm*> ordered;
    ordered.reserve(terms.size());
    for (const KnownTerm& term : terms) ordered.push_back(&term);
    // Longest first, so that a short term does not hide a longer one beginning with the same word;
    // the stable sort keeps the given order among equals.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const KnownTerm* a, const KnownTerm* b) { return a->words.size() > b->words.size(); });

    auto fits = [&](const KnownTerm& term, std::size_t p) {
        const std::size_t e = term.words.size();
        // A term must end inside the range, as the words after it belong to another run. A term
        // without words would match without moving p on.
        if (e == 0 || p + e > range.upper) return false;
        for (std::size_t t = 0; t < e; ++t) {
            if (wordKey(words[p + t]) != term.words[t]) return false;
            // Punctuation may follow a term's last word but not split the term: "Visual, Studio"
            // does not spell {visual, studio}.
            if (t + 1 < e && !endsInLetterOrNumber(words[p + t])) return false;
        }
        return true;
    };

    std::vector<Segment> result;
    std::size_t p = range.lower;
    while (p < range.upper) {
        const KnownTerm* match = nullptr;
        for (const KnownTerm* term : ordered) {
            if (fits(*term, p)) {
                match = term;
                break;
            }
        }
        if (match) {
            result.push_back(Segment{{p, p + match->words.size()}, *match});
            p += match->words.size();
        } else {
            result.push_back(Segment{{p, p + 1}, std::nullopt});
            ++p;
        }
    }
    return result;
}

std::optional<std::vector<std::size_t>> M::alignment(const std::vector<Segment>& segments,
                                                     const std::vector<std::string>& oldKeys) {
    const std::size_t count = segments.size();
    const std::size_t n = oldKeys.size();
    if (count > 64 || n > 64) return std::nullopt;
    // W[s][i]: the ways (capped at 2) for segments s... to cover old keys i... exactly.
    std::vector<int> table((count + 1) * (n + 1), 0);
    auto W = [&](std::size_t s, std::size_t i) -> int& { return table[s * (n + 1) + i]; };
    // Segments and old words used up together make one complete cover; the rest of this row stays
    // 0, so leftover old words rule a path out.
    W(count, n) = 1;
    for (std::size_t s = count; s-- > 0;) {
        for (std::size_t i = 0; i <= n; ++i) {
            int ways = 0;
            // Two is enough to tell ambiguous from clear. The lengths from coverings() keep i +
            // len within n, so the index stays in its row.
            for (std::size_t len : coverings(segments[s], i, oldKeys)) ways = std::min(2, ways + W(s + 1, i + len));
            W(s, i) = ways;
        }
    }
    if (W(0, 0) == 1) {
        std::vector<std::size_t> lengths;
        std::size_t i = 0;
        for (std::size_t s = 0; s < count; ++s) {
            for (std::size_t len : coverings(segments[s], i, oldKeys)) {
                // With a single cover, only one length at each step can still reach the end, so
                // the first with a nonzero count is the right one.
                if (W(s + 1, i + len) > 0) {
                    lengths.push_back(len);
                    i += len;
                    break;
                }
            }
        }
        return lengths;
    }
    // When no cover exists, a lone piece takes all the old words and equal counts pair off one to
    // one, even if no spoken form matches.
    if (W(0, 0) == 0) {
        if (count == 1) return std::vector<std::size_t>{n};
        if (count == n) return std::vector<std::size_t>(count, 1);
    }
    // A term spoken {x} or {x, x}, twice in a row against the keys x x x, fits as 1 + 2 and as 2 +
    // 1; the count is 2 and no answer is given.
    return std::nullopt;
}

std::string M::merge(std::string_view recognised, std::string_view rescored, const std::vector<KnownTerm>& terms) {
    const std::vector<std::string> old = wordsOf(recognised);
    const std::vector<std::string> new_ = wordsOf(rescored);
    std::vector<std::string> oldKeys;
    // Empty keys are kept here, unlike in wordKeys(), so that a run's old range selects the same
    // positions in oldKeys as in old.
    oldKeys.reserve(old.size());
    for (const std::string& word : old) oldKeys.push_back(wordKey(word));

    std::vector<std::string> output;
    for (const Run& run : runs(old, new_)) {
        if (const Same* same = std::get_if<Same>(&run)) {
            output.push_back(new_[same->new_]);
            continue;
        }
        const Changed& changed = std::get<Changed>(run);
        if (changed.old.empty() || changed.new_.empty()) {
            output.insert(output.end(), new_.begin() + static_cast<std::ptrdiff_t>(changed.new_.lower),
                          new_.begin() + static_cast<std::ptrdiff_t>(changed.new_.upper));
            continue;
        }
        const std::vector<Segment> pieces = segments(new_, changed.new_, terms);
        const std::vector<std::string> runKeys(oldKeys.begin() + static_cast<std::ptrdiff_t>(changed.old.lower),
                                               oldKeys.begin() + static_cast<std::ptrdiff_t>(changed.old.upper));
        const std::optional<std::vector<std::size_t>> lengths = alignment(pieces, runKeys);
        if (!lengths) {
            output.insert(output.end(), old.begin() + static_cast<std::ptrdiff_t>(changed.old.lower),
                          old.begin() + static_cast<std::ptrdiff_t>(changed.old.upper));
            continue;
        }
        // The lengths add up to the size of the old range, so the cursor ends exactly at its upper
        // bound.
        std::size_t cursor = changed.old.lower;
        for (std::size_t s = 0; s < pieces.size(); ++s) {
            const std::size_t len = (*lengths)[s];
            std::vector<std::string> replacement(new_.begin() + static_cast<std::ptrdiff_t>(pieces[s].range.lower),
                                                 new_.begin() + static_cast<std::ptrdiff_t>(pieces[s].range.upper));
            const std::string lead = leadOf(old[cursor]);
            const std::string trail = trailOf(old[cursor + len - 1]);
            // Outer punctuation of the replaced words is carried over where the new piece has none
            // on that side: "(cube control," replaced by "kubectl" becomes "(kubectl,".
            if (!lead.empty() && beginsWithLetterOrNumber(replacement.front())) replacement.front().insert(0, lead);
            if (!trail.empty() && endsInLetterOrNumber(replacement.back())) replacement.back() += trail;
            output.insert(output.end(), replacement.begin(), replacement.end());
            cursor += len;
        }
    }
    // Single spaces join the words, so line breaks and repeated spaces of the input are lost.
    std::string joined;
    for (const std::string& word : output) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

std::vector<WordTiming> M::retime(const std::vector<WordTiming>& words, std::string_view merged) {
    const std::vector<std::string> new_ = wordsOf(merged);
    if (new_.empty() || words.empty()) return {};
    std::vector<std::string> old;
    old.reserve(words.size());
    for (const WordTiming& timing : words) old.push_back(timing.word);

    std::vector<WordTiming> result;
    for (const Run& run : runs(old, new_)) {
        if (const Same* same = std::get_if<Same>(&run)) {
            result.push_back(words[same->old]);
            continue;
        }
        const Changed& changed = std::get<Changed>(run);
        // Removed words leave a gap; their time is not given to the neighbours.
        if (changed.new_.empty()) continue;
        if (changed.old.empty()) {
            // Added words replace nothing, so they get no duration and no confidence: they sit at
            // the end of the word before, or at 0 at the start.
            const double at = result.empty() ? 0 : result.back().end;
            for (std::size_t q = changed.new_.lower; q < changed.new_.upper; ++q) result.push_back({new_[q], at, at, 0});
            continue;
        }
        const double start = words[changed.old.lower].start;
        const double end = words[changed.old.upper - 1].end;
        float confidence = words[changed.old.lower].confidence;
        // The least certain of the replaced words sets the confidence of all the new ones.
        for (std::size_t o = changed.old.lower; o < changed.old.upper; ++o) {
            confidence = std::min(confidence, words[o].confidence);
        }
        // The stretch is shared evenly, whatever the word lengths: two words replacing 1.0 to 2.0
        // get 1.0 to 1.5 and 1.5 to 2.0.
        const double k = static_cast<double>(changed.new_.size());
        for (std::size_t q = 0; q < changed.new_.size(); ++q) {
            result.push_back({new_[changed.new_.lower + q], start + (end - start) * static_cast<double>(q) / k,
                              start + (end - start) * static_cast<double>(q + 1) / k, confidence});
        }
    }
    return result;
}

}  // namespace quillbox
