// Character classes, token trimming, the canonical form, correction cues,
// the terminal mark and the guard's word tables.

#include <map>
#include <mutex>

#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace guardtext {

// Holds the low-level tests and tables for judging words, and the rewriting that brings different
// spellings of letters and digits to one form. Tokens are trimmed with the character tests,
// lower-cased and then looked up in the tables, whose entries are all lower-case, so a caller must
// lower-case first. The canonical form is a chain of pattern rewrites in which later steps rely on
// earlier ones. The tables are built on first use and stay constant, while the pattern cache can
// grow and is guarded by a mutex.
bool isPunctuationOrSymbol(std::string_view character) {
    // Every printable ASCII character that is neither a letter, a digit nor
    // a space is punctuation (P) or a symbol (S).
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
        const char c = character[0];
        return c > 0x20 && c < 0x7F && !text::isAsciiLetter(static_cast<char32_t>(c)) &&
               !text::isAsciiDigit(static_cast<char32_t>(c));
    }
    return text::isPunctuation(character) || text::isSymbol(character);
}

bool isUppercaseLetter(std::string_view character) {
    const auto f = text::firstScalar(character);
    if (!f) return false;
    // The Uppercase property settles a lone scalar at once. A character of several scalars, such
    // as E with a combining accent, goes on to the case-mapping test below.
    if (f->single && text::isUppercase(f->scalar)) return true;
    // ASCII without the Uppercase property: lower-case letters change when
    // upper-cased, everything else has no case.
    if (f->single && f->scalar < 0x80) return false;
    if (text::uppercased(character) != character) return false;
    // Being unchanged by upper-casing is not enough, since that also holds for digits and
    // ideographs. The character must be cased or change when lower-cased.
    return (f->single && text::isCased(f->scalar)) || text::lowercased(character) != character;
}

// Mirror of isUppercaseLetter with the two mappings swapped; a change to one usually belongs in
// the other. Empty input gives false in both.
bool isLowercaseLetter(std::string_view character) {
    const auto f = text::firstScalar(character);
    if (!f) return false;
    if (f->single && text::isLowercase(f->scalar)) return true;
    if (f->single && f->scalar < 0x80) return false;
    if (text::lowercased(character) != character) return false;
    return (f->single && text::isCased(f->scalar)) || text::uppercased(character) != character;
}

bool hasUppercaseLetter(std::string_view text) { return anyCharacter(text, isUppercaseLetter); }
bool hasLowercaseLetter(std::string_view text) { return anyCharacter(text, isLowercaseLetter); }
bool hasLetter(std::string_view text) {
    return anyCharacter(text, [](std::string_view c) { return text::isAlphabetic(c); });
}
bool hasNumber(std::string_view text) {
    return anyCharacter(text, [](std::string_view c) { return text::isNumeric(c); });
}

// The outer spaces let a search for " cat " find the first and last words too, without hitting
// "concat". An empty list gives two spaces.
std::string padded(const std::vector<std::string>& words) {
    std::string out = " ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    out += ' ';
    return out;
}

std::string joined(const std::vector<std::string_view>& words) { return text::joined(words, " "); }

const std::optional<text::Regex>& pattern(std::string_view source) {
    // Patterns are few and fixed; each is compiled once and kept for the
    // life of the process (node-based map: references stay valid).
    static std::mutex mutex;
    // The transparent comparator allows a lookup by string_view without building a string for a
    // pattern that is already there.
    static std::map<std::string, std::optional<text::Regex>, std::less<>> compiled;
    std::lock_guard lock(mutex);
    auto found = compiled.find(source);
    // A failed compile is stored as an empty optional, so a bad pattern is not tried again.
    // Entries are neither erased nor rewritten, which keeps the returned reference readable after
    // the lock is released.
    if (found == compiled.end()) found = compiled.emplace(std::string(source), text::Regex::compile(source)).first;
    return found->second;
}

}  // namespace guardtext

