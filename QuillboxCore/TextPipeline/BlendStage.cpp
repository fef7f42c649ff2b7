/*
 * Fits dictated text to its surroundings with at most two edits: one re-cases the first word, the
 * other removes a final full stop. apply() segments the text into characters, lets the text before
 * the caret choose the case and the text after it decide about the stop, then hands the collected
 * spans to applySpans(). Offsets in spans count characters, not bytes. A first word found among
 * the protected words keeps its case.
 */
#include "QuillboxCore/TextPipeline/BlendStage.hpp"

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/CharacterTests.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

// `leave` keeps the word as it was dictated.
enum class CaretCase { lowercase, capitalize, leave };

// An absent side equals only another absent side, not an empty text.
bool equivalent(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return text::canonicallyEquivalent(*a, *b);
}

// What the text before the caret asks of the first word.
CaretCase caretCase(const std::optional<InsertionContext>& context) {
    // With nothing known about the text before, the caret is treated as the start of a text.
    if (!context || !context->before) return CaretCase::capitalize;
    std::string_view before = *context->before;
    // Walk back over the white space at the end, from the last character.
    std::string_view last = text::lastCharacter(before);
    while (!last.empty() && text::isWhiteSpace(last)) {
        // A line break outranks what stands before it: after "Hello," and a newline the word is
        // still capitalized.
        if (text::isNewline(last)) return CaretCase::capitalize;
        before.remove_suffix(last.size());
        last = text::lastCharacter(before);
    }
    // The text before was empty or only white space.
    if (last.empty()) return CaretCase::capitalize;
    // The sentence is still running: for "Hello, " the walk skips the space and stops at the
    // comma.
    if (text::isLetter(last) || text::isNumber(last) || last == "," || last == ";") return CaretCase::lowercase;
    if (last == "." || last == "!" || last == "?" || last == ":" || last == "\u2026") return CaretCase::capitalize;
    // Other characters, such as an opening bracket, give no clue about the case.
    return CaretCase::leave;
}

// Whether more text follows the caret on its line.
bool textFollowsOnTheLine(const std::optional<InsertionContext>& context) {
    if (!context || !context->after) return false;
    std::string_view after = *context->after;
    std::string_view first = text::firstCharacter(after);
    while (!first.empty() && text::isSpaceOrTab(first)) {
        after.remove_prefix(first.size());
        first = text::firstCharacter(after);
    }
    // The walk stops at a line break, which is white space, so text on the next line does not
    // count: " now" gives true, a newline and "now" gives false.
    return !first.empty() && !text::isWhiteSpace(first);
}

bool isPronounI(std::string_view word) {
    return word == "I" || word.starts_with("I'") || word.starts_with("I\u2019");
}

}  // namespace

bool InsertionContext::operator==(const InsertionContext& other) const {
    return equivalent(before, other.before) && equivalent(after, other.after);
}

BlendStage::BlendStage(std::optional<InsertionContext> context, std::unordered_set<std::string> protectedWords)
    : context_(std::move(context)) {
    // Normalised so that composed and decomposed spellings of a word become one entry.
    for (const std::string& word : protectedWords) protectedWords_.insert(text::nfc(word));
}

std::unordered_set<std::string> BlendStage::firstWords(const std::vector<std::string>& of) {
    std::unordered_set<std::string> words;
    for (const std::string& text : of) {
        if (text::isAscii(text)) {
            // Each byte is a character here (CR LF is no word character either way).
            const auto word = [&](std::size_t k) { return k < text.size() && detail::isWordCharacter(std::string_view(&text[k], 1)); };
            std::size_t start = 0;
            while (start < text.size() && !word(start)) ++start;
            if (start == text.size()) continue;
            // An apostrophe is taken only together with a word character after it: "don't" stays
            // whole, while "dogs' bowl" yields "dogs". At the end of the text, text[end] reads the
            // string's terminating zero, which ends the loop.
            std::size_t end = start + 1;
            while (word(end) || (text[end] == '\'' && word(end + 1))) end += word(end) ? 1 : 2;
            words.emplace(text.substr(start, end - start));
            continue;
        }
        const text::GraphemeString characters = stageCharacters(text);
        const std::vector<ScanWord> scanned = scanWords(characters, lowercasedCharacters(characters));
        if (scanned.empty()) continue;
        const ScanWord& first = scanned.front();
        words.emplace(characters.utf8(static_cast<std::size_t>(first.start), static_cast<std::size_t>(first.end)));
    }
    return words;
}

