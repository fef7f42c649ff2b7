/*
 * Finds spoken list markers in a text, joins them into runs that count up from one, and rewrites
 * each run as numbered lines. ListRun does this in a fixed order: candidates from single words,
 * then groups of candidates, then spans that replace the markers, and each step reads what the one
 * before it stored. A text with fewer than two markers, or without a group that passes the checks,
 * comes back unchanged. Offsets count grapheme characters, not bytes, and the lookup tables over
 * them are built on first use and then shared by later steps.
 */
#include "QuillboxCore/TextPipeline/CountedLists.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/StageScans.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

// The words stop at ten, while digits are read by smallNumber and reach 12, so "11, ..." can be a
// marker and "eleven, ..." cannot.
const WordValues& CountedLists::cardinalValues() {
    static const WordValues values = {{"one", 1}, {"two", 2},   {"three", 3}, {"four", 4}, {"five", 5},
                                      {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10}};
    return values;
}

// Both spellings of a rank share one value and one family, so "first, ... secondly, ..." still
// counts as one run.
const WordValues& CountedLists::ordinalValues() {
    static const WordValues values = {
        {"first", 1},   {"second", 2},   {"third", 3},   {"fourth", 4},    {"fifth", 5},
        {"sixth", 6},   {"seventh", 7},  {"eighth", 8},  {"ninth", 9},     {"tenth", 10},
        {"firstly", 1}, {"secondly", 2}, {"thirdly", 3}, {"fourthly", 4},  {"fifthly", 5},
        {"sixthly", 6}, {"seventhly", 7}, {"eighthly", 8}, {"ninthly", 9}, {"tenthly", 10},
    };
    return values;
}

// Giving letters a number lets "(a) ... (b)" go through the same counting check as "one ... two":
// the next marker must be worth one more than the last.
const WordValues& CountedLists::letterValues() {
    static const WordValues values = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5},
                                      {"f", 6}, {"g", 7}, {"h", 8}, {"i", 9}, {"j", 10}};
    return values;
}

// Here the words only keep a closing marker from being read as a cardinal. candidateAt compares
// the three spellings itself, so a word added to this set alone does not become a closing marker.
const WordSet& CountedLists::closingWords() {
    static const WordSet words = {"lastly", "finally", "last"};
    return words;
}

// The noun becomes part of the family name, so "step one" and "point two" never join into one
// list.
const WordSet& CountedLists::markerNouns() {
    static const WordSet words = {"number", "step", "point", "option"};
    return words;
}

// Looked up only for an ordinal with no clause break before it: "came second" is refused, while
// "buy milk second call home" can pass.
const WordSet& CountedLists::ordinalBlockers() {
    static const WordSet words = {
        "the",   "a",      "an",    "in",     "on",    "at",   "of",       "my",     "his",    "her",  "our",
        "their", "your",   "its",   "this",   "that",  "these", "those",   "came",   "come",   "comes", "was",
        "is",    "are",    "were",  "be",     "been",  "to",   "for",      "with",   "finished", "finish", "got",
        "get",   "placed", "ranked", "every", "each",  "any",  "no",       "one",    "than",   "by",   "from",
        "as",    "into",   "onto",  "not",    "so",    "very", "went",     "go",     "goes",   "going",
    };
    return words;
}

// Not looked up once a "," or ":" has been taken in, so "second, is it open" still starts an item
// although "second is" does not.
const WordSet& CountedLists::itemBlockers() {
    static const WordSet words = {
        "is",   "was",   "are",     "were",  "am",    "be",    "been",   "has",        "had",      "have",
        "of",   "in",    "on",      "at",    "by",    "as",    "from",   "to",         "and",      "or",
        "but",  "than",  "who",     "which", "that",  "will",  "would",  "can",        "could",    "should",
        "time", "times", "quarter", "half",  "round", "place", "floor",  "gear",       "generation", "language",
        "person", "year", "day",    "night", "week",  "month", "hand",
    };
    return words;
}

// Digits from 1 to 12 count as well, through smallNumber in prepareAnnouncements.
const WordSet& CountedLists::countWords() {
    static const WordSet words = {"one",    "two",   "three",   "four",   "five", "six",  "seven",
                                  "eight",  "nine",  "ten",     "eleven", "twelve", "few", "several",
                                  "couple", "some",  "many",    "these",  "those", "following"};
    return words;
}

