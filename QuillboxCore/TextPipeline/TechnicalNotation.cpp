/*
 * Joins spelled-out capitals into one acronym and writes the USB connector types with a hyphen.
 * For each text, apply builds one NotationScan, which splits it into characters and words and
 * marks the characters that must stay as they are. Its spans method then walks the words from left
 * to right and collects replacements, and add drops any that touch a marked character, so the
 * marking has to be finished before the walk starts. Positions are indexes of characters, not
 * bytes, and applySpans reads them against the same character sequence.
 */
#include "QuillboxCore/TextPipeline/TechnicalNotation.hpp"

#include <optional>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

using Index = std::ptrdiff_t;

bool isApostropheMark(std::string_view c) { return c == "'" || c == "\u2019"; }

// The text without a trailing "'s" or "’s".
std::string_view withoutPossessive(std::string_view text) {
    // The size must exceed the suffix, so a text that is nothing but "'s" comes back whole and not
    // empty.
    for (std::string_view suffix : {std::string_view("'s"), std::string_view("\u2019s")}) {
        if (text.size() > suffix.size() && text.ends_with(suffix)) return text.substr(0, text.size() - suffix.size());
    }
    return text;
}

bool isConnectorLetter(std::string_view c) { return c == "A" || c == "B" || c == "C"; }

class NotationScan {
public:
    NotationScan(std::string_view in, const PhraseMatcher& phrases)
        : chars_(stageCharacters(in)), lowered_(lowercasedCharacters(chars_)), words_(scanWords(chars_, lowered_)),
          protectedAt_(chars_.size(), false) {
        // All marks are set here in the constructor, because spans() is const and only reads them
        // through add.
        for (const PhraseMatcher::Match& match : phrases.matches(chars_, lowered_)) {
            protect(match.range.start, match.range.end);
        }
        markCode();
        markTokens();
    }

    std::vector<TextSpan> spans(const std::unordered_map<std::string, std::string>& spellings) const {
        std::vector<TextSpan> out;
        const Index count = wordCount();
        Index i = 0;
        while (i < count) {
            const std::string_view text = bare(i);
            const bool connectorsAllowed = !contextBefore(i);
            if (connectorsAllowed) {
                // Takes "USB C" written as two words. The length test rejects "USB's C", whose
                // bare form is also "USB".
                if (text == "USB" && length(i) == 3 && i + 1 < count && letterOf(i + 1) &&
                    isConnectorLetter(*letterOf(i + 1)) && gapIsBlanks(i)) {
                    const std::string letter(*letterOf(i + 1));
                    const auto spelled = spellings.find("usb" + text::lowercased(letter));
                    // The range ends one character after the letter's start, so in "USB C's" only
                    // "USB C" is replaced and the "'s" stays.
                    add(out, OffsetRange{word(i).start, word(i + 1).start + 1},
                        spelled != spellings.end() ? spelled->second : "USB-" + letter);
                    // Both words are used up even when add drops the span, so the letter cannot
                    // start a run of its own.
                    i += 2;
                    continue;
                }
                // The empty case is split off because size() - 1 would wrap around and substr
                // would throw.
                const std::string_view last = text.empty() ? std::string_view() : text.substr(text.size() - 1);
                // Takes "USBC" written as one word. Four characters are replaced, which again
                // leaves a possessive ending in place.
                if (text::characterCount(text) == 4 && text.starts_with("USB") && isConnectorLetter(last)) {
                    add(out, OffsetRange{word(i).start, word(i).start + 4}, "USB-" + std::string(last));
                    i += 1;
                    continue;
                }
            }
            if (!letterOf(i)) {
                ++i;
                continue;
            }
            // letterRun returns an index greater than i whether or not it adds a span, so the walk
            // moves on and does not visit a word twice.
            i = letterRun(i, connectorsAllowed, spellings, out);
        }
        return out;
    }

    const text::GraphemeString& characters() const { return chars_; }

private:
    Index wordCount() const { return static_cast<Index>(words_.size()); }
    const ScanWord& word(Index i) const { return words_[static_cast<std::size_t>(i)]; }
    Index length(Index i) const { return word(i).end - word(i).start; }
    std::string_view at(Index p) const { return chars_[static_cast<std::size_t>(p)]; }
    Index count() const { return characterCount(chars_); }
    std::string_view written(Index i) const {
        return chars_.utf8(static_cast<std::size_t>(word(i).start), static_cast<std::size_t>(word(i).end));
    }
    std::string_view bare(Index i) const { return withoutPossessive(written(i)); }

