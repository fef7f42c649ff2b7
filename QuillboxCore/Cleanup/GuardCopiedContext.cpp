// Copied-context detection: text from around the insertion point that the
// model pasted into its answer.

#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// Caps the input words for the alignment in bestWindow(), whose work grows with the product of
// both word counts.
constexpr std::size_t alignmentWordLimit = 400;

std::vector<std::string> slice(const std::vector<std::string>& words, std::size_t start, std::size_t end) {
    return std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(start),
                                    words.begin() + static_cast<std::ptrdiff_t>(end));
}

bool intersects(const std::unordered_set<std::string>& a, const std::unordered_set<std::string>& b) {
    const auto& small = a.size() <= b.size() ? a : b;
    const auto& large = a.size() <= b.size() ? b : a;
    for (const std::string& member : small) {
        if (large.contains(member)) return true;
    }
    return false;
}

// The lines of a text: split at every line-break character, empty ones dropped.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    const text::GraphemeString characters(text);
    std::size_t start = 0;
    // Runs one step past the last character so that a final line without a line break is closed
    // too.
    for (std::size_t i = 0; i <= characters.size(); ++i) {
        if (i == characters.size() || text::isNewline(characters[i])) {
            if (i > start) out.emplace_back(characters.utf8(start, i));
            start = i + 1;
        }
    }
    return out;
}

// How often the padded phrase occurs; two copies that share their
// separating space both count.
std::size_t occurrences(const text::GraphemeString& haystack, std::string_view needle) {
    const std::size_t length = text::characterCount(needle);
    std::size_t count = 0;
    std::size_t from = 0;
    while (from <= haystack.size()) {
        const std::optional<std::size_t> hit = text::findCharacters(haystack, needle, from);
        if (!hit) break;
        ++count;
        // Steps back one character so the closing space of this hit can open the next: in " a b a
        // b " the needle " a b " is found at 0, the search resumes at 4 and finds the second copy
        // there.
        from = *hit + length - 1;
        // A needle of zero or one character would not move the search forward, so it advances by
        // one to keep the loop finite.
        if (length == 0 || from <= *hit) from = *hit + 1;
    }
    return count;
}

}  // namespace

bool SmartCleanupGuard::looksLikeNameWord(std::string_view word) {
    if (word.empty()) return false;
    if (nameParticles().contains(text::lowercased(word))) return true;
    if (guardtext::hasUppercaseLetter(word)) return true;
    return guardtext::everyCharacter(word, [](std::string_view c) { return text::isNumeric(c); });
}

// Gives the whole line as the first phrase and then, if the line mixes names with other words,
// each capitalised run inside it as a name run of its own.
std::vector<ContextPhrase> SmartCleanupGuard::contextPhrases(std::string_view line) {
    // The line has no line breaks, so trimming white space trims spaces and tabs.
    const std::string_view t = text::trimWhiteSpace(line);
    // These tokens keep their case for the name tests, while the normalized words in m are what
    // later gets compared with the output.
    std::vector<std::string> w;
    for (const std::string_view word : guardtext::whitespaceWords(t)) {
        std::string token = trimmedToken(word);
        if (!token.empty()) w.push_back(std::move(token));
    }
    std::vector<std::string> m = TextMetrics::normalizedWords(t);

    // Cuts the first word at its apostrophe, so a contraction such as "i'm" is looked up as "i".
    const std::string f = m.empty() ? std::string() : m.front().substr(0, m.front().find('\''));
    // "IT" as the first word is a name, "it" or "I" a pronoun.
    const bool startsWithPronoun =
        pronouns().contains(f) && !w.empty() && (w.front() == "I" || guardtext::hasLowercaseLetter(w.front()));
    bool allNames = true;
    bool anyUppercase = false;
    for (const std::string& word : w) {
        allNames = allNames && looksLikeNameWord(word);
        anyUppercase = anyUppercase || guardtext::hasUppercaseLetter(word);
    }

    std::vector<ContextPhrase> phrases;
    // An uppercase letter is required because numbers and particles also pass looksLikeNameWord();
    // a line such as "12 30" is therefore no name run.
    phrases.push_back({text::characterCount(t), std::move(m), !w.empty() && allNames && !startsWithPronoun && anyUppercase});
    if (w.empty() || allNames) return phrases;

    // The views point into the strings of w, so w must not change while runs are being collected.
    std::vector<std::string_view> run;
    // Trims words without an uppercase letter from both ends of the run and keeps it only if two
    // capitalised words remain: "12 North Harbour 7" becomes "North Harbour", while a lone
    // "Monday" gives no phrase.
    const auto closeRun = [&] {
        std::size_t start = 0;
        std::size_t end = run.size();
        while (start < end && !guardtext::hasUppercaseLetter(run[start])) ++start;
        while (end > start && !guardtext::hasUppercaseLetter(run[end - 1])) --end;
        std::size_t capitalised = 0;
        for (std::size_t i = start; i < end; ++i) capitalised += guardtext::hasUppercaseLetter(run[i]) ? 1 : 0;
        if (capitalised >= 2) {
            const std::string text =
                guardtext::joined(std::vector<std::string_view>(run.begin() + static_cast<std::ptrdiff_t>(start),
                                                                run.begin() + static_cast<std::ptrdiff_t>(end)));
            phrases.push_back({text::characterCount(text), TextMetrics::normalizedWords(text), true});
        }
        run.clear();
    };
    for (const std::string& word : w) {
        if (looksLikeNameWord(word)) {
            run.push_back(word);
        } else {
            closeRun();
        }
    }
    // A run that reaches the end of the line has no later word to close it.
    closeRun();
    return phrases;
}

