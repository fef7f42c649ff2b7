/*
 * Makes a text look more casual by turning style options into replacement spans over its
 * characters. apply() builds one StyleScan, which cuts the text into characters and words and
 * marks quoted and technical stretches; the helpers then only read it. lowercaseSpans() has to run
 * before finalStopSpan(), because the last word and its stop can end up in one span that carries
 * the lowered word. applySpans() turns the collected spans into the result. The remaining
 * functions convert options and presets to and from raw strings and titles.
 */
#include "QuillboxCore/TextPipeline/StyleStage.hpp"

#include <algorithm>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

using Index = std::ptrdiff_t;

// At most this many words (runs of non-white space) keep a text plain enough to lose its stop.
constexpr std::size_t maxPlainWords = 24;
// And at most this many sentences.
constexpr int maxPlainSentences = 2;

bool isSentenceMark(std::string_view c) { return c == "." || c == "!" || c == "?" || c == "\u2026"; }

// One text prepared for reading. Offsets are character indexes into chars, and protectedAt holds
// one flag for each of those characters. The views from at() and written() point into chars, so
// they must not outlive the scan.
class StyleScan {
public:
    explicit StyleScan(std::string_view in)
        : chars(stageCharacters(in)), lowered(lowercasedCharacters(chars)), words(scanWords(chars, lowered)),
          protectedAt(chars.size(), false) {
        markQuotes();
        markTechnicalTokens();
    }

    std::string_view at(Index i) const { return chars[static_cast<std::size_t>(i)]; }
    Index count() const { return characterCount(chars); }
    std::string_view written(const ScanWord& word) const {
        return chars.utf8(static_cast<std::size_t>(word.start), static_cast<std::size_t>(word.end));
    }

    // Declaration order matters: lowered is made from chars, words from both, and protectedAt
    // takes its size from chars.
    text::GraphemeString chars;
    text::GraphemeString lowered;
    std::vector<ScanWord> words;
    std::vector<bool> protectedAt;

private:
    void protect(Index from, Index through) {
        for (Index k = from; k <= through; ++k) protectedAt[static_cast<std::size_t>(k)] = true;
    }

    // Straight quotes look alike at both ends, so they pair off in order: first with second, third
    // with fourth. One left without a partner protects nothing. Curly quotes get a second pass of
    // their own, where a new opening mark replaces one still open.
    void markQuotes() {
        std::optional<Index> open;
        for (Index i = 0; i < count(); ++i) {
            if (at(i) != "\"") continue;
            if (open) {
                protect(*open, i);
                open.reset();
            } else {
                open = i;
            }
        }
        open.reset();
        for (Index i = 0; i < count(); ++i) {
            if (at(i) == "\u201C") {
                open = i;
            } else if (at(i) == "\u201D" && open) {
                protect(*open, i);
                open.reset();
            }
        }
    }

    // Takes each run without white space as one token and protects all of it or none.
    void markTechnicalTokens() {
        Index i = 0;
        while (i < count()) {
            if (text::isWhiteSpace(at(i))) {
                ++i;
                continue;
            }
            const Index start = i;
            while (i < count() && !text::isWhiteSpace(at(i))) ++i;
            if (isTechnical(start, i)) protect(start, i - 1);
        }
    }

    // An address, a path, an identifier, code, or a dotted name or number
    // ("://" needs no test of its own: it holds a "/").
    bool isTechnical(Index start, Index end) const {
        for (Index k = start; k < end; ++k) {
            const std::string_view c = at(k);
            if (c == "@" || c == "/" || c == "\\" || c == "_" || c == "`") return true;
            // A stop counts only between two word characters: "3.5" and "notes.txt" are technical,
            // while the stop that ends "done." is not, as nothing follows it in the token.
            if (c == "." && k > start && k + 1 < end && text::isWordCharacter(at(k - 1)) &&
                text::isWordCharacter(at(k + 1))) {
                return true;
            }
        }
        return false;
    }
};