namespace {

WordSet wordSet(std::initializer_list<std::string_view> words) {
    WordSet set;
    for (const std::string_view word : words) set.emplace(word);
    return set;
}

// One rewrite of the canonical form: every match replaced, last to first,
// by what `replacement` makes of it.
template <typename F>
std::string rewrite(const std::optional<text::Regex>& regex, std::string text, F&& replacement) {
    // A pattern that did not compile leaves the text as it is, so the other steps of the chain
    // still run.
    if (!regex) return text;
    const text::GraphemeString characters(std::move(text));
    const std::vector<text::RegexMatch> matches = regex->findAll(characters);
    if (matches.empty()) return characters.str();
    // The result is built front to back in a new string: the text between two matches is copied,
    // then the replacement. Match ranges therefore keep referring to the unchanged characters.
    std::string out;
    out.reserve(characters.str().size());
    std::size_t at = 0;
    for (const text::RegexMatch& match : matches) {
        if (match.range.start < at) continue;  // widened into the previous match
        out += characters.utf8(at, match.range.start);
        // Gives an empty view for a group that does not exist or took no part in the match. The
        // views point into characters, so a replacement must return its own string.
        const auto group = [&](std::size_t index) -> std::string_view {
            if (index >= match.groups.size() || !match.groups[index]) return {};
            return characters.utf8(*match.groups[index]);
        };
        out += replacement(characters.utf8(match.range), group);
        at = match.range.end;
    }
    out += characters.utf8(at, characters.size());
    return out;
}

// The table knows lower-case words only. Callers either lower-case first or use a pattern that
// matches digit words in lower case alone; anything else would vanish from the text.
std::string digitWordOrNothing(std::string_view word) {
    const std::optional<char> digit = SmartCleanupGuard::digitWord(word);
    return digit ? std::string(1, *digit) : std::string();
}

// Cheap tests that let a rewrite be skipped when its pattern cannot match.
std::size_t asciiUppercaseLetters(std::string_view text, std::size_t enough) {
    std::size_t count = 0;
    for (const char c : text) {
        // Stops as soon as enough capitals are seen, so the result tells "at least this many" and
        // is not a full count.
        if (c >= 'A' && c <= 'Z' && ++count >= enough) break;
    }
    return count;
}

// Whether the text may hold the lower-case ASCII word in any case: ASCII
// text is searched ignoring ASCII case; other text always may.
bool mayHold(std::string_view text, std::string_view word) {
    if (!text::isAscii(text)) return true;
    // Adding to i rather than subtracting from the text size avoids unsigned wrap-around when the
    // text is shorter than the word. Setting bit 0x20 turns "O" (0x4F) into "o" (0x6F), and only
    // the two cases of a letter give that letter.
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && (text[i + k] | 0x20) == word[k]) ++k;
        // A hit inside a longer word counts too: "John" holds "oh". That costs one needless
        // pattern run but changes no result.
        if (k == word.size()) return true;
    }
    return false;
}

// The group is non-capturing, so putting it into a larger pattern does not shift the group numbers
// the replacements read.
constexpr std::string_view digitAlternatives = "(?:zero|oh|one|two|three|four|five|six|seven|eight|nine)";

}  // namespace