// Finds the stretch of the haystack closest to the needle by word edit distance, keeping only two
// rows of the table. Each cell holds the lowest cost of a window ending there and where that
// window starts. For "send the report" in "please send a report now" the result is words 1 up to
// 4, at cost 1.
std::optional<WordWindow> SmartCleanupGuard::bestWindow(const std::vector<std::string>& haystack,
                                                        const std::vector<std::string>& needle) {
    if (needle.empty() || haystack.empty()) return std::nullopt;
    struct Cell {
        std::size_t cost = 0;
        std::size_t start = 0;
    };
    const std::size_t n = haystack.size();
    std::vector<Cell> previous(n + 1);
    std::vector<Cell> current(n + 1);
    // No needle word is used yet, so a window may start at any position for free.
    for (std::size_t k = 0; k <= n; ++k) previous[k] = {0, k};
    const auto cheaper = [](const Cell& a, const Cell& b) {
        // The cheaper cell; on equal cost the smaller start.
        if (a.cost != b.cost) return a.cost < b.cost ? a : b;
        return Cell{a.cost, std::min(a.start, b.start)};
    };
    for (std::size_t j = 1; j <= needle.size(); ++j) {
        current[0] = {j, 0};
        for (std::size_t k = 0; k < n; ++k) {
            // The three moves pair two words (free if equal, else 1), drop a needle word, or
            // accept an extra haystack word; each carries its window's start along.
            const Cell diagonal{previous[k].cost + (needle[j - 1] == haystack[k] ? 0 : 1), previous[k].start};
            const Cell up{previous[k + 1].cost + 1, previous[k + 1].start};
            const Cell left{current[k].cost + 1, current[k].start};
            current[k + 1] = cheaper(diagonal, cheaper(up, left));
        }
        std::swap(previous, current);
    }
    // At most half the needle words, rounded down, may differ: 2 of 5, and none for a single word.
    const std::size_t allowed = needle.size() / 2;
    std::optional<WordWindow> best;
    std::size_t bestCost = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        const Cell& cell = previous[k];
        if (cell.cost > allowed || cell.start >= k) continue;
        // On equal cost the longer window wins; at equal length too, the earlier one stays.
        if (!best || cell.cost < bestCost || (cell.cost == bestCost && k - cell.start > best->end - best->start)) {
            best = WordWindow{cell.start, k};
            bestCost = cell.cost;
        }
    }
    return best;
}

std::unordered_set<std::string> SmartCleanupGuard::fourGrams(const std::vector<std::string>& words) {
    std::unordered_set<std::string> grams;
    // Adding 4 to the index instead of subtracting it from the size avoids wraparound; fewer than
    // four words give an empty set.
    for (std::size_t i = 0; i + 4 <= words.size(); ++i) {
        grams.insert(words[i] + ' ' + words[i + 1] + ' ' + words[i + 2] + ' ' + words[i + 3]);
    }
    return grams;
}