// Whether the word at `start` opens a sentence: looking back over spaces and
// tabs, the text's start, a line break, a bullet "-" at a line start, or a
// sentence mark with a blank between.
bool startsSentence(const StyleScan& scan, Index start) {
    Index k = start - 1;
    while (k >= 0 && text::isSpaceOrTab(scan.at(k))) --k;
    if (k < 0) return true;
    const std::string_view c = scan.at(k);
    if (text::isNewline(c)) return true;
    if (c == "-" && (k == 0 || text::isNewline(scan.at(k - 1)))) return true;
    // The second test means at least one blank was passed. In "Hi. There" the mark is at 2 and the
    // word at 4, so the word opens a sentence; in "a.B" the mark touches the word, so it does not.
    return isSentenceMark(c) && k < start - 1;
}

bool isPronounI(std::string_view word) {
    return word == "I" || word.starts_with("I'") || word.starts_with("I\u2019");
}

std::vector<TextSpan> lowercaseSpans(const StyleScan& scan, const std::unordered_set<std::string>& protectedWords) {
    // A word that also stands in lower case in this text is taken as ordinary. The whole text is
    // read first so that later uses count: in "Lamps are here. Buy lamps." the first word may
    // become "lamps".
    WordSet usedLowercase;
    for (const ScanWord& word : scan.words) {
        if (scan.written(word) == word.lower) usedLowercase.insert(word.lower);
    }
    std::vector<TextSpan> spans;
    for (const ScanWord& word : scan.words) {
        if (!startsSentence(scan, word.start)) continue;
        if (scan.protectedAt[static_cast<std::size_t>(word.start)]) continue;
        const std::string_view first = scan.at(word.start);
        if (!text::isLetter(first) || !text::isUppercase(first)) continue;
        // A further capital, as in "USB", marks a spelling that lower case would spoil.
        bool laterUpper = false;
        for (Index k = word.start + 1; k < word.end && !laterUpper; ++k) laterUpper = text::isUppercase(scan.at(k));
        if (laterUpper) continue;
        const std::string_view written = scan.written(word);
        if (isPronounI(written) || protectedWords.contains(std::string(written))) continue;
        // A capitalised word known from neither set may be a name, so it stays as written.
        if (!commonWords().contains(word.lower) && !usedLowercase.contains(word.lower)) continue;
        spans.emplace_back(OffsetRange{word.start, word.end}, std::nullopt, word.lower);
    }
    return spans;
}

// One line is enough: it opens with "- ", or with digits, a stop and a space, as in "12. Milk".
// The marker must be the very first thing on the line, so an indented one is not seen; "3.5 km"
// fails because a digit follows the stop.
bool looksLikeList(const StyleScan& scan) {
    const Index n = scan.count();
    for (Index line = 0; line < n;) {
        if (scan.at(line) == "-" && line + 1 < n && scan.at(line + 1) == " ") return true;
        Index k = line;
        while (k < n && text::isNumber(scan.at(k))) ++k;
        if (k > line && k + 1 < n && scan.at(k) == "." && scan.at(k + 1) == " ") return true;
        // On to the next line start.
        while (line < n && !text::isNewline(scan.at(line))) ++line;
        ++line;
    }
    return false;
}

// Counts stretches of content closed by a mark or a line break, up to and including `stop`. Each
// close resets `content`, so "Wait... no." gives 2: the second and third dots find nothing to
// close. The stop in "3.5" is followed by a digit and counts as content.
int sentencesThrough(const StyleScan& scan, Index stop) {
    int sentences = 0;
    bool content = false;
    for (Index k = 0; k <= stop; ++k) {
        const std::string_view c = scan.at(k);
        if (text::isNewline(c)) {
            if (content) ++sentences;
            content = false;
        } else if (isSentenceMark(c) &&
                   (k == stop || text::isWhiteSpace(scan.at(k + 1)) || isSentenceMark(scan.at(k + 1)))) {
            if (content) ++sentences;
            content = false;
        } else if (!text::isWhiteSpace(c)) {
            content = true;
        }
    }
    return sentences + (content ? 1 : 0);
}

