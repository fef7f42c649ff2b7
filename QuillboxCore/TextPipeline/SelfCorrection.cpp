#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/TextPipeline/StageScans.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

const WordSet& SelfCorrection::leadIns() {
    static const WordSet words = {"at",     "on",    "in",  "by", "for", "to",   "from", "until", "till",   "around",
                                  "about", "the",   "a",   "an", "this", "next", "last", "before", "after", "of"};
    return words;
}

const WordSet& SelfCorrection::weekdays() {
    static const WordSet words = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    return words;
}

const WordSet& SelfCorrection::months() {
    static const WordSet words = {"january", "february", "march",     "april",   "may",      "june",
                                  "july",    "august",   "september", "october", "november", "december"};
    return words;
}

const WordSet& SelfCorrection::moneyWords() {
    static const WordSet words = {"dollars", "dollar", "bucks", "euros", "euro"};
    return words;
}

const WordSet& SelfCorrection::meridiems() {
    static const WordSet words = {"am", "pm", "a.m.", "p.m.", "a.m", "p.m"};
    return words;
}

const WordValues& SelfCorrection::ordinalValues() {
    static const WordValues values = {
        {"first", 1},       {"second", 2},      {"third", 3},        {"fourth", 4},      {"fifth", 5},
        {"sixth", 6},       {"seventh", 7},     {"eighth", 8},       {"ninth", 9},       {"tenth", 10},
        {"eleventh", 11},   {"twelfth", 12},    {"thirteenth", 13},  {"fourteenth", 14}, {"fifteenth", 15},
        {"sixteenth", 16},  {"seventeenth", 17}, {"eighteenth", 18}, {"nineteenth", 19}, {"twentieth", 20},
        {"thirtieth", 30},
    };
    return values;
}