bool SmartCleanupGuard::copiedSurroundingText(std::string_view rawInput, std::string_view rawOutput,
                                              const std::vector<std::string>& rawContexts) {
    if (rawContexts.empty()) return false;
    // Composed and decomposed spellings must become the same bytes, because the words and grams
    // below are compared as plain strings.
    const std::string input = text::nfc(rawInput);
    const std::string output = text::nfc(rawOutput);
    const std::vector<std::string> wi = TextMetrics::normalizedWords(input);
    const std::vector<std::string> wo = TextMetrics::normalizedWords(output);
    const std::string pi = guardtext::padded(wi);
    const text::GraphemeString piCharacters(pi);
    const text::GraphemeString po(guardtext::padded(wo));
    const std::size_t wordLimit = 3 * text::wordCount(input) + 48;

    // The core: the part of the output that is the dictated input; the rest is extra.
    std::optional<std::vector<std::string>> core;
    std::vector<std::vector<std::string>> extras;
    if (!wi.empty()) {
        // A word-for-word copy of the input is tried first. Only its first occurrence becomes the
        // core, so a second copy lands in the trailing extra.
        if (const std::optional<std::size_t> hit = text::findCharacters(po, pi)) {
            core = wi;
            extras.push_back(TextMetrics::normalizedWords(po.utf8(0, *hit)));
            extras.push_back(TextMetrics::normalizedWords(po.utf8(*hit + piCharacters.size(), po.size())));
        }
    }
    // A reworded input needs the alignment, which is skipped for long texts to bound its cost; for
    // 10 input words the output limit is 78.
    if (!core && wi.size() <= alignmentWordLimit && wo.size() <= wordLimit) {
        if (const std::optional<WordWindow> window = bestWindow(wo, wi)) {
            core = slice(wo, window->start, window->end);
            extras.push_back(slice(wo, 0, window->start));
            extras.push_back(slice(wo, window->end, wo.size()));
        }
    }
    if (!core) extras.push_back(wo);
    const std::string pc = guardtext::padded(core ? *core : std::vector<std::string>());

    std::vector<ContextPhrase> phrases;
    for (const std::string& context : rawContexts) {
        for (const std::string& line : lines(text::nfc(context))) {
            for (ContextPhrase& phrase : contextPhrases(line)) phrases.push_back(std::move(phrase));
        }
    }

    // A phrase the speaker did not say may appear only as the core itself.
    for (const ContextPhrase& phrase : phrases) {
        // Very short phrases could turn up by chance, and a line of punctuation alone has no words
        // to look for.
        if (phrase.characters < 8 || phrase.words.empty()) continue;
        const std::string pp = guardtext::padded(phrase.words);
        if (text::containsCharacters(piCharacters, pp)) continue;
        // A corrected dictation may equal a nearby line, so one occurrence passes when the core is
        // exactly that line; a second counts as copied. Name runs get no such allowance.
        const std::size_t allowed = !phrase.isNameRun && pp == pc ? 1 : 0;
        if (occurrences(po, pp) > allowed) return true;
    }
    if (!core) return false;

    std::unordered_set<std::string> copied;
    for (const ContextPhrase& phrase : phrases) {
        for (const std::string& gram : fourGrams(phrase.words)) copied.insert(gram);
    }
    // Word sequences the speaker dictated prove no copying, so they must be removed before either
    // gram test below.
    for (const std::string& gram : fourGrams(wi)) copied.erase(gram);
    // Each extra is tested separately, so no gram spans the gap where the core was cut out.
    for (const std::vector<std::string>& extra : extras) {
        if (intersects(fourGrams(extra), copied)) return true;
    }

    // An output well past the input whose core holds surrounding text and
    // whose extra part is a second copy of the input.
    if (wo.size() < wi.size() + 4 || wi.size() > alignmentWordLimit) return false;
    if (wo.size() > wordLimit) return false;
    // A word-for-word core has had its grams erased from the set above, so only an aligned core
    // can get past this test.
    if (!intersects(fourGrams(*core), copied)) return false;
    for (const std::vector<std::string>& extra : extras) {
        if (bestWindow(extra, wi)) return true;
    }
    return false;
}

}  // namespace quillbox