// Gives the span that removes the last stop, or nothing when one of the tests says to keep it.
// White space after the stop is outside the span and stays.
std::optional<TextSpan> finalStopSpan(const StyleScan& scan, const std::vector<TextSpan>& lowercase) {
    Index stop = scan.count() - 1;
    while (stop >= 0 && text::isWhiteSpace(scan.at(stop))) --stop;
    // `stop` is -1 for a blank text and 0 when nothing stands before it; turning both away also
    // keeps the read at stop - 1 in range.
    if (stop <= 0 || scan.at(stop) != ".") return std::nullopt;
    const std::string_view before = scan.at(stop - 1);
    // Dropping one dot of "Well..." would leave "Well..", so an ellipsis stays whole.
    if (before == "." || before == "\u2026") return std::nullopt;
    if (looksLikeList(scan)) return std::nullopt;
    if (text::wordCount(scan.chars) > maxPlainWords) return std::nullopt;
    if (sentencesThrough(scan, stop) > maxPlainSentences) return std::nullopt;

    Index tokenStart = stop;
    while (tokenStart > 0 && !text::isWhiteSpace(scan.at(tokenStart - 1))) --tokenStart;
    const std::string_view token = scan.chars.utf8(static_cast<std::size_t>(tokenStart), static_cast<std::size_t>(stop));
    // The token leaves out the final stop, so a stop still inside it means a form like "e.g.",
    // whose last stop belongs to the word.
    if (token.find('.') != std::string_view::npos) return std::nullopt;
    if (StyleStage::abbreviations().contains(text::lowercased(token))) return std::nullopt;

    // The stop goes together with the word before it: "Done." becomes one span with the text
    // "Done". If lowercaseSpans() has already lowered that word, its text is carried over, because
    // apply() discards the narrower span.
    if (text::isWordCharacter(before)) {
        for (auto word = scan.words.rbegin(); word != scan.words.rend(); ++word) {
            if (word->end != stop) continue;
            std::string replacement(scan.written(*word));
            for (const TextSpan& span : lowercase) {
                if (span.range.start == word->start && span.range.end == stop) replacement = span.replacement;
            }
            return TextSpan(OffsetRange{word->start, stop + 1}, std::nullopt, std::move(replacement));
        }
    }
    // Used when the stop follows something other than a word, as in "(see above).": only the stop
    // is cut.
    return TextSpan(OffsetRange{stop, stop + 1}, std::nullopt, "");
}

}  // namespace

// Compares against options(preset), so a new preset needs no edit here, only a place in
// allStylePresets. The first match wins.
std::optional<StylePreset> StyleOptions::preset() const {
    for (StylePreset preset : allStylePresets) {
        if (quillbox::options(preset) == *this) return preset;
    }
    return std::nullopt;
}

std::string_view rawValue(Capitalisation capitalisation) {
    return capitalisation == Capitalisation::sentence ? "sentence" : "lowercase";
}

std::string_view rawValue(EndingPunctuation endingPunctuation) {
    return endingPunctuation == EndingPunctuation::keep ? "keep" : "dropFinalFullStop";
}

std::string_view rawValue(StylePreset preset) {
    switch (preset) {
        case StylePreset::formal: return "formal";
        case StylePreset::casual: return "casual";
        case StylePreset::veryCasual: return "veryCasual";
    }
    return "formal";
}

// Written out apart from rawValue(), so a changed string must be changed in both.
template <>
std::optional<Capitalisation> fromRawValue<Capitalisation>(std::string_view raw) {
    if (raw == "sentence") return Capitalisation::sentence;
    if (raw == "lowercase") return Capitalisation::lowercase;
    return std::nullopt;
}