// The noun may stand right after the count ("three things") or one word further on ("three quick
// things"), but no further.
const WordSet& CountedLists::countNouns() {
    static const WordSet words = {
        "things",  "items",   "options",  "steps",   "points",   "reasons",      "tasks",    "ideas",  "questions",
        "priorities", "issues", "goals",  "problems", "topics",  "reminders",    "errands",  "actions", "changes",
        "features", "rules",  "ways",     "tips",    "thoughts", "parts",        "types",    "choices", "needs",
        "requirements", "projects", "calls", "emails", "people", "names",        "agenda",   "ones",
    };
    return words;
}

namespace {

using text::GraphemeString;
using namespace stagescan;
using Kind = CountedLists::Kind;
using Candidate = CountedLists::Candidate;

// A ";" or ":" is left out: it can stand before a marker in kindAt, but it ends neither an item
// nor an announcing sentence.
bool isSentencePunctuation(std::string_view c) { return isOneOf(c, {".", "!", "?", "\u2026"}); }

bool isAsciiDigitCharacter(std::string_view c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; }

// A word of ASCII digits that spells 1 to 12 ("07" too).
std::optional<std::int64_t> smallNumber(std::string_view word) {
    if (word.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        // The cap keeps a long run of digits from overflowing. "12" gives 1 and then 12, while
        // "1234" gives 1, 12, 100 and 100. Once at 100 the value stays there, so it cannot fall
        // back into the accepted range.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), 100);
    }
    // This also turns away "0" and "00".
    if (value < 1 || value > 12) return std::nullopt;
    return value;
}

bool onlyWhiteSpace(std::string_view text) { return text::trimWhiteSpace(text).empty(); }

// Works on one text and is meant for a single call of run. It keeps a reference to the characters,
// which must outlive it, and its tables hold offsets that are valid for that text only.
class ListRun {
public:
    // Members are initialised in the order they are declared, so words_ has to stay declared
    // before wordCount_, which reads its size.
    explicit ListRun(const GraphemeString& characters)
        : chars_(characters),
          n_(count(characters)),
          words_(scanWords(characters, lowercasedCharacters(characters))),
          wordCount_(static_cast<std::ptrdiff_t>(words_.size())) {}

    StageResult run() {
        // A list needs two markers, and each takes at least one word, so shorter texts skip all
        // the work.
        if (wordCount_ < 2) return unchanged();
        findCandidates();
        if (candidates_.size() < 2) return unchanged();
        findGroups();
        if (groups_.empty()) return unchanged();
        StageResult result = applySpans(render(), chars_, CountedLists::stageName, {});
        // The line feed that sets the text after a list on its own line is not an edit worth reporting.
        std::erase_if(result.edits, [](const EditOp& edit) {
            // An edit goes only when both sides are absent or blank. One that has a word or a
            // number on either side stays.
            return (!edit.fromText || onlyWhiteSpace(*edit.fromText)) && (!edit.toText || onlyWhiteSpace(*edit.toText));
        });
        return result;
    }

private:
    StageResult unchanged() const { return {chars_.str(), {}, {}}; }

    const ScanWord& word(std::ptrdiff_t i) const { return words_[static_cast<std::size_t>(i)]; }
    const Candidate& candidate(std::size_t i) const { return candidates_[i]; }

    // An empty gap is not enough: the two words must be separated, and by nothing other than
    // spaces or tabs.
    bool gapIsBlanks(std::ptrdiff_t from, std::ptrdiff_t to) const {
        return to > from && onlySpacesOrTabs(chars_, from, to);
    }

    // The order of the tests matters. The start of the text or a line break counts even with no
    // blank before the marker, while punctuation needs one: "milk, two" gives comma, "milk,two"
    // gives soft, and "milk. Two" gives clauseStart.
    Kind kindAt(std::ptrdiff_t s) const {
        const std::ptrdiff_t p = skipBlanksBackward(chars_, s);
        if (p == 0) return Kind::clauseStart;
        const std::string_view c = at(chars_, p - 1);
        if (text::isNewline(c)) return Kind::clauseStart;
        if (p == s) return Kind::soft;
        if (isOneOf(c, {".", "!", "?", ";", ":", "\u2026"})) return Kind::clauseStart;
        return c == "," ? Kind::comma : Kind::soft;
    }