namespace {

using text::GraphemeString;
using namespace stagescan;
using Kind = SelfCorrection::Kind;

// The cues, in the order they are tried. Between the words of "no wait" and
// "no sorry" a comma may stand; between the others only blanks.
struct Cue {
    std::vector<std::string_view> words;
    bool commaBetween = false;
};

const std::vector<Cue>& cues() {
    static const std::vector<Cue> list = {
        {{"actually"}}, {{"no", "wait"}, true}, {{"no", "sorry"}, true}, {{"sorry"}},         {{"i", "mean"}},
        {{"or", "rather"}}, {{"rather"}},      {{"make", "that"}},      {{"scratch", "that"}}, {{"no"}},
        {{"wait"}},
    };
    return list;
}

bool isLeadingMark(std::string_view c) { return isOneOf(c, {"(", "\"", "\u201C", "\u2018", "[", "'"}); }

bool isTrailingMark(std::string_view c) {
    return isOneOf(c, {",", ".", ";", ":", "!", "?", "\u2026", ")", "\"", "\u201D", "\u2019", "'", "]"});
}

// A whole number written in ASCII digits, when it fits.
std::optional<std::int64_t> parseWhole(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool inRange(std::int64_t v, std::int64_t low, std::int64_t high) { return v >= low && v <= high; }

// The running value of spoken number words read one at a time; once a word
// does not fit, the reading stays invalid.
class SpokenNumberReader {
public:
    // Takes the next word; false once the words no longer form a number.
    bool feed(std::string_view word) {
        if (!valid_) return false;
        const bool first = words_++ == 0;
        const bool afterScaleOrHundred = lastWasScaleOrHundred_;
        lastWasScaleOrHundred_ = false;
        endsWithAnd_ = false;
        if (zeroOnly_) return fail();
        if (first && word == "zero") {
            zeroOnly_ = true;
            return true;
        }
        if (const auto unit = spokenUnits().find(word); unit != spokenUnits().end()) {
            const std::int64_t rest = group_ % 100;
            if (rest != 0 && (rest < 20 || group_ % 10 != 0)) return fail();
            group_ += unit->second;
            return true;
        }
        auto tens = spokenTeens().find(word);
        if (tens == spokenTeens().end()) tens = spokenTens().find(word);
        if (tens != spokenTens().end()) {
            if (group_ % 100 != 0) return fail();
            group_ += tens->second;
            return true;
        }
        if (word == "hundred") {
            if (!inRange(group_, 1, 9)) return fail();
            group_ *= 100;
            lastWasScaleOrHundred_ = true;
            return true;
        }
        if (const auto scale = spokenScales().find(word); scale != spokenScales().end()) {
            if (!inRange(group_, 1, 999) || scale->second >= lastScale_) return fail();
            total_ += group_ * scale->second;
            group_ = 0;
            lastScale_ = scale->second;
            lastWasScaleOrHundred_ = true;
            return true;
        }
        if (word == "and" && afterScaleOrHundred) {
            endsWithAnd_ = true;
            return true;
        }
        return fail();
    }

    // Whether the words so far are a number ("and" may not end one).
    bool complete() const { return valid_ && words_ > 0 && !endsWithAnd_; }
    std::int64_t value() const { return total_ + group_; }

private:
    bool fail() {
        valid_ = false;
        return false;
    }

    std::int64_t total_ = 0;
    std::int64_t group_ = 0;
    std::int64_t lastScale_ = std::numeric_limits<std::int64_t>::max();
    int words_ = 0;
    bool valid_ = true;
    bool zeroOnly_ = false;
    bool lastWasScaleOrHundred_ = false;
    bool endsWithAnd_ = false;
};

enum class Gap : std::uint8_t { space, comma, hyphen, other };

bool isJoined(Gap g) { return g == Gap::space || g == Gap::hyphen; }
bool isLoose(Gap g) { return g == Gap::space || g == Gap::comma; }

using KindSet = std::uint8_t;
KindSet bit(Kind kind) { return static_cast<KindSet>(1u << static_cast<unsigned>(kind)); }

class CorrectionRun {
public:
    explicit CorrectionRun(const GraphemeString& characters) : chars_(characters), n_(count(characters)) {
        tokenize();
    }

    StageResult run() {
        if (tokenCount() >= 2) scan();
        return applySpans(std::move(spans_), chars_, SelfCorrection::stageName, {});
    }

private:
    struct Token {
        std::ptrdiff_t start = 0;
        std::ptrdiff_t end = 0;
        std::string lower;  // lower case, with U+2019 read as "'"
        std::optional<std::int64_t> numeral;  // for a numeral: its whole value, or -1
    };

    struct Candidate {
        Kind kind;
        std::ptrdiff_t end;  // the first token after the value
    };

    struct Reading {
        std::ptrdiff_t end;
        std::int64_t value;
    };

    struct Corrected {
        std::ptrdiff_t start;  // first token of the value
        std::ptrdiff_t end;    // first token after it
        std::optional<std::int64_t> hour;  // set when a bare number is read as an hour
    };

    std::ptrdiff_t tokenCount() const { return static_cast<std::ptrdiff_t>(tokens_.size()); }
    const std::string& t(std::ptrdiff_t i) const { return tokens_[static_cast<std::size_t>(i)].lower; }
    const Token& token(std::ptrdiff_t i) const { return tokens_[static_cast<std::size_t>(i)]; }
    // The gap before token i (i >= 1).
    Gap gap(std::ptrdiff_t i) const { return gaps_[static_cast<std::size_t>(i)]; }

    // Chunks between white space, without the marks around them; a chunk of
    // number words joined by hyphens ("twenty-five") gives a token per word.
    void tokenize() {
        std::ptrdiff_t i = 0;
        while (i < n_) {
            if (text::isWhiteSpace(at(chars_, i))) {
                ++i;
                continue;
            }
            const std::ptrdiff_t chunkStart = i;
            while (i < n_ && !text::isWhiteSpace(at(chars_, i))) ++i;
            const std::ptrdiff_t chunkEnd = i;
            std::ptrdiff_t s = chunkStart;
            std::ptrdiff_t e = chunkEnd;
            while (s < e && isLeadingMark(at(chars_, s))) ++s;
            while (e > s && isTrailingMark(at(chars_, e - 1))) --e;
            if (s == e) continue;
            std::string lower = lowerText(s, e);
            if ((lower == "a.m" || lower == "p.m") && e < chunkEnd && at(chars_, e) == ".") {
                ++e;
                lower += ".";
            }
            if (!splitNumberWords(s, lower)) addToken(s, e, std::move(lower));
        }
        gaps_.assign(tokens_.size(), Gap::other);
        for (std::size_t k = 1; k < tokens_.size(); ++k) gaps_[k] = classify(tokens_[k - 1].end, tokens_[k].start);
    }

    std::string lowerText(std::ptrdiff_t s, std::ptrdiff_t e) const {
        std::string lower = text::lowercased(chars_.utf8(static_cast<std::size_t>(s), static_cast<std::size_t>(e)));
        for (std::size_t p = lower.find("\u2019"); p != std::string::npos; p = lower.find("\u2019", p + 1)) {
            lower.replace(p, 3, "'");
        }
        return lower;
    }

    bool splitNumberWords(std::ptrdiff_t s, const std::string& lower) {
        if (lower.find('-') == std::string::npos || lower.front() == '-' || lower.back() == '-') return false;
        std::vector<std::string_view> pieces;
        std::string_view rest(lower);
        for (std::size_t p = rest.find('-'); p != std::string_view::npos; p = rest.find('-')) {
            pieces.push_back(rest.substr(0, p));
            rest.remove_prefix(p + 1);
        }
        pieces.push_back(rest);
        for (const std::string_view piece : pieces) {
            if (!isSpokenNumberWord(piece) && !ordinalWords().contains(piece)) return false;
        }
        std::ptrdiff_t start = s;
        for (const std::string_view piece : pieces) {
            // Number words are ASCII: one character per byte.
            const auto end = start + static_cast<std::ptrdiff_t>(piece.size());
            addToken(start, end, std::string(piece));
            start = end + 1;
        }
        return true;
    }

    void addToken(std::ptrdiff_t s, std::ptrdiff_t e, std::string lower) {
        tokens_.push_back({s, e, std::move(lower), numeralValue(s, e)});
    }

    // A numeral: numbers, commas and at most one full stop, starting and
    // ending with a number ("1,200", "3.5"). Its value is the whole number it
    // spells without the commas, or -1.
    std::optional<std::int64_t> numeralValue(std::ptrdiff_t s, std::ptrdiff_t e) const {
        if (s >= e || !text::isNumber(at(chars_, s)) || !text::isNumber(at(chars_, e - 1))) return std::nullopt;
        int stops = 0;
        std::string digits;
        for (std::ptrdiff_t k = s; k < e; ++k) {
            const std::string_view c = at(chars_, k);
            if (c == ".") {
                if (++stops > 1) return std::nullopt;
                digits += '.';
            } else if (c != "," && !text::isNumber(c)) {
                return std::nullopt;
            } else if (c != ",") {
                digits += c;
            }
        }
        return parseWhole(digits).value_or(-1);
    }

    Gap classify(std::ptrdiff_t a, std::ptrdiff_t b) const {
        if (b <= a) return Gap::other;
        if (b - a == 1 && at(chars_, a) == "-") return Gap::hyphen;
        int commas = 0;
        for (std::ptrdiff_t k = a; k < b; ++k) {
            const std::string_view c = at(chars_, k);
            if (c == ",") {
                ++commas;
            } else if (!text::isSpaceOrTab(c)) {
                return Gap::other;
            }
        }
        if (commas == 0) return Gap::space;
        return commas == 1 ? Gap::comma : Gap::other;
    }

    bool joinedBefore(std::ptrdiff_t i) const { return i > 0 && i < tokenCount() && isJoined(gap(i)); }

    bool isNumeral(std::ptrdiff_t i) const { return token(i).numeral.has_value(); }

    // Every reading of spoken number words starting at token i, shortest
    // first ("two thousand twenty four": 2, 2000, 2020, 2024).
    std::vector<Reading> spokenReadings(std::ptrdiff_t i) const {
        std::vector<Reading> readings;
        if (i >= tokenCount() || !isSpokenNumberWord(t(i))) return readings;
        SpokenNumberReader reader;
        for (std::ptrdiff_t j = i; j < tokenCount(); ++j) {
            if (j > i && (!isJoined(gap(j)) || !(isSpokenNumberWord(t(j)) || t(j) == "and"))) break;
            if (!reader.feed(t(j))) break;
            if (reader.complete()) readings.push_back({j + 1, reader.value()});
        }
        return readings;
    }

    std::optional<Reading> ordinalAt(std::ptrdiff_t i) const {
        if (i >= tokenCount()) return std::nullopt;
        const std::string& word = t(i);
        const WordValues& ordinals = SelfCorrection::ordinalValues();
        if (const auto found = ordinals.find(word); found != ordinals.end()) return Reading{i + 1, found->second};
        if (word.size() > 2) {
            const std::string_view suffix = std::string_view(word).substr(word.size() - 2);
            if (isOneOf(suffix, {"st", "nd", "rd", "th"})) {
                if (const auto v = parseWhole(std::string_view(word).substr(0, word.size() - 2))) return Reading{i + 1, *v};
            }
        }
        if (const auto tens = spokenTens().find(word);
            tens != spokenTens().end() && (tens->second == 20 || tens->second == 30) && joinedBefore(i + 1)) {
            if (const auto unit = ordinals.find(t(i + 1)); unit != ordinals.end() && unit->second < 10) {
                return Reading{i + 2, tens->second + unit->second};
            }
        }
        return std::nullopt;
    }

    // The number of tokens of a meridiem after token i: "pm" 1, "p m" 2.
    std::ptrdiff_t meridiemLength(std::ptrdiff_t i) const {
        if (!joinedBefore(i + 1)) return 0;
        if (SelfCorrection::meridiems().contains(t(i + 1))) return 1;
        if ((t(i + 1) == "a" || t(i + 1) == "p") && joinedBefore(i + 2) && t(i + 2) == "m") return 2;
        return 0;
    }

    bool isSplitMeridiem(std::ptrdiff_t i) const {
        return (t(i) == "a" || t(i) == "p") && joinedBefore(i + 1) && t(i + 1) == "m";
    }

    // A numeral over the characters [s, e) of the input.
    bool isNumeralText(std::ptrdiff_t s, std::ptrdiff_t e) const { return numeralValue(s, e).has_value(); }

    // Every reading of a value that starts at token i.
    std::vector<Candidate> candidates(std::ptrdiff_t i) const {
        std::vector<Candidate> list;
        const std::string& word = t(i);
        const Token& tok = token(i);
        if (SelfCorrection::weekdays().contains(word)) return {{Kind::weekday, i + 1}};
        if (SelfCorrection::months().contains(word)) {
            list.push_back({Kind::month, i + 1});
            if (joinedBefore(i + 1)) {
                const auto ordinal = ordinalAt(i + 1);
                const auto& next = token(i + 1).numeral;
                if (ordinal && inRange(ordinal->value, 1, 31)) {
                    list.push_back({Kind::monthDay, ordinal->end});
                } else if (next && inRange(*next, 1, 31)) {
                    list.push_back({Kind::monthDay, i + 2});
                } else {
                    for (const Reading& r : spokenReadings(i + 1)) {
                        if (inRange(r.value, 1, 31)) list.push_back({Kind::monthDay, r.end});
                    }
                }
            }
            return list;
        }
        if (const auto ordinal = ordinalAt(i)) return {{Kind::ordinal, ordinal->end}};
        if (isOneOf(at(chars_, tok.start), {"$", "\u00A3", "\u20AC"}) && isNumeralText(tok.start + 1, tok.end)) {
            return {{Kind::money, i + 1}};
        }
        if (at(chars_, tok.end - 1) == "%" && isNumeralText(tok.start, tok.end - 1)) return {{Kind::percent, i + 1}};
        if (isClockTime(word)) {
            list.push_back({Kind::time, i + 1});
            if (const auto m = meridiemLength(i); m > 0) list.push_back({Kind::time, i + 1 + m});
            return list;
        }

        std::vector<Reading> readings;
        if (tok.numeral) {
            readings.push_back({i + 1, *tok.numeral});
        } else {
            readings = spokenReadings(i);
        }
        for (Reading reading : readings) {
            std::ptrdiff_t u = reading.end;
            std::int64_t v = reading.value;
            bool decimal = false;
            if (u < tokenCount() && t(u) == "point" && u + 1 < tokenCount() && isJoined(gap(u))) {
                std::ptrdiff_t k = u + 1;
                while (k < tokenCount() && isJoined(gap(k)) && (spokenUnits().contains(t(k)) || t(k) == "zero")) ++k;
                if (k > u + 1) {
                    u = k;
                    v = -1;
                    decimal = true;
                }
            }
            if (u >= tokenCount()) {
                list.push_back({Kind::number, u});
                continue;
            }
            const bool joined = isJoined(gap(u));
            if (joined) {
                if (t(u) == "percent") {
                    list.push_back({Kind::percent, u + 1});
                    continue;
                }
                if (SelfCorrection::moneyWords().contains(t(u))) {
                    list.push_back({Kind::money, u + 1});
                    continue;
                }
                if (t(u) == "o'clock" && inRange(v, 1, 12)) {
                    list.push_back({Kind::time, u + 1});
                    continue;
                }
            }
            list.push_back({Kind::number, u});
            if (!inRange(v, 1, 12) || decimal || !joined) continue;
            if (SelfCorrection::meridiems().contains(t(u))) {
                list.push_back({Kind::time, u + 1});
            } else if (isSplitMeridiem(u)) {
                list.push_back({Kind::time, u + 2});
            }
            if ((t(u) == "oh" || t(u) == "o") && joinedBefore(u + 1) && spokenUnits().contains(t(u + 1))) {
                // "nine oh five", "nine oh five pm"
                list.push_back({Kind::time, u + 2 + meridiemLength(u + 1)});
            } else if (!tok.numeral) {
                // "nine thirty", "three fifteen pm"
                std::optional<Reading> minutes;
                for (const Reading& r : spokenReadings(u)) {
                    if (inRange(r.value, 10, 59)) minutes = r;
                }
                if (minutes) list.push_back({Kind::time, minutes->end + meridiemLength(minutes->end - 1)});
            }
        }
        return list;
    }

    // "9:30": an hour of 0 to 24, a colon and two digits of at most 59.
    static bool isClockTime(std::string_view word) {
        if (word.size() > 5) return false;
        const std::size_t colon = word.find(':');
        if (colon == std::string_view::npos || word.find(':', colon + 1) != std::string_view::npos) return false;
        const std::string_view hours = word.substr(0, colon);
        const std::string_view minutes = word.substr(colon + 1);
        if (minutes.size() != 2) return false;
        const auto h = parseWhole(hours);
        const auto m = parseWhole(minutes);
        return h && m && inRange(*h, 0, 24) && *m <= 59;
    }

    KindSet kindsEndingAt(std::ptrdiff_t j, std::ptrdiff_t end) const {
        KindSet kinds = 0;
        for (const Candidate& c : candidates(j)) {
            if (c.end == end) kinds |= bit(c.kind);
        }
        return kinds;
    }

    // The length in tokens of the cue at token i, or 0.
    std::ptrdiff_t cueAt(std::ptrdiff_t i) const {
        for (const Cue& cue : cues()) {
            const auto length = static_cast<std::ptrdiff_t>(cue.words.size());
            if (i + length > tokenCount()) continue;
            bool matches = true;
            for (std::ptrdiff_t k = 0; k < length && matches; ++k) {
                if (t(i + k) != cue.words[static_cast<std::size_t>(k)]) matches = false;
                if (k > 0 && matches) {
                    const Gap g = gap(i + k);
                    matches = cue.commaBetween ? isLoose(g) : g == Gap::space;
                }
            }
            if (!matches) continue;
            if (length == 1 && t(i) == "wait" && !(i + 1 < tokenCount() && gap(i + 1) == Gap::comma)) continue;
            return length;
        }
        return 0;
    }

    bool gapHasSentenceEnd(std::ptrdiff_t i) const {
        for (std::ptrdiff_t k = token(i).end; k < token(i + 1).start; ++k) {
            if (isOneOf(at(chars_, k), {".", "!", "?"})) return true;
        }
        return false;
    }

    std::optional<std::int64_t> hourValue(std::ptrdiff_t b) const {
        if (const auto unit = spokenUnits().find(t(b)); unit != spokenUnits().end()) return unit->second;
        if (const auto teen = spokenTeens().find(t(b)); teen != spokenTeens().end()) return teen->second;
        if (token(b).numeral && *token(b).numeral >= 0) return *token(b).numeral;
        return std::nullopt;
    }

    // The corrected value after a cue whose first following token is c.
    std::optional<Corrected> correctedAfter(std::ptrdiff_t c, KindSet kinds, const std::string* leadIn) const {
        if (c >= tokenCount() || !isLoose(gap(c))) return std::nullopt;
        std::ptrdiff_t b = c;
        if (SelfCorrection::leadIns().contains(t(c))) {
            if (leadIn == nullptr || *leadIn != t(c)) return std::nullopt;
            b = c + 1;
            if (!joinedBefore(b)) return std::nullopt;
        }
        const std::vector<Candidate> list = candidates(b);
        std::ptrdiff_t end = -1;
        bool numberAlone = false;
        for (const Candidate& candidate : list) {
            if (kinds & bit(candidate.kind)) end = std::max(end, candidate.end);
            if (candidate.kind == Kind::number && candidate.end == b + 1) numberAlone = true;
        }
        if (end >= 0) return Corrected{b, end, std::nullopt};
        // "at 3 pm, no, 4": a bare number corrects a time as its hour.
        if ((kinds & bit(Kind::time)) && numberAlone) {
            const auto hour = hourValue(b);
            if (hour && inRange(*hour, 1, 12) && (b == tokenCount() - 1 || gapHasSentenceEnd(b))) {
                return Corrected{b, b + 1, hour};
            }
        }
        return std::nullopt;
    }

    std::string replacementFor(const Corrected& corrected, std::ptrdiff_t retracted) const {
        if (corrected.hour) {
            std::string written = std::to_string(*corrected.hour) + ":00";
            for (std::ptrdiff_t k = corrected.start - 1; k > retracted; --k) {
                if (SelfCorrection::meridiems().contains(t(k)) || isSplitMeridiem(k)) {
                    written += t(k).front() == 'p' ? " PM" : " AM";
                    break;
                }
            }
            return written;
        }
        const auto from = static_cast<std::size_t>(token(corrected.start).start);
        const auto to = static_cast<std::size_t>(token(corrected.end - 1).end);
        std::string written(chars_.utf8(from, to));
        // A capital on the retracted value carries over: "Monday, no, tuesday".
        const std::string_view firstRetracted = at(chars_, token(retracted).start);
        const std::string_view firstWritten = chars_[from];
        if (text::isUppercase(firstRetracted) && text::isLetter(firstWritten) && text::isLowercase(firstWritten)) {
            written = text::uppercased(firstWritten) + std::string(chars_.utf8(from + 1, to));
        }
        return written;
    }

    void scan() {
        std::ptrdiff_t i = 1;
        while (i < tokenCount()) {
            const std::ptrdiff_t cueLength = cueAt(i);
            if (cueLength == 0 || !isLoose(gap(i))) {
                ++i;
                continue;
            }
            // The retracted value: the earliest start within seven tokens
            // whose reading ends right at the cue.
            std::ptrdiff_t f = -1;
            KindSet kinds = 0;
            for (std::ptrdiff_t j = i - 1; j >= 0 && j >= i - 7; --j) {
                if (gap(j + 1) == Gap::other) break;
                if (const KindSet found = kindsEndingAt(j, i)) {
                    f = j;
                    kinds = found;
                }
            }
            if (f < 0) {
                ++i;
                continue;
            }
            // "twenty 3, no, 4": the value is the tail of a longer number.
            if (f > 0 && isJoined(gap(f)) &&
                (isNumeral(f - 1) || isSpokenNumberWord(t(f - 1)) || ordinalWords().contains(t(f - 1)))) {
                ++i;
                continue;
            }
            const std::string* leadIn = f > 0 && isLoose(gap(f)) ? &t(f - 1) : nullptr;
            auto corrected = correctedAfter(i + cueLength, kinds, leadIn);
            if (!corrected) {
                ++i;
                continue;
            }
            // "at 3, no, 4, no, 5": a further cue corrects the correction.
            while (corrected->end < tokenCount() && isLoose(gap(corrected->end))) {
                const std::ptrdiff_t next = cueAt(corrected->end);
                if (next == 0) break;
                auto further = correctedAfter(corrected->end + next, kinds, leadIn);
                if (!further) break;
                corrected = further;
            }
            const OffsetRange range{token(f).start, token(corrected->end - 1).end};
            spans_.emplace_back(range, range, replacementFor(*corrected, f));
            i = corrected->end + 1;
        }
    }

    const GraphemeString& chars_;
    const std::ptrdiff_t n_;
    std::vector<Token> tokens_;
    std::vector<Gap> gaps_;
    std::vector<TextSpan> spans_;
};

}  // namespace

StageResult SelfCorrection::apply(std::string_view text) const {
    const GraphemeString characters = stageCharacters(text);
    if (characters.size() < 5) return {characters.str(), {}, {}};
    CorrectionRun run(characters);
    return run.run();
}

}  // namespace quillbox
