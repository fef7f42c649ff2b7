/*
 * Finds spoken numbers and proposes a span for each written form: resolutions, dimensions, clock
 * times, and plain numbers with an optional decimal part, percent or dollar sign. NumberScan walks
 * the words once and tries the special forms before the plain number at each position; a form that
 * matches adds one span and returns the word index to go on from. The value of a spelled number
 * comes from run() and valueOf(), which reject word sequences that do not form one number. The
 * spans come out in text order without overlap.
 */
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

using Index = std::ptrdiff_t;

std::string digits(std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign. to_chars() writes no terminator,
    // so the string is built from the two pointers.
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

// Pads minutes and cents, so 5 becomes "05"; meant for values from 0 to 99.
std::string twoDigits(std::int64_t value) { return value < 10 ? "0" + digits(value) : digits(value); }

std::optional<std::int64_t> lookUp(const WordValues& table, std::string_view word) {
    const auto found = table.find(word);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// A word of ASCII digits read as an integer (scanned words never carry a
// sign); nothing for anything else or a value past 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view word) {
    if (word.empty()) return std::nullopt;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> teenOrTenValue(std::string_view word) {
    if (const auto teen = lookUp(spokenTeens(), word)) return teen;
    return lookUp(spokenTens(), word);
}

// Admits "and" wherever it stands; valueOf() decides later whether its place is right.
bool isNumberRunWord(std::string_view word) { return word == "and" || isSpokenNumberWord(word); }

bool isUnitTeenOrTen(std::string_view word) {
    return spokenUnits().contains(word) || spokenTeens().contains(word) || spokenTens().contains(word);
}

// An invalid run keeps its extent, which spans() needs to step over it.
struct Run {
    Index first = 0;
    Index end = 0;  // one past the last word; end == first for an empty run
    std::optional<std::int64_t> value;  // absent for an invalid run

    Index last() const { return end - 1; }
    Index count() const { return end - first; }
};

class NumberScan {
public:
    explicit NumberScan(std::string_view in)
        : chars_(stageCharacters(in)), lowered_(lowercasedCharacters(chars_)), words_(scanWords(chars_, lowered_)) {}

    // The order of the attempts matters: in "ten am" number() would take "ten" and leave "am"
    // behind, so clock() has to come before it.
    std::vector<TextSpan> spans() const {
        std::vector<TextSpan> out;
        const Index count = wordCount();
        Index i = 0;
        while (i < count) {
            std::optional<Index> next = resolution(i, out);
            if (!next) next = dimension(i, out);
            if (!next) next = clock(i, out);
            if (!next) next = number(i, out);
            if (next) {
                i = *next;
            } else if (lower(i) != "and" && isSpokenNumberWord(lower(i))) {
                // A run that gave no span is passed over as a whole. "one ten" is not one number,
                // and going on at its second word would turn it into "one 10".
                i = std::max(i + 1, run(i).end);
            } else {
                ++i;
            }
        }
        return out;
    }

private:
    Index wordCount() const { return static_cast<Index>(words_.size()); }
    const ScanWord& word(Index i) const { return words_[static_cast<std::size_t>(i)]; }
    std::string_view lower(Index i) const { return word(i).lower; }
    std::string_view loweredAt(Index p) const { return lowered_[static_cast<std::size_t>(p)]; }
    Index charCount() const { return characterCount(chars_); }

    // Words a and a + 1 are joined by a non-empty run of spaces and tabs.
    bool blanks(Index a) const {
        return a + 1 < wordCount() && word(a).end < word(a + 1).start &&
               onlySpacesOrTabs(chars_, word(a).end, word(a + 1).start);
    }
    // Words a and a + 1 are joined by exactly one "-".
    bool hyphen(Index a) const {
        return a + 1 < wordCount() && word(a + 1).start - word(a).end == 1 &&
               chars_[static_cast<std::size_t>(word(a).end)] == "-";
    }
    bool joined(Index a) const { return blanks(a) || hyphen(a); }

    Run run(Index from) const {
        // Grows over number words joined by blanks or one hyphen, then drops "and" from the end,
        // so "twenty and" counts as "twenty".
        Run r{from, from, std::nullopt};
        while (r.end < wordCount() && isNumberRunWord(lower(r.end)) && (r.end == from || joined(r.end - 1))) ++r.end;
        while (r.end > r.first && lower(r.end - 1) == "and") --r.end;
        if (r.count() > 0) r.value = valueOf(r);
        return r;
    }

    // Adds up the run group by group. In "two thousand three hundred and five" the scale moves 2
    // times 1000 into total and clears group, which then grows to 300 and 305, giving 2305.
    std::optional<std::int64_t> valueOf(const Run& r) const {
        if (r.count() == 1 && lower(r.first) == "zero") return 0;
        std::int64_t group = 0;
        std::int64_t total = 0;
        std::optional<std::int64_t> previousScale;
        for (Index k = r.first; k < r.end; ++k) {
            const std::string_view w = lower(k);
            if (const auto unit = lookUp(spokenUnits(), w)) {
                const std::int64_t rest = group % 100;
                // A unit may open a group, follow a hundred or follow a bare ten from twenty up: a
                // group of 20 takes "one", while 10 or 21 does not.
                if (!(rest == 0 || (rest >= 20 && group % 10 == 0))) return std::nullopt;
                group += *unit;
            } else if (const auto teenOrTen = teenOrTenValue(w)) {
                // Rejects "nineteen ninety", so a year spoken in pairs stays in words.
                if (group % 100 != 0) return std::nullopt;
                group += *teenOrTen;
            } else if (w == "hundred") {
                // The count must be spoken: a bare "hundred" finds group at 0 and makes the run
                // invalid, as does "twenty hundred".
                if (group < 1 || group > 9) return std::nullopt;
                group *= 100;
            } else if (const auto scale = lookUp(spokenScales(), w)) {
                // Scales must fall from left to right, so "two thousand three million" is refused,
                // as is a scale with no number before it.
                if (group < 1 || group > 999 || (previousScale && *scale >= *previousScale)) return std::nullopt;
                total += group * *scale;
                group = 0;
                previousScale = scale;
            } else if (w == "and") {
                if (k == r.first || k + 1 >= r.end) return std::nullopt;
                const std::string_view before = lower(k - 1);
                // Lets "two hundred and fifty" become 250 but makes "five and six" invalid, so
                // both of those numbers stay in words.
                if (!(before == "hundred" || spokenScales().contains(before)) || !isUnitTeenOrTen(lower(k + 1))) {
                    return std::nullopt;
                }
            } else {
                return std::nullopt;
            }
        }
        return total + group;
    }

    // The number at word i: a number run's value and the index after it, or
    // the digits of word i and the index i + 1.
    std::optional<std::pair<std::int64_t, Index>> numberAt(Index i) const {
        const Run r = run(i);
        if (r.count() > 0) {
            if (!r.value) return std::nullopt;
            return std::make_pair(*r.value, r.end);
        }
        if (const auto value = decimalInteger(lower(i))) return std::make_pair(*value, i + 1);
        return std::nullopt;
    }

    std::optional<Index> resolution(Index i, std::vector<TextSpan>& out) const {
        const auto number = numberAt(i);
        if (!number) return std::nullopt;
        const auto [value, k] = *number;
        // The second blanks() test also proves that a word follows "k", which keeps the read of k
        // + 1 below in range.
        if (k >= wordCount() || lower(k) != "k" || !blanks(k - 1) || !blanks(k)) return std::nullopt;
        if (value < 1 || value > 32) return std::nullopt;
        const std::string_view display = lower(k + 1);
        const bool isDisplay = SpokenNumberFormatter::displayWords().contains(display) ||
                               (display.ends_with('s') &&
                                SpokenNumberFormatter::displayWords().contains(display.substr(0, display.size() - 1)));
        if (!isDisplay) return std::nullopt;
        // The range stops at "k" and the display word is left as it was: "eight k monitors"
        // becomes "8K monitors".
        out.emplace_back(OffsetRange{word(i).start, word(k).end}, std::nullopt, digits(value) + "K");
        return k + 1;
    }

    // Takes one unit word or digits from 2 to 4 before a lone "d": "three d printer" becomes "3-D
    // printer", while "three d batteries" stays as it is.
    std::optional<Index> dimension(Index i, std::vector<TextSpan>& out) const {
        if (i + 1 >= wordCount() || lower(i + 1) != "d" || !blanks(i)) return std::nullopt;
        std::optional<std::int64_t> value = lookUp(spokenUnits(), lower(i));
        if (!value) value = decimalInteger(lower(i));
        if (!value || *value < 2 || *value > 4) return std::nullopt;
        if (i + 2 < wordCount() && blanks(i + 1) &&
            SpokenNumberFormatter::dimensionExclusions().contains(lower(i + 2))) {
            return std::nullopt;
        }
        out.emplace_back(OffsetRange{word(i).start, word(i + 1).end}, std::nullopt, digits(*value) + "-D");
        return i + 2;
    }

    struct Meridiem {
        Index end = 0;
        bool pm = false;
    };

    // AM or PM written after the character offset p (the end of a word).
    std::optional<Meridiem> meridiemAt(Index p) const {
        const Index n = charCount();
        if (p >= n || !text::isSpaceOrTab(chars_[static_cast<std::size_t>(p)])) return std::nullopt;
        while (p < n && text::isSpaceOrTab(chars_[static_cast<std::size_t>(p)])) ++p;
        if (p >= n || (loweredAt(p) != "a" && loweredAt(p) != "p")) return std::nullopt;
        Meridiem meridiem{0, loweredAt(p) == "p"};
        ++p;
        bool dotted = false;
        if (p < n && loweredAt(p) == ".") {
            dotted = true;
            ++p;
        }
        while (p < n && text::isSpaceOrTab(chars_[static_cast<std::size_t>(p)])) ++p;
        if (p >= n || loweredAt(p) != "m") return std::nullopt;
        ++p;
        if (dotted && p < n && loweredAt(p) == ".") {
            // The final "." belongs to the meridiem only when the sentence goes on in lower case.
            Index q = p + 1;
            while (q < n && text::isSpaceOrTab(chars_[static_cast<std::size_t>(q)])) ++q;
            // "five p.m. tomorrow" gives "5 PM tomorrow", while "five p.m. Then" gives "5 PM.
            // Then".
            if (q > p + 1 && q < n && text::isLowercase(chars_[static_cast<std::size_t>(q)])) ++p;
        }
        // Refuses a longer word that only starts like the suffix, such as "amps" in "five amps".
        if (p < n && text::isWordCharacter(chars_[static_cast<std::size_t>(p)])) return std::nullopt;
        meridiem.end = p;
        return meridiem;
    }

    // Tries the hour with "o'clock", then with AM or PM straight after it, then with minutes.
    // Minutes count only with AM or PM behind them, so "ten thirty" alone is not read as a time.
    std::optional<Index> clock(Index i, std::vector<TextSpan>& out) const {
        std::optional<std::int64_t> hour = lookUp(spokenUnits(), lower(i));
        if (!hour && (lower(i) == "ten" || lower(i) == "eleven" || lower(i) == "twelve")) {
            hour = lookUp(spokenTeens(), lower(i));
        }
        if (!hour) return std::nullopt;
        // A number word joined on the left means that this word continues another number and is
        // not an hour; "and" does not count.
        if (i > 0 && lower(i - 1) != "and" && isSpokenNumberWord(lower(i - 1)) && joined(i - 1)) return std::nullopt;

        const auto suffix = [](const Meridiem& m) { return m.pm ? std::string("PM") : std::string("AM"); };
        Index spanEnd = 0;
        std::string replacement;
        const bool hasNext = i + 1 < wordCount();
        const std::string_view next = hasNext ? lower(i + 1) : std::string_view();
        if (hasNext && (next == "o'clock" || next == "o\u2019clock") && blanks(i)) {
            replacement = digits(*hour) + ":00";
            spanEnd = word(i + 1).end;
            if (const auto meridiem = meridiemAt(spanEnd)) {
                replacement += " " + suffix(*meridiem);
                spanEnd = meridiem->end;
            }
        } else if (const auto meridiem = meridiemAt(word(i).end)) {
            replacement = digits(*hour) + " " + suffix(*meridiem);
            spanEnd = meridiem->end;
        } else if (hasNext && blanks(i)) {
            std::optional<std::int64_t> minutes;
            Index lastMinuteWord = i + 1;
            if ((next == "oh" || next == "o") && blanks(i + 1)) {
                // The blanks(i + 1) test above proves that word i + 2 exists. "ten oh five am"
                // yields 5 here and is written as "10:05 AM".
                if (const auto unit = lookUp(spokenUnits(), lower(i + 2))) {
                    minutes = unit;
                    lastMinuteWord = i + 2;
                }
            } else if (next != "and") {
                const Run r = run(i + 1);
                // Minutes below ten need "oh" before them, so "ten five am" is refused. "ten
                // twenty five am" uses the whole run and gives "10:25 AM".
                if (r.count() > 0 && r.value && *r.value >= 10 && *r.value <= 59) {
                    minutes = r.value;
                    lastMinuteWord = r.last();
                }
            }
            if (!minutes) return std::nullopt;
            const auto meridiem = meridiemAt(word(lastMinuteWord).end);
            if (!meridiem) return std::nullopt;
            replacement = digits(*hour) + ":" + twoDigits(*minutes) + " " + suffix(*meridiem);
            spanEnd = meridiem->end;
        } else {
            return std::nullopt;
        }
        out.emplace_back(OffsetRange{word(i).start, spanEnd}, std::nullopt, std::move(replacement));
        // The suffix may cover one word or two, as in "am" and "a m", so the next index is found
        // by offset and not by counting words.
        Index k = i + 1;
        while (k < wordCount() && word(k).start < spanEnd) ++k;
        return k;
    }

    // Writes a run as digits together with what follows it. The index last moves right as each
    // part is taken and sets both the end of the span and the index returned.
    std::optional<Index> number(Index i, std::vector<TextSpan>& out) const {
        if (lower(i) == "and") return std::nullopt;
        const Run r = run(i);
        if (r.count() == 0 || !r.value) return std::nullopt;
        Index last = r.last();
        // "twenty first" stays in words.
        if (last + 1 < wordCount() && ordinalWords().contains(lower(last + 1)) && joined(last)) return std::nullopt;

        std::string fraction;
        if (last + 1 < wordCount() && lower(last + 1) == "point" && blanks(last)) {
            // Decimal digits are read one word at a time, so "three point zero five" gives 3.05.
            Index k = last + 2;
            Index lastDigit = -1;
            while (k < wordCount() && blanks(k - 1)) {
                const std::string_view w = lower(k);
                if (w == "zero") {
                    fraction += '0';
                } else if (const auto unit = lookUp(spokenUnits(), w)) {
                    fraction += digits(*unit);
                } else {
                    break;
                }
                lastDigit = k;
                ++k;
            }
            // Without a digit after it, "point" stays text: "twenty point" gives "20 point".
            if (!fraction.empty()) last = lastDigit;
        }

        std::string text = digits(*r.value);
        if (!fraction.empty()) text += "." + fraction;
        bool suffixed = false;
        const bool hasAfter = last + 1 < wordCount() && blanks(last);
        const std::string_view after = hasAfter ? lower(last + 1) : std::string_view();
        if (hasAfter && after == "percent") {
            text += "%";
            last += 1;
            suffixed = true;
        } else if (fraction.empty() && hasAfter && (after == "dollar" || after == "dollars")) {
            // Reached only without a decimal part; "two point five dollars" becomes "2.5 dollars".
            const Index dollar = last + 1;
            text = "$" + text;
            last = dollar;
            suffixed = true;
            // Cents are added only when the whole phrase fits: "five dollars and five cents"
            // becomes "$5.05". Otherwise the span ends at the dollars and the words after it are
            // scanned as usual.
            if (dollar + 2 < wordCount() && lower(dollar + 1) == "and" && blanks(dollar) && blanks(dollar + 1) &&
                isNumberRunWord(lower(dollar + 2))) {
                const Run cents = run(dollar + 2);
                if (cents.count() > 0 && cents.value && *cents.value >= 1 && *cents.value <= 99 &&
                    cents.end < wordCount() && blanks(cents.last()) &&
                    (lower(cents.end) == "cent" || lower(cents.end) == "cents")) {
                    text += "." + twoDigits(*cents.value);
                    last = cents.end;
                }
            }
        }
        // A lone number up to nine stays in words unless a suffix or decimal part was taken:
        // "five" is kept, but "five percent" becomes "5%".
        if (!suffixed && fraction.empty() && r.count() == 1 && *r.value <= 9) return std::nullopt;
        out.emplace_back(OffsetRange{word(i).start, word(last).end}, std::nullopt, std::move(text));
        return last + 1;
    }

    // These three are built in declaration order, each from the ones before it, so their order
    // must not change.
    text::GraphemeString chars_;
    // Read with the same offsets as chars_, so it must hold one entry per character of it.
    text::GraphemeString lowered_;
    std::vector<ScanWord> words_;
};

}  // namespace

// Singular forms are enough, because resolution() also tries a word without its final "s".
const WordSet& SpokenNumberFormatter::displayWords() {
    static const WordSet words = {"monitor", "camera",     "display", "screen",    "resolution",
                                  "video",   "footage",    "panel",   "projector", "television"};
    return words;
}

// Plurals are listed as well, since dimension() looks a word up just as it stands.
const WordSet& SpokenNumberFormatter::dimensionExclusions() {
    static const WordSet words = {"chord", "chords", "note",  "notes",  "battery",
                                  "batteries", "cell", "cells", "grade", "grades"};
    return words;
}

// Offsets count characters as stageCharacters() splits the text, so the spans fit only a string
// split in the same way.
std::vector<TextSpan> SpokenNumberFormatter::spans(std::string_view in) const {
    if (in.empty()) return {};
    return NumberScan(in).spans();
}

}  // namespace quillbox