    // Whether the line of offset s already starts with "- " or "1. ".
    bool lineHasMarker(std::ptrdiff_t s) {
        // Each entry is either its own offset or a copy of the entry before it, so a single pass
        // gives the line start of every character and later calls only look it up.
        if (lineStart_.empty()) {
            lineStart_.resize(static_cast<std::size_t>(n_));
            for (std::ptrdiff_t p = 0; p < n_; ++p) {
                lineStart_[static_cast<std::size_t>(p)] =
                    p == 0 || text::isNewline(at(chars_, p - 1)) ? p : lineStart_[static_cast<std::size_t>(p - 1)];
            }
        }
        const std::ptrdiff_t p = skipBlanksForward(chars_, lineStart_[static_cast<std::size_t>(s)]);
        // The test looks at the start of the line, not at the marker, so a line that is already a
        // list entry yields no candidates anywhere in it. This keeps a finished list from being
        // numbered again.
        if (p + 1 < n_ && at(chars_, p) == "-" && at(chars_, p + 1) == " ") return true;
        std::ptrdiff_t q = p;
        while (q < n_ && isAsciiDigitCharacter(at(chars_, q))) ++q;
        // The space after the full stop is required: "12. milk" is a list entry, but a line that
        // begins with "3.5" is not.
        return q > p && q + 1 < n_ && at(chars_, q) == "." && at(chars_, q + 1) == " ";
    }