    // The letter of a letter word: one ASCII capital, possibly with "'s".
    std::optional<std::string_view> letterOf(Index i) const {
        // The test is on a single byte from A to Z, so an accented capital does not count as a
        // letter word.
        const std::string_view text = bare(i);
        if (text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z') return text;
        return std::nullopt;
    }

    // Both gap tests read word a + 1, so the caller must know that it exists. Words that touch,
    // with no gap at all, do not pass this one.
    bool gapIsBlanks(Index a) const {
        return word(a).end < word(a + 1).start && onlySpacesOrTabs(chars_, word(a).end, word(a + 1).start);
    }
    bool gapIs(Index a, std::string_view mark) const {
        return word(a + 1).start - word(a).end == 1 && at(word(a).end) == mark;
    }

    bool contextBefore(Index i) const {
        // The lower bound is held at 0 for the first words of the text: for i = 1 only word 0 is
        // looked at.
        for (Index k = std::max<Index>(0, i - 3); k < i; ++k) {
            if (TechnicalNotation::contextWords().contains(word(k).lower)) return true;
        }
        return false;
    }

    bool atSentenceStart(Index p) const {
        // Blanks before p are skipped, and reaching the beginning of the text counts as a sentence
        // start. "\r\n" is compared as one unit because a grapheme cluster keeps the pair
        // together.
        Index k = p - 1;
        while (k >= 0 && text::isSpaceOrTab(at(k))) --k;
        if (k < 0) return true;
        const std::string_view c = at(k);
        return c == "." || c == "!" || c == "?" || c == "\n" || c == "\r" || c == "\r\n";
    }

    Index letterRun(Index i, bool connectorsAllowed, const std::unordered_map<std::string, std::string>& spellings,
                    std::vector<TextSpan>& out) const {
        std::string letters(*letterOf(i));
        Index last = i;
        bool dotted = false;
        // A letter carrying "'s" is longer than one character, so it can end a run but not
        // continue it: "A P I's" stops at the I.
        while (last + 1 < wordCount() && length(last) == 1) {
            if (!letterOf(last + 1)) break;
            const bool dot = gapIs(last, ".");
            // Blanks, one dot or one hyphen may join two letters, and a run may mix them. A gap of
            // a dot followed by a space is two characters that are not all blanks, so it ends the
            // run.
            if (!gapIsBlanks(last) && !dot && !gapIs(last, "-")) break;
            dotted = dotted || dot;
            ++last;
            letters += *letterOf(last);
        }
        const Index after = last + 1;
        const bool hasFollowing = after < wordCount();
        const std::size_t n = letters.size();

        const bool holdsI = letters.find('I') != std::string::npos;
        const bool allSame = letters.find_first_not_of(letters[0]) == std::string::npos;
        if (n == 1) return after;
        if ((n == 2 || allSame) && holdsI) return after;
        // Letters before a capitalised word may be initials, so "J R Smith" is left alone.
        if (hasFollowing && text::isUppercase(at(word(after).start)) && length(after) >= 2) return after;
        if (hasFollowing && letters[0] == 'A' && atSentenceStart(word(i).start)) return after;

        Index end = word(last).start + 1;
        // The dot after the last letter may belong to the acronym or end the sentence. In "the
        // U.S. market" end is 7, the dot's index, and the next word starts at 9 in lower case, so
        // end becomes 8 and the result is "the US market". With nothing after "U.S." the dot is
        // kept as the full stop.
        if (dotted && end < count() && at(end) == ".") {
            const bool possessive = end + 2 < count() && isApostropheMark(at(end + 1)) && at(end + 2) == "s";
            bool lowerFollows = false;
            if (hasFollowing) {
                const Index next = word(after).start;
                lowerFollows = next > end + 1 && onlySpacesOrTabs(chars_, end + 1, next) && text::isLowercase(at(next));
            }
            if (possessive || lowerFollows) ++end;
        }

        std::string replacement = letters;
        if (connectorsAllowed && n == 4 && letters.starts_with("USB") && isConnectorLetter(letters.substr(3))) {
            replacement = "USB-" + letters.substr(3);
        }
        // Looked up last, so the user's spelling wins over both the plain joined letters and the
        // "USB-" form.
        if (const auto spelled = spellings.find(text::lowercased(letters)); spelled != spellings.end()) {
            replacement = spelled->second;
        }
        add(out, OffsetRange{word(i).start, end}, std::move(replacement));
        return after;
    }

    void add(std::vector<TextSpan>& out, OffsetRange range, std::string replacement) const {
        // One protected character is enough to drop the whole replacement; a span is not shortened
        // to fit.
        for (Index k = range.start; k < range.end; ++k) {
            if (protectedAt_[static_cast<std::size_t>(k)]) return;
        }
        out.emplace_back(range, std::nullopt, std::move(replacement));
    }

    void protect(Index from, Index to) {
        for (Index k = from; k < to; ++k) protectedAt_[static_cast<std::size_t>(k)] = true;
    }

    void markCode() {
        std::optional<Index> open;
        for (Index i = 0; i < count(); ++i) {
            if (at(i) != "`") continue;
            // Backticks are taken in pairs, and both marks are protected with what lies between
            // them. One left open protects everything to the end of the text.
            if (open) {
                protect(*open, i + 1);
                open.reset();
            } else {
                open = i;
            }
        }
        if (open) protect(*open, count());
    }

    void markTokens() {
        Index i = 0;
        while (i < count()) {
            if (text::isWhiteSpace(at(i))) {
                ++i;
                continue;
            }
            const Index start = i;
            while (i < count() && !text::isWhiteSpace(at(i))) ++i;
            if (isToken(start, i)) protect(start, i);
        }
    }

    // A path, an address, an identifier or code; or a dotted name such as
    // "example.com" (while "U.S." and "e.g." are letters with stops).
    bool isToken(Index start, Index end) const {
        for (Index k = start; k < end; ++k) {
            const std::string_view c = at(k);
            if (c == "/" || c == "\\" || c == "@" || c == "_" || c == "`") return true;
        }
        // The piece is split at its dots. "example.com" gives two pieces, one of them long, and is
        // a token. "Hello." gives one, as the empty piece after the dot is not counted, and "U.S."
        // gives two that are one character each.
        int pieces = 0;
        bool longPiece = false;
        Index k = start;
        while (k <= end) {
            Index pieceEnd = k;
            while (pieceEnd < end && at(pieceEnd) != ".") ++pieceEnd;
            // One piece, k..<pieceEnd, without a trailing "'s" and trimmed of punctuation.
            Index a = k;
            Index b = pieceEnd;
            // Without this cut the second piece of "U.S's" would be three characters long, and the
            // letters would be protected as a dotted name.
            if (b - a >= 2 && at(b - 1) == "s" && isApostropheMark(at(b - 2))) b -= 2;
            while (a < b && text::isPunctuation(at(a))) ++a;
            while (b > a && text::isPunctuation(at(b - 1))) --b;
            if (b > a) {
                ++pieces;
                longPiece = longPiece || b - a > 1;
            }
            k = pieceEnd + 1;
        }
        return pieces >= 2 && longPiece;
    }

    // Members are initialised in the order declared here: lowered_ needs chars_, words_ needs
    // both, and protectedAt_ takes its size from chars_.
    text::GraphemeString chars_;
    text::GraphemeString lowered_;
    std::vector<ScanWord> words_;
    std::vector<bool> protectedAt_;
};

bool lettersOnly(const text::GraphemeString& characters) {
    for (std::string_view c : characters) {
        if (!text::isLetter(c)) return false;
    }
    return true;
}

}  // namespace

TechnicalNotation::TechnicalNotation(std::vector<std::string> protectedPhrases)
    : protectedPhrases_(std::move(protectedPhrases)), matcher_(protectedPhrases_) {
    for (const std::string& phrase : protectedPhrases_) {
        const text::GraphemeString characters = stageCharacters(phrase);
        // A phrase such as "USB-C" gets no entry because of its hyphen, but it still reaches the
        // matcher.
        if (characters.size() < 2 || !lettersOnly(characters)) continue;
        spellings_.emplace(text::lowercased(characters.utf8()), characters.str());
    }
}

const WordSet& TechnicalNotation::contextWords() {
    // Entries must be lower case, since they are compared with the lower-cased form of a word.
    static const WordSet words = {"label", "spell", "spelled", "identifier", "variable", "symbol"};
    return words;
}

StageResult TechnicalNotation::apply(std::string_view text) const {
    if (text.empty()) return {std::string(), {}, {}};
    const NotationScan scan(text, matcher_);
    return applySpans(scan.spans(spellings_), scan.characters(), stageName, {});
}

}  // namespace quillbox