template <>
std::optional<EndingPunctuation> fromRawValue<EndingPunctuation>(std::string_view raw) {
    if (raw == "keep") return EndingPunctuation::keep;
    if (raw == "dropFinalFullStop") return EndingPunctuation::dropFinalFullStop;
    return std::nullopt;
}

// Searches by rawValue(), so the two directions cannot disagree. A title is no raw value: "Very
// casual" gives nothing.
template <>
std::optional<StylePreset> fromRawValue<StylePreset>(std::string_view raw) {
    for (StylePreset preset : allStylePresets) {
        if (rawValue(preset) == raw) return preset;
    }
    return std::nullopt;
}

std::string_view title(StylePreset preset) {
    switch (preset) {
        case StylePreset::formal: return "Formal";
        case StylePreset::casual: return "Casual";
        case StylePreset::veryCasual: return "Very casual";
    }
    return "Formal";
}

// A preset without a case here falls through to the formal options.
StyleOptions options(StylePreset preset) {
    switch (preset) {
        case StylePreset::formal: return StyleOptions::formal();
        case StylePreset::casual: return {Capitalisation::sentence, EndingPunctuation::dropFinalFullStop};
        case StylePreset::veryCasual: return {Capitalisation::lowercase, EndingPunctuation::dropFinalFullStop};
    }
    return StyleOptions::formal();
}

// Lookups compare the written characters, so an accented letter given as two code points is stored
// in its composed form.
StyleStage::StyleStage(StyleOptions options, std::unordered_set<std::string> protectedWords) : options_(options) {
    for (const std::string& word : protectedWords) protectedWords_.insert(text::nfc(word));
}

// Entries are lower case and carry no stop because finalStopSpan() looks up the lowered token
// without its last stop: "Mr." is looked up as "mr".
const WordSet& StyleStage::abbreviations() {
    static const WordSet words = {"etc", "vs", "inc", "ltd", "co", "mr", "mrs",
                                  "ms",  "dr", "jr",  "sr",  "st", "approx", "dept"};
    return words;
}

// Cuts the texts with the same scanWords() as StyleScan, so the words have the same boundaries as
// those lowercaseSpans() checks against the protected set.
std::unordered_set<std::string> StyleStage::words(const std::vector<std::string>& of) {
    std::unordered_set<std::string> words;
    for (const std::string& text : of) {
        const text::GraphemeString characters = stageCharacters(text);
        for (const ScanWord& word : scanWords(characters, lowercasedCharacters(characters))) {
            words.emplace(characters.utf8(static_cast<std::size_t>(word.start), static_cast<std::size_t>(word.end)));
        }
    }
    return words;
}

StageResult StyleStage::apply(std::string_view text) const {
    if (options_ == StyleOptions::formal() || text.empty()) return {std::string(text), {}, {}};
    const StyleScan scan(text);
    std::vector<TextSpan> spans;
    if (options_.capitalisation == Capitalisation::lowercase) spans = lowercaseSpans(scan, protectedWords_);
    if (options_.endingPunctuation == EndingPunctuation::dropFinalFullStop) {
        if (auto stop = finalStopSpan(scan, spans)) {
            // The stop's span may already contain the last word, and two spans must not cover the
            // same characters. For "Thanks." in very casual style, the lowercase span 0 to 6 is
            // removed and the stop's span 0 to 7, with the text "thanks", stands for both.
            const Index stopOffset = stop->range.end - 1;
            std::erase_if(spans, [&](const TextSpan& span) {
                return span.range.end == stopOffset && span.range.start >= stop->range.start &&
                       span.range.start < stop->range.end;
            });
            // Moved from only now, since the test above still reads its range. It goes last
            // because it ends at the last character that is not white space.
            spans.push_back(std::move(*stop));
        }
    }
    StageResult result = applySpans(std::move(spans), scan.chars, stageName, {});
    // This covers a bare stop too, although its replacement is empty.
    for (EditOp& edit : result.edits) edit.kind = EditOp::Kind::replace;
    return result;
}

}  // namespace quillbox