    // Tries the marker shapes from the most specific to the least, then applies checks shared by
    // all of them. The order counts: "first of all" must come before the plain ordinal, or "of
    // all" would be left in the item. Offsets in the result are half-open, with end just after the
    // marker.
    std::optional<Candidate> candidateAt(std::ptrdiff_t a) {
        const ScanWord& w = word(a);
        const std::string& v = w.lower;
        Candidate c;
        c.firstWord = a;
        c.lastWord = a;
        c.start = w.start;
        c.end = w.end;
        bool closing = false;
        bool needsPunctuation = false;

        const WordValues& letters = CountedLists::letterValues();
        const WordValues& cardinals = CountedLists::cardinalValues();
        // The parentheses must touch the word. For "(a)" at the start of the text the word is 1 to
        // 2 and the marker 0 to 3. Only a letter from the table or digits are accepted, so "(one)"
        // is no marker.
        if (w.start > 0 && at(chars_, w.start - 1) == "(" && w.end < n_ && at(chars_, w.end) == ")") {
            c.start = w.start - 1;
            c.end = w.end + 1;
            if (const auto letter = letters.find(v); w.end - w.start == 1 && letter != letters.end()) {
                c.family = "paren/letter";
                c.value = letter->second;
            } else if (const auto number = smallNumber(v)) {
                c.family = "paren/digit";
                c.value = *number;
            } else {
                return std::nullopt;
            }
        } else if (v == "first" && a + 2 < wordCount_ && word(a + 1).lower == "of" && word(a + 2).lower == "all" &&
                   gapIsBlanks(w.end, word(a + 1).start) && gapIsBlanks(word(a + 1).end, word(a + 2).start)) {
            c.lastWord = a + 2;
            c.end = word(a + 2).end;
            c.family = "ordinal";
            c.value = 1;
        } else if (CountedLists::markerNouns().contains(v) && a + 1 < wordCount_ &&
                   gapIsBlanks(w.end, word(a + 1).start)) {
            const ScanWord& next = word(a + 1);
            c.lastWord = a + 1;
            c.end = next.end;
            if (const auto cardinal = cardinals.find(next.lower); cardinal != cardinals.end()) {
                c.family = v + "/number";
                c.value = cardinal->second;
            } else if (const auto number = smallNumber(next.lower)) {
                c.family = v + "/number";
                c.value = *number;
            } else if (const auto letter = letters.find(next.lower);
                       v == "option" && next.end - next.start == 1 && letter != letters.end()) {
                c.family = "option/letter";
                c.value = letter->second;
                // "a" and "i" are ordinary words too, so "option a" needs a "," or ":" after it.
                needsPunctuation = true;
            } else {
                return std::nullopt;
            }
        } else if (const auto ordinal = CountedLists::ordinalValues().find(v);
                   ordinal != CountedLists::ordinalValues().end()) {
            c.family = "ordinal";
            c.value = ordinal->second;
        } else if (const auto cardinal = cardinals.find(v);
                   !CountedLists::closingWords().contains(v) && (cardinal != cardinals.end() || smallNumber(v))) {
            c.family = "cardinal";
            c.value = cardinal != cardinals.end() ? cardinal->second : *smallNumber(v);
            // Bare numbers are common in running text, so they need punctuation after them or, as
            // tested below, a comma before them.
            needsPunctuation = true;
        } else if (v == "last" || v == "lastly" || v == "finally") {
            c.family = "ordinal";
            // Zero never equals the next expected number, which lets findGroups tell a closing
            // marker from a counted one.
            c.value = 0;
            closing = true;
            // "last" also describes a noun, as in "last week", so it alone of the three needs
            // punctuation.
            needsPunctuation = v == "last";
        } else {
            return std::nullopt;
        }

        // A "," or ":" right after the marker, before white space or the end.
        if (c.end >= n_) return std::nullopt;
        bool loose = false;
        // The white space test leaves a colon alone when a digit follows directly, as in a time of
        // day.
        if (isOneOf(at(chars_, c.end), {",", ":"}) && (c.end + 1 == n_ || text::isWhiteSpace(at(chars_, c.end + 1)))) {
            ++c.end;
            loose = true;
        }
        // Lets "two" through in "one, milk, two eggs": it has no punctuation after it, but a comma
        // and a blank stand before it. A letter option or "last" gets no such exception.
        if (!loose && needsPunctuation && !(c.family == "cardinal" && kindAt(c.start) == Kind::comma)) {
            return std::nullopt;
        }

        // The item must start after it.
        const std::ptrdiff_t p = skipBlanksForward(chars_, c.end);
        if (p == n_) return std::nullopt;
        // Without punctuation a blank is needed, so a marker directly followed by another
        // character, as in "first.", is refused.
        if (!loose && p == c.end) return std::nullopt;
        const std::string_view opening = at(chars_, p);
        // A line break, a dash or other punctuation here means that no item follows the marker.
        if (!text::isWordCharacter(opening) && !isOneOf(opening, {"\"", "\u201C", "'", "("})) return std::nullopt;
        if (!loose && c.lastWord + 1 < wordCount_ && word(c.lastWord + 1).start == p &&
            CountedLists::itemBlockers().contains(word(c.lastWord + 1).lower)) {
            return std::nullopt;
        }

        if (lineHasMarker(c.start)) return std::nullopt;
        c.kind = kindAt(c.start);
        // With no clause break before it a marker can only continue a list, so value 1 and closing
        // markers are refused. In "first buy milk second call home" the word before "second" is
        // "milk", which is no blocker, and the value is 2, so it is kept.
        if (c.kind == Kind::soft) {
            const bool ordinalInSentence = c.family == "ordinal" && a > 0 &&
                                           !CountedLists::ordinalBlockers().contains(word(a - 1).lower);
            const bool parenthesised = c.family.starts_with("paren");
            if (closing || c.value < 2 || !(parenthesised || ordinalInSentence)) return std::nullopt;
        }
        return c;
    }

    void findCandidates() {
        std::ptrdiff_t a = 0;
        while (a < wordCount_) {
            if (auto found = candidateAt(a)) {
                // Skips the words the marker used up, so the "two" of "step two" is not tried
                // again as a cardinal.
                a = found->lastWord + 1;
                candidates_.push_back(std::move(*found));
            } else {
                ++a;
            }
        }
    }

    // Whether a line break stands in [x, y) before its trailing white space.
    bool newlineBetween(std::ptrdiff_t x, std::ptrdiff_t y) const {
        // A break right before y is dropped first, because items may already stand on separate
        // lines. "milk\n" before the next marker gives false, while "milk\nbread " gives true.
        std::ptrdiff_t t = y;
        while (t > x && text::isWhiteSpace(at(chars_, t - 1))) --t;
        for (std::ptrdiff_t k = x; k < t; ++k) {
            if (text::isNewline(at(chars_, k))) return true;
        }
        return false;
    }