// With "Hi, " before the caret and " now" after it, "Hello there." becomes "hello there", provided
// "Hello" is not protected.
StageResult BlendStage::apply(std::string_view text) const {
    if (text.empty()) return {std::string(), {}, {}};
    const text::GraphemeString characters = stageCharacters(text);
    const std::size_t n = characters.size();
    std::vector<TextSpan> spans;

    // The first word.
    std::size_t start = 0;
    while (start < n && text::isWhiteSpace(characters[start])) ++start;
    // A text that opens with a digit, a quotation mark or other punctuation keeps its first word
    // as it is.
    if (start < n && text::isLetter(characters[start])) {
        // A letter after white space (or at the start) opens a word, and a
        // word holds no white space: scan the characters up to the next.
        std::size_t headEnd = start + 1;
        while (headEnd < n && !text::isWhiteSpace(characters[headEnd])) ++headEnd;
        // Only this head is scanned, so the cost does not grow with the length of the whole text.
        text::GraphemeString head;
        head.reserve(characters.utf8(start, headEnd).size(), headEnd - start);
        for (std::size_t i = start; i < headEnd; ++i) head.appendCharacter(characters[i]);
        const std::vector<ScanWord> words = scanWords(head, lowercasedCharacters(head));
        // Scanned offsets count from the start of the head, so `start` is added. Without a scanned
        // word the range is just the opening letter.
        const std::size_t end = start + (words.empty() ? 1 : static_cast<std::size_t>(words.front().end));
        const std::string_view word = characters.utf8(start, end);
        if (!protectedWords_.contains(std::string(word)) && !isPronounI(word)) {
            const OffsetRange range{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end)};
            switch (caretCase(context_)) {
                case CaretCase::lowercase: {
                    // A capital after the first letter marks a word such as "NASA" or "McDonald",
                    // which keeps its case; "Hello" has none and becomes "hello".
                    bool laterUpper = false;
                    for (std::size_t i = start + 1; i < end && !laterUpper; ++i) laterUpper = text::isUppercase(characters[i]);
                    if (text::isUppercase(characters[start]) && !laterUpper) {
                        std::string lowered = text::lowercased(characters[start]);
                        lowered.append(characters.utf8(start + 1, end));
                        spans.emplace_back(range, std::nullopt, std::move(lowered));
                    }
                    break;
                }
                case CaretCase::capitalize:
                    if (auto capitalized = capitalizedWord(characters, range.start, range.end)) {
                        spans.emplace_back(range, std::nullopt, std::move(*capitalized));
                    }
                    break;
                case CaretCase::leave: break;
            }
        }
    }

    // The final full stop.
    if (textFollowsOnTheLine(context_)) {
        // Ends up just past the last character that is not white space, so "Done. " still has its
        // stop found and keeps the trailing space.
        std::size_t last = n;
        while (last > 0 && text::isWhiteSpace(characters[last - 1])) --last;
        // A stop with another one before it belongs to a run such as "Wait..." and stays; a text
        // that is only "." loses it.
        if (last > 0 && characters[last - 1] == "." && (last == 1 || characters[last - 2] != ".")) {
            const auto stop = static_cast<std::ptrdiff_t>(last - 1);
            // An empty replacement deletes the character.
            spans.emplace_back(OffsetRange{stop, stop + 1}, std::nullopt, "");
        }
    }

    return applySpans(std::move(spans), characters, stageName, {});
}

}  // namespace quillbox