// Single digits only: "ten" gives nothing. Both "oh" and "zero" give '0', which lets "one oh one"
// be read as 101.
std::optional<char> SmartCleanupGuard::digitWord(std::string_view word) {
    static const std::map<std::string_view, char> table = {
        {"zero", '0'}, {"oh", '0'}, {"one", '1'}, {"two", '2'},   {"three", '3'}, {"four", '4'},
        {"five", '5'}, {"six", '6'}, {"seven", '7'}, {"eight", '8'}, {"nine", '9'}};
    const auto found = table.find(word);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// isCorrectedAway compares these with trimmed, lower-case tokens, so entries must be written that
// way. Its window fits cues of at most two words; a longer one needs a larger window. "no wait"
// adds reach beside "wait": with "no" four tokens on, "wait" is five on, too far to start a cue
// itself.
const std::vector<std::vector<std::string>>& SmartCleanupGuard::correctionCues() {
    static const std::vector<std::vector<std::string>> cues = {
        {"actually"}, {"no", "wait"}, {"wait"},  {"i", "mean"},   {"scratch", "that"},
        {"sorry"},    {"rather"},     {"make", "that"}, {"never", "mind"}, {"correction"}};
    return cues;
}

// Contractions are absent because the negation count recognises the ending "n't" itself. "cannot"
// lacks that ending and has to be listed.
const WordSet& SmartCleanupGuard::negationWords() {
    static const WordSet words = wordSet({"no", "not", "never", "neither", "nor", "without", "cannot"});
    return words;
}

// Negative forms need no entry: the certainty check cuts "n't" before the lookup, so "couldn't" is
// found as "could".
const WordSet& SmartCleanupGuard::certaintyWords() {
    static const WordSet words =
        wordSet({"probably", "maybe", "perhaps", "might", "must", "should", "could", "would"});
    return words;
}

// The first word is looked up whole, so contractions such as "what's" need their own entries.
// Questions opening with "is" or "do" are not recognised.
const WordSet& SmartCleanupGuard::questionWords() {
    static const WordSet words =
        wordSet({"what", "what's", "who", "who's", "where", "where's", "when", "why", "how", "which"});
    return words;
}

// Words that stand for "a" in the time-of-day check; midnight belongs here as 12 am.
const WordSet& SmartCleanupGuard::morningWords() {
    static const WordSet words = wordSet({"morning", "midnight"});
    return words;
}

// Words that stand for "p"; noon belongs here as 12 pm.
const WordSet& SmartCleanupGuard::eveningWords() {
    static const WordSet words = wordSet({"afternoon", "evening", "tonight", "noon"});
    return words;
}

// Single words only, so "twenty five" is two entries, 20 and 5. Each key also becomes a stop word.
const WordValues& SmartCleanupGuard::numberWordValues() {
    static const WordValues values = {
        {"zero", 0},      {"one", 1},       {"two", 2},        {"three", 3},     {"four", 4},      {"five", 5},
        {"six", 6},       {"seven", 7},     {"eight", 8},      {"nine", 9},      {"ten", 10},      {"eleven", 11},
        {"twelve", 12},   {"thirteen", 13}, {"fourteen", 14},  {"fifteen", 15},  {"sixteen", 16},  {"seventeen", 17},
        {"eighteen", 18}, {"nineteen", 19}, {"twenty", 20},    {"thirty", 30},   {"forty", 40},    {"fifty", 50},
        {"sixty", 60},    {"seventy", 70},  {"eighty", 80},    {"ninety", 90}};
    return values;
}

const WordValues& SmartCleanupGuard::ordinalValues() {
    static const WordValues values = {{"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4},  {"fifth", 5},
                                      {"sixth", 6}, {"seventh", 7}, {"eighth", 8}, {"ninth", 9}, {"tenth", 10}};
    return values;
}

const WordSet& SmartCleanupGuard::stopWords() {
    static const WordSet words = [] {
        WordSet set = wordSet({
            "the", "and", "but", "for", "nor", "yet", "are", "was", "were", "been", "being", "have", "has", "had",
            "does", "did", "doing", "will", "would", "shall", "should", "can", "could", "may", "might", "must",
            "not", "its", "his", "her", "hers", "him", "she", "they", "them", "their", "theirs", "you", "your",
            "yours", "our", "ours", "that", "this", "these", "those", "there", "here", "then", "than", "with",
            "without", "from", "into", "onto", "about", "over", "under", "out", "off", "just", "also", "very",
            "really", "kind", "sort", "like", "know", "mean", "okay", "well", "yeah", "yes", "wait", "actually",
            "sorry", "rather", "basically", "maybe", "probably", "literally", "totally", "right", "got", "get",
            "one", "some", "any", "all", "who", "what", "when", "where", "why", "how", "which", "whose", "whom",
            "let", "lets", "let's", "its", "it's", "i'm", "i've", "i'll", "i'd", "you're", "you've", "you'll",
            "you'd", "we're", "we've", "we'll", "we'd", "they're", "they've", "they'll", "they'd", "he's", "she's",
            "that's", "there's", "here's", "what's", "who's", "how's", "where's", "isn't", "aren't", "wasn't",
            "weren't", "don't", "doesn't", "didn't", "won't", "wouldn't", "can't", "couldn't", "shouldn't",
            "haven't", "hasn't", "hadn't", "cannot", "gonna", "wanna", "gotta", "going", "um", "uh", "umm", "hmm",
            "huh", "err", "ahh", "ugh", "oh", "ooh", "okay", "ok", "hey", "now", "too", "still", "even", "ever",
            "much", "many", "more", "most", "other", "such", "only", "own", "same", "both", "each", "few", "again",
            "because", "while", "though", "although", "since", "until", "unless", "whether", "after", "before",
            "during", "between", "through", "against", "above", "below", "else", "once", "thing", "things", "stuff",
        });
        // Both number tables are merged in, so a word added to either becomes a stop word as well.
        for (const auto& [word, value] : numberWordValues()) set.insert(word);
        for (const auto& [word, value] : ordinalValues()) set.insert(word);
        return set;
    }();
    return words;
}

const WordSet& SmartCleanupGuard::pronouns() {
    static const WordSet words = wordSet({"i", "we", "you", "he", "she", "it", "they"});
    return words;
}

const WordSet& SmartCleanupGuard::nameParticles() {
    static const WordSet words = wordSet({"de", "del", "da", "di", "do", "dos", "du", "van", "von", "der", "den", "la",
                                          "le", "of", "the", "and", "jr", "sr", "junior", "senior"});
    return words;
}

// Outer punctuation goes first, so that a possessive ending hidden behind it is seen: "(Anna's),"
// becomes "Anna's" and then "Anna". Symbols go too, so "$5" gives "5", and a token of punctuation
// alone gives an empty string that callers must expect.
std::string SmartCleanupGuard::trimmedToken(std::string_view token) {
    std::string_view t = text::trimCharacters(token, guardtext::isPunctuationOrSymbol);
    if (t.ends_with("'s") && text::lastCharacter(t) == "s") {
        t.remove_suffix(2);
    }
    if (t.ends_with("\u2019s") && text::lastCharacter(t) == "s") {
        // The curly apostrophe takes three bytes in UTF-8 and the "s" one.
        t.remove_suffix(4);
    }
    return std::string(t);
}

// Rewrites in a fixed order, so that "USB-C", "USB C" and "U S B C" all end as "USBC". Each step
// works on the output of the one before.
std::string SmartCleanupGuard::canonicalForm(std::string_view input) {
    const std::string digits(digitAlternatives);
    static const auto& spelledLetters =
        guardtext::pattern(R"((?<![\p{L}\p{N}])(?:[A-Z][ \t.-]+){1,}[A-Z](?![\p{L}\p{N}]))");
    static const auto& lettersDashLetter = guardtext::pattern(R"(\b([A-Z]{2,})-([A-Z])\b)");
    static const auto& portLetters = guardtext::pattern(R"(\bUSB[ \t]+([ABC])\b)");
    // Runs before the decimal step because that one needs numerals on its left: "one oh point
    // five" becomes "10 point five" and then "10.5".
    static const auto& digitRuns = guardtext::pattern("(?i)\\b" + digits + "(?:\\s+" + digits + ")+\\b");
    static const auto& decimalPoints =
        guardtext::pattern("(?i)\\b(\\d+(?:\\.\\d+)*)\\s+point\\s+(" + digits + "|\\d+)\\b");
    // Case-sensitive, and at least two capitals are required, so "mp three" and "A three" stay as
    // they are.
    static const auto& lettersDigit = guardtext::pattern("\\b([A-Z]{2,})\\s+(" + digits + ")\\b");
    // Comes after the step for letters then a digit, which claims a digit word between two groups:
    // "MP three D" becomes "MP3 D", not "MP 3D".
    static const auto& digitLetters = guardtext::pattern("\\b(" + digits + ")\\s+([A-Z]{1,3})\\b");

    // The guard before each rewrite tests something its pattern cannot match without, such as the
    // minimum number of capitals. Loosening a pattern means loosening its guard too, or the
    // rewrite is skipped.
    std::string text(input);
    // Spelled letters: A. P. I → API, U-S-B → USB.
    if (asciiUppercaseLetters(text, 2) >= 2) text = rewrite(spelledLetters, std::move(text), [](std::string_view match, auto&&) {
        std::string letters;
        for (const char c : match) {
            if (c >= 'A' && c <= 'Z') letters += c;
        }
        return letters;
    });
    // Letters, dash, letter: USB-C → USBC.
    if (text.find('-') != std::string::npos) text = rewrite(lettersDashLetter, std::move(text),
                   [](std::string_view, auto&& group) { return std::string(group(1)) + std::string(group(2)); });
    // Port letters: USB C → USBC.
    if (text.find("USB") != std::string::npos) text = rewrite(portLetters, std::move(text),
                   [](std::string_view, auto&& group) { return "USB" + std::string(group(1)); });
    // Digit-word runs holding oh or zero: one oh one → 101; one two three stays.
    if (mayHold(text, "oh") || mayHold(text, "zero")) text = rewrite(digitRuns, std::move(text), [](std::string_view match, auto&&) {
        const std::string lower = text::lowercased(match);
        const std::vector<std::string_view> words = guardtext::whitespaceWords(lower);
        bool zero = false;
        for (const std::string_view word : words) zero = zero || word == "oh" || word == "zero";
        // Without a zero the words may be a plain count, so the match goes back with its own case
        // and spacing.
        if (!zero) return std::string(match);
        std::string compact;
        for (const std::string_view word : words) compact += digitWordOrNothing(word);
        return compact;
    });
    // Decimal points, four passes: 1 point 2 point 3 → 1.2.3.
    for (int pass = 0; pass < 4 && mayHold(text, "point"); ++pass) {
        // Matches cannot overlap, so one pass turns "1 point 2 point 3" into "1.2 point 3" and the
        // next joins the rest. The loop ends early once an ASCII text no longer holds "point".
        text = rewrite(decimalPoints, std::move(text), [](std::string_view, auto&& group) {
            const std::string second = text::lowercased(group(2));
            const std::optional<char> digit = digitWord(second);
            // A digit word becomes its digit, while a numeral such as "25" is not in the table and
            // is kept.
            return std::string(group(1)) + "." + (digit ? std::string(1, *digit) : second);
        });
    }
    // Letters then a digit word: MP three → MP3.
    if (asciiUppercaseLetters(text, 2) >= 2) text = rewrite(lettersDigit, std::move(text),
                   [](std::string_view, auto&& group) { return std::string(group(1)) + digitWordOrNothing(group(2)); });
    // A digit word then letters: three D → 3D.
    if (asciiUppercaseLetters(text, 1) >= 1) text = rewrite(digitLetters, std::move(text),
                   [](std::string_view, auto&& group) { return digitWordOrNothing(group(1)) + std::string(group(2)); });
    return text;
}

// Looks forward only, from the token itself to four tokens on, for the start of a correction cue.
// In "meet Monday no wait Tuesday" the cue starts right after "Monday", so "Monday" counts as
// taken back; "Tuesday" does not.
bool SmartCleanupGuard::isCorrectedAway(const std::vector<std::string_view>& tokens, std::size_t index) {
    const std::size_t count = tokens.size();
    if (index >= count) return false;
    // Only the tokens a cue can reach are mapped: a cue starts at most four
    // tokens after the index and has at most two words.
    std::vector<std::optional<std::string>> mapped(std::min<std::size_t>(count - index, 6));
    // Trims and lower-cases a token on first use, so "Wait," equals "wait", and keeps it because
    // several cues test the same token. The highest offset asked for is 5, the last of the six
    // slots.
    const auto word = [&](std::size_t k) -> const std::string& {
        std::optional<std::string>& slot = mapped[k - index];
        if (!slot) slot = text::lowercased(trimmedToken(tokens[k]));
        return *slot;
    };
    // Clipped to the last token; count is at least 1 here, because index is below it.
    const std::size_t last = std::min(index + 4, count - 1);
    for (std::size_t a = index; a <= last; ++a) {
        for (const std::vector<std::string>& cue : correctionCues()) {
            // A cue that would run past the end is skipped, which also keeps the lookups inside
            // the mapped slots.
            if (a + cue.size() > count) continue;
            bool equal = true;
            for (std::size_t k = 0; k < cue.size() && equal; ++k) equal = word(a + k) == cue[k];
            if (equal) return true;
        }
    }
    return false;
}

// Only the very last character after trimming counts: "Really?!" gives '!', and "(Done.)" gives
// nothing because it ends in a bracket.
std::optional<char> SmartCleanupGuard::terminalMark(std::string_view text) {
    const std::string_view last = text::lastCharacter(text::trimWhiteSpace(text));
    if (last == "." || last == "?" || last == "!") return last[0];
    return std::nullopt;
}

}  // namespace quillbox