    // Where the last item of a list, starting at x, ends: at a line break,
    // after sentence punctuation followed by white space, or at the end.
    std::ptrdiff_t lastItemEnd(std::ptrdiff_t x) {
        if (itemEnd_.empty()) {
            itemEnd_.assign(static_cast<std::size_t>(n_) + 1, n_);
            std::vector<std::ptrdiff_t> runEnd(static_cast<std::size_t>(n_) + 1, n_);
            // Runs from right to left because each entry copies one further right. In "3.5 kg.
            // Then" the full stop at 6 ends a sentence, so its entry is 7. The one at 1 is
            // followed by a digit and takes the entry of offset 2, which is also 7.
            for (std::ptrdiff_t p = n_ - 1; p >= 0; --p) {
                const auto k = static_cast<std::size_t>(p);
                const std::string_view c = at(chars_, p);
                if (text::isNewline(c)) {
                    // The break itself stays outside the item, whereas closing punctuation belongs
                    // to it.
                    itemEnd_[k] = p;
                } else if (isSentencePunctuation(c)) {
                    // Treats "?!" or "..." as one mark, so the item ends after the whole run and
                    // not inside it.
                    runEnd[k] = p + 1 < n_ && isSentencePunctuation(at(chars_, p + 1)) ? runEnd[k + 1] : p + 1;
                    const std::ptrdiff_t r = runEnd[k];
                    if (r == n_ || text::isWhiteSpace(at(chars_, r))) {
                        itemEnd_[k] = r;
                    } else {
                        itemEnd_[k] = itemEnd_[static_cast<std::size_t>(r)];  // "3.5" goes on
                    }
                } else {
                    itemEnd_[k] = itemEnd_[k + 1];
                }
            }
        }
        return itemEnd_[static_cast<std::size_t>(x)];
    }

    // Whether the sentence that ends at q announces a list: "I have three
    // things to do", "the following".
    bool announces(std::ptrdiff_t q) {
        if (sentenceStart_.empty()) prepareAnnouncements();
        const std::ptrdiff_t from = sentenceStart_[static_cast<std::size_t>(q)];
        const auto lo = std::lower_bound(words_.begin(), words_.end(), from,
                                         [](const ScanWord& w, std::ptrdiff_t s) { return w.start < s; }) -
                        words_.begin();
        const auto hi = std::lower_bound(words_.begin(), words_.end(), q,
                                         [](const ScanWord& w, std::ptrdiff_t e) { return w.end <= e; }) -
                        words_.begin();
        const auto any = [](const std::vector<std::ptrdiff_t>& sums, std::ptrdiff_t a, std::ptrdiff_t b) {
            return b > a && sums[static_cast<std::size_t>(b)] - sums[static_cast<std::size_t>(a)] > 0;
        };
        return any(following_, lo, hi) || any(countThenNoun_, lo, hi - 1) || any(countSkipNoun_, lo, hi - 2);
    }

    void prepareAnnouncements() {
        // This table also serves as the sign that all four are built, and it is never empty
        // afterwards, having n_ + 1 entries.
        sentenceStart_.resize(static_cast<std::size_t>(n_) + 1);
        sentenceStart_[0] = 0;
        for (std::ptrdiff_t p = 1; p <= n_; ++p) {
            const std::string_view before = at(chars_, p - 1);
            sentenceStart_[static_cast<std::size_t>(p)] = isSentencePunctuation(before) || text::isNewline(before)
                                                              ? p
                                                              : sentenceStart_[static_cast<std::size_t>(p - 1)];
        }
        const auto counts = [&](std::ptrdiff_t k) {
            return CountedLists::countWords().contains(word(k).lower) || smallNumber(word(k).lower).has_value();
        };
        const auto noun = [&](std::ptrdiff_t k) {
            // The bound check lets the loop below ask for words past the last one.
            return k < wordCount_ && CountedLists::countNouns().contains(word(k).lower);
        };
        // Prefix sums over the words: "following"; a count with a counted
        // noun next; a count with a counted noun one word further on.
        following_.assign(words_.size() + 1, 0);
        countThenNoun_.assign(words_.size() + 1, 0);
        countSkipNoun_.assign(words_.size() + 1, 0);
        for (std::ptrdiff_t k = 0; k < wordCount_; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const bool isCount = counts(k);
            // Entry i + 1 covers words 0 to i, so the number of hits in words a to b - 1 is entry
            // b minus entry a.
            following_[i + 1] = following_[i] + (word(k).lower == "following" ? 1 : 0);
            countThenNoun_[i + 1] = countThenNoun_[i] + (isCount && noun(k + 1) ? 1 : 0);
            countSkipNoun_[i + 1] = countSkipNoun_[i] + (isCount && noun(k + 2) ? 1 : 0);
        }
    }

    // Punctuation and blanks alone do not make an item.
    bool hasText(std::ptrdiff_t from, std::ptrdiff_t to) const {
        for (std::ptrdiff_t k = from; k < to; ++k) {
            if (text::isWordCharacter(at(chars_, k))) return true;
        }
        return false;
    }

    // Decides whether a run is a list: two markers or more, text after each of them, and a
    // stricter test for a pair of bare numbers.
    bool keeps(const std::vector<std::size_t>& group) {
        if (group.size() < 2) return false;
        for (std::size_t k = 0; k < group.size(); ++k) {
            const std::ptrdiff_t from = candidate(group[k]).end;
            // An item reaches to the next marker of its own group, so markers of other families
            // inside it count as its text. The last item has no next marker and stops at its
            // sentence or line end.
            const std::ptrdiff_t to = k + 1 < group.size() ? candidate(group[k + 1]).start : lastItemEnd(from);
            if (!hasText(from, to)) return false;
        }
        if (candidate(group.front()).family != "cardinal" || group.size() > 2) return true;
        // Two bare numbers make a list only after a sentence that announces one.
        for (const std::size_t member : group) {
            const Candidate& c = candidate(member);
            // A member that took in a "," or ":" is skipped, so "one, milk, two, eggs" passes
            // without an announcement.
            if (c.end != word(c.lastWord).end) continue;
            const std::ptrdiff_t q = previousNonBlank(chars_, c.start);
            if (q < 0 || !isOneOf(at(chars_, q), {",", "."})) return false;
            return announces(q);
        }
        return true;
    }

    // Starts a run at each marker worth 1 and extends it through later candidates. The groups come
    // out in text order and do not overlap, which render relies on.
    void findGroups() {
        std::size_t a = 0;
        while (a < candidates_.size()) {
            const Candidate& first = candidate(a);
            if (first.value != 1 || first.kind == Kind::soft) {
                ++a;
                continue;
            }
            std::vector<std::size_t> group{a};
            for (std::size_t b = a + 1; b < candidates_.size(); ++b) {
                const Candidate& next = candidate(b);
                // Other families are passed over, not treated as an end, so "(a)" and "(b)" inside
                // the items of a "first ... second" list do not break it.
                if (next.family != first.family) continue;
                const Candidate& last = candidate(group.back());
                if (next.start < last.end || newlineBetween(last.end, next.start)) break;
                const auto size = static_cast<std::int64_t>(group.size());
                // With two members the next must be worth 3. A repeated or skipped number ends the
                // run.
                if (next.value == size + 1) {
                    group.push_back(b);
                } else {
                    // A closing marker needs two counted items before it, so "first, ... finally,
                    // ..." alone forms no list.
                    if (next.value == 0 && size >= 2) group.push_back(b);
                    break;
                }
            }
            if (keeps(group)) {
                // Candidates inside an accepted group are used up. After a rejected one the search
                // moves on by a single candidate, so a later marker worth 1 gets its own chance.
                a = group.back() + 1;
                groups_.push_back(std::move(group));
            } else {
                ++a;
            }
        }
    }

    std::vector<TextSpan> render() {
        // A list that begins right where another ends brings its own line break, so these offsets
        // prevent a second one.
        std::unordered_set<std::ptrdiff_t> groupStarts;
        for (const auto& group : groups_) groupStarts.insert(candidate(group.front()).start);
        std::vector<TextSpan> spans;
        std::ptrdiff_t cursor = 0;
        for (const auto& group : groups_) {
            for (std::size_t p = 0; p < group.size(); ++p) {
                const Candidate& c = candidate(group[p]);
                std::string prefix = "\n";
                std::ptrdiff_t r = c.start;
                const std::ptrdiff_t q = previousNonBlank(chars_, c.start);
                if (q < 0) {
                    if (p == 0) prefix.clear();
                } else {
                    const std::string_view x = at(chars_, q);
                    // The marker already opens a line, so another line feed would leave an empty
                    // one.
                    if (text::isNewline(x)) {
                        prefix.clear();
                    } else if (p > 0) {
                        if (x == "," || x == ";") r = q;  // "..., second, ..." loses the comma
                    } else if (x == "," && c.kind == Kind::comma) {
                        r = q;
                        // The comma goes in either case. It turns into a colon only when the words
                        // before it announce the list.
                        if (announces(q)) prefix = ":\n";
                    } else if (x == "." && (q == 0 || at(chars_, q - 1) != ".") && announces(q)) {
                        r = q;
                        prefix = ":\n";
                    }
                }
                // Takes in the blanks before the marker, but never reaches back past the end of
                // the previous span, so spans do not overlap.
                const std::ptrdiff_t cutStart = std::max(skipBlanksBackward(chars_, r, cursor), cursor);
                // The number comes from the position in the group, not from the spoken value. A
                // closing marker is worth 0, yet after two items it becomes "3. ".
                std::string replacement = prefix + std::to_string(p + 1) + ". ";
                std::ptrdiff_t end = c.end;
                std::ptrdiff_t cutEnd = skipBlanksForward(chars_, c.end);
                const std::ptrdiff_t next = c.lastWord + 1;
                // Only a word separated from the marker by nothing but blanks is capitalised. An
                // item that opens with a quotation mark keeps its case.
                if (next < wordCount_ && word(next).start >= c.end && onlySpacesOrTabs(chars_, c.end, word(next).start)) {
                    if (auto capital = capitalizedWord(chars_, word(next).start, word(next).end)) {
                        replacement += *capital;
                        end = cutEnd = word(next).end;
                    }
                }
                // The first range runs from the marker, or the punctuation dropped before it, to
                // the end of the marker or of the capitalised word. The second also covers the
                // blanks around it.
                spans.emplace_back(OffsetRange{r, end}, OffsetRange{cutStart, cutEnd}, std::move(replacement));
                cursor = cutEnd;
            }
            // The text after the list starts on a line of its own.
            const std::ptrdiff_t x = lastItemEnd(candidate(group.back()).end);
            const std::ptrdiff_t y = skipBlanksForward(chars_, x);
            // Needs blanks to replace and text after them. A list that ends the text or already
            // stops at a line break gets no extra line feed.
            if (x >= cursor && y > x && y < n_ && !text::isNewline(at(chars_, y)) && !groupStarts.contains(y)) {
                spans.emplace_back(OffsetRange{x, y}, std::nullopt, "\n");
                cursor = y;
            }
        }
        return spans;
    }

    const GraphemeString& chars_;
    const std::ptrdiff_t n_;
    const std::vector<ScanWord> words_;
    const std::ptrdiff_t wordCount_;
    std::vector<Candidate> candidates_;
    // Each group holds indices into candidates_, which must not change once grouping has begun.
    std::vector<std::vector<std::size_t>> groups_;
    // Built on first use.
    std::vector<std::ptrdiff_t> lineStart_;
    // Has one entry more than there are characters, so an offset at the very end can be looked up
    // too.
    std::vector<std::ptrdiff_t> itemEnd_;
    std::vector<std::ptrdiff_t> sentenceStart_;
    std::vector<std::ptrdiff_t> following_;
    std::vector<std::ptrdiff_t> countThenNoun_;
    std::vector<std::ptrdiff_t> countSkipNoun_;
};

}  // namespace

StageResult CountedLists::apply(std::string_view text) const {
    // Must be a named local: ListRun keeps a reference to it and reads it until run returns.
    const GraphemeString characters = stageCharacters(text);
    ListRun run(characters);
    return run.run();
}

}  // namespace quillbox
