// Feeds arbitrary bytes to the word scanner, the span applier, every stage,
// the transcript guard and the whole pipeline driver. The input is cut at
// 0x01 bytes: the text, the text before and after the caret, then saved
// spellings and snippets as pairs cut at 0x02; the text's own bytes also
// drive a list of spans, the driver's switches and style (its first two
// bytes, so the corpus reaches every combination) and the guard's word
// timings (any doubles: negative, unordered, infinite, not a number).
// Nothing may crash, and every result must be well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/CountedLists.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"
#include "QuillboxCore/TextPipeline/ProfanityRemover.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"
#include "QuillboxCore/TextPipeline/TechnicalNotation.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"
#include "QuillboxCore/TextPipeline/TranscriptGuard.hpp"
#include "QuillboxCore/TextPipeline/WhitespaceNormalizer.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

using namespace quillbox;

namespace {

// Cuts at each separator and keeps empty pieces, so n separators give n + 1 parts: "a\x01\x01b"
// gives "a", "" and "b". Even an empty text gives one empty part, which is why callers may read
// the first part without a size test. The parts are views into the text and must not outlive its
// bytes.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Edit positions count characters of the stage's input, not bytes and not characters of its
// result, so the caller must pass the text the stage was given. A position equal to the size is
// allowed: it stands just past the last character.
void check(const StageResult& result, const text::GraphemeString& input) {
    if (!text::isValidUtf8(result.text)) __builtin_trap();
    for (const EditOp& edit : result.edits) {
        if (edit.position < 0 || edit.position > static_cast<std::int64_t>(input.size())) __builtin_trap();
    }
}

// A tagger whose answers follow the word's bytes, so that every class (and
// no class) turns up somewhere.
class HashTagger final : public LexicalTagger {
public:
    std::optional<LexicalClass> lexicalClass(std::string_view word) const override {
        // Remainders 0 to 8 are cast straight to a class by number and 9 means no class. Within
        // one run a word gets the same answer wherever it stands, so stages that ask twice see no
        // contradiction.
        const std::size_t hash = std::hash<std::string_view>{}(word) % 10;
        if (hash == 9) return std::nullopt;
        return static_cast<LexicalClass>(hash);
    }
};

// Copies the eight bytes as they are, so the offset needs no alignment and infinities and NaN come
// through. When fewer than eight bytes remain it gives 0 instead of reading past the end.
double doubleAt(std::string_view bytes, std::size_t offset) {
    double value = 0;
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void checkGuard(std::string_view text) {
    Transcription transcription;
    transcription.text = std::string(text);
    // Each timing uses up 24 bytes, and at most four are made: a text of 50 bytes gives two, as 48
    // fit and 72 do not. The loop condition also keeps the reads below inside the text.
    for (std::size_t k = 0; k < 4 && 24 * (k + 1) <= text.size(); ++k) {
        const std::size_t at = 24 * k;
        // The low three bits of the first byte set the word's length, 0 to 7, and that byte is
        // also the word's first: 'a' is 0x61, so the word is "a". The cut ignores character
        // boundaries, so a word may be ill-formed UTF-8. The last value reuses the record's first
        // eight bytes.
        transcription.words.push_back(WordTiming{std::string(text.substr(at, text[at] & 7)), doubleAt(text, at + 8),
                                                 doubleAt(text, at + 16), static_cast<float>(doubleAt(text, at))});
    }
    const auto length = static_cast<std::int64_t>(stageCharacters(text).size());
    for (const bool clean : {true, false}) {
        // The optional number is read from byte 1, so it overlaps the first record. A text of 1 to
        // 8 bytes gives 0, and only an empty text gives no number.
        const GuardedTranscript guarded = TranscriptGuard().apply(
            transcription, text.empty() ? std::nullopt : std::optional(doubleAt(text, 1)), clean);
        // A text handed on unchanged (not cleaned, or too little voice) keeps its bytes.
        if (!text::isValidUtf8(guarded.text) && guarded.text != text) __builtin_trap();
        for (const EditOp& edit : guarded.edits) {
            if (edit.position < 0 || edit.position > length) __builtin_trap();
        }
    }
}

void checkDriver(std::string_view text, const std::optional<std::string>& before, const std::optional<std::string>& after,
                 const std::vector<DictionaryRule>& rules, const std::vector<Snippet>& snippets) {
    // Built once and shared by later inputs, so a run must not depend on what an earlier one left
    // behind. The fixed "D" keeps results independent of the clock.
    static const TextPipeline pipeline(std::make_shared<SpokenNumberFormatter>(),
                                       [](Instant) { return std::string("D"); }, std::make_shared<HashTagger>());
    // The first byte is the low half. The casts to unsigned char keep bytes from 0x80 up from
    // sign-extending over the other half. Bytes 0x05 0x10 give 0x1005: bits 0 and 2 turn on
    // fillers and selfCorrection, and bit 12 drops the final full stop. A text shorter than two
    // bytes sets every bit.
    const unsigned mask = text.size() >= 2 ? static_cast<unsigned char>(text[0]) | (static_cast<unsigned char>(text[1]) << 8)
                                           : 0xFFFFu;
    TextPipelineInput input;
    input.text = std::string(text);
    input.dictionary = rules;
    input.snippets = snippets;
    // Without a 0x01 in the input both texts are absent and the context stays unset, which differs
    // from a context of empty texts.
    if (before || after) input.context = InsertionContext(before, after);
    input.clipboard = after;
    input.protectedWords = {std::string(before.value_or(""))};
    input.protectedPhrases = {std::string(after.value_or(""))};
    // The order here decides which bit drives which switch: eleven entries take bits 0 to 10, and
    // the style takes 11 and 12. Reordering changes what saved inputs exercise, and a twelfth
    // entry would share bit 11 with the capitalisation.
    bool* switches[] = {&input.options.fillers,    &input.options.spokenCommands, &input.options.selfCorrection,
                        &input.options.countedLists, &input.options.notation,     &input.options.numbers,
                        &input.options.dictionary, &input.options.snippets,       &input.options.blend,
                        &input.options.whitespace, &input.options.profanity};
    for (std::size_t k = 0; k < std::size(switches); ++k) *switches[k] = (mask >> k) & 1;
    input.options.style = StyleOptions((mask >> 11) & 1 ? Capitalisation::lowercase : Capitalisation::sentence,
                                       (mask >> 12) & 1 ? EndingPunctuation::dropFinalFullStop : EndingPunctuation::keep);
    const TextPipeline::TracedResult run = pipeline.runTraced(input);
    // Without any switch the text comes back exactly as it came.
    if (input.options == TextPipelineOptions::none()) {
        if (run.result.text != text || !run.trace.empty()) __builtin_trap();
        // Returns before the UTF-8 check, because bytes handed back untouched may be ill-formed.
        return;
    }
    // When no stage ran the text is handed back as it came (or empty, when blank).
    if (run.trace.empty()) {
        if (run.result.text != text && !run.result.text.empty()) __builtin_trap();
        return;
    }
    if (!text::isValidUtf8(run.result.text)) __builtin_trap();
    for (std::size_t k = 0; k < run.trace.size(); ++k) {
        // The trace must form a chain: a stage's output is the next stage's input, and the last
        // output is the final text.
        const std::string& next = k + 1 < run.trace.size() ? run.trace[k + 1].input : run.result.text;
        if (run.trace[k].output != next) __builtin_trap();
        // Measured anew for each stage, since earlier stages may have changed the length and
        // positions refer to the stage's own input.
        const auto length = static_cast<std::int64_t>(stageCharacters(run.trace[k].input).size());
        for (const EditOp& edit : run.trace[k].edits) {
            if (edit.position < 0 || edit.position > length) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> parts = split(input, '\x01');
    const std::string_view text = parts[0];
    // Absent and empty differ: "hi" has no text before the caret, while "hi" followed by 0x01 has
    // an empty one.
    const std::optional<std::string> before = parts.size() > 1 ? std::optional(std::string(parts[1])) : std::nullopt;
    const std::optional<std::string> after = parts.size() > 2 ? std::optional(std::string(parts[2])) : std::nullopt;

    std::vector<DictionaryRule> rules;
    std::vector<Snippet> snippets;
    for (std::size_t i = 3; i < parts.size(); ++i) {
        const std::vector<std::string_view> pair = split(parts[i], '\x02');
        const std::string first(pair[0]);
        const std::string second(pair.size() > 1 ? pair[1] : std::string_view());
        // Odd parts become spellings and even ones snippets, so part 3 is a spelling and part 4 a
        // snippet. A part without 0x02 has an empty second half.
        if (i % 2 == 1) {
            rules.emplace_back(first, second, false);
        } else {
            snippets.emplace_back(first, second);
        }
    }

    const text::GraphemeString characters = stageCharacters(text);
    const text::GraphemeString lowered = lowercasedCharacters(characters);
    // Both forms are scanned side by side, so lowercasing must keep one character for one, or
    // offsets would drift apart.
    if (lowered.size() != characters.size()) __builtin_trap();
    for (const ScanWord& word : scanWords(characters, lowered)) {
        if (word.start >= word.end || word.end > characterCount(characters)) __builtin_trap();
    }

    // Spans from the text's bytes: four offsets and a replacement index each.
    static const char* const replacements[] = {"", " ", "x", "\u00E9 ", "\r\n"};
    std::vector<TextSpan> spans;
    for (std::size_t i = 0; i + 5 <= text.size() && spans.size() < 16; i += 5) {
        // The signed cast gives offsets from -128 to 127, so ranges may be negative, reversed,
        // overlapping or past the end. The bytes "abcde" give 97 to 98, 99 to 100 and, as 101 % 5
        // is 1, the replacement " ".
        const auto at = [&](std::size_t k) { return static_cast<std::ptrdiff_t>(static_cast<std::int8_t>(text[i + k])); };
        spans.emplace_back(OffsetRange{at(0), at(1)}, OffsetRange{at(2), at(3)},
                           replacements[static_cast<std::uint8_t>(text[i + 4]) % 5]);
    }
    check(applySpans(spans, characters, "fuzz", {}), characters);

    std::vector<std::string> phrases;
    for (const DictionaryRule& rule : rules) phrases.push_back(rule.heard);
    std::ptrdiff_t previousEnd = 0;
    for (const PhraseMatcher::Match& match : PhraseMatcher(phrases).matches(characters, lowered)) {
        // Matches must be non-empty, in order and without overlap; one may start exactly where the
        // previous ended.
        if (match.range.start < previousEnd || match.range.end <= match.range.start) __builtin_trap();
        previousEnd = match.range.end;
    }

    check(FillerRemover().apply(text), characters);
    check(SpokenCommands(SpokenCommandTable::entries()).apply(text), characters);
    check(SelfCorrection().apply(text), characters);
    check(CountedLists().apply(text), characters);
    check(DictionaryReplacer(rules).apply(text), characters);
    (void)DictionaryReplacer::addedSpelling(text, before.value_or(""), rules);
    (void)casingOrJoinedRules(rules);
    const SnippetExpander expander(snippets, Instant{}, after, [](Instant) { return std::string("D"); });
    check(expander.apply(text), characters);
    (void)expander.matchingTriggers(text);

    std::vector<std::string> written;
    for (const DictionaryRule& rule : rules) written.push_back(rule.written);
    check(BlendStage(InsertionContext(before, after), BlendStage::firstWords(written)).apply(text), characters);
    check(BlendStage(std::nullopt, {}).apply(text), characters);

    // This stage returns plain text without edits, so only its encoding can be checked.
    if (!text::isValidUtf8(WhitespaceNormalizer().apply(text))) __builtin_trap();
    // The formatter only proposes spans; applying them gives a result whose edits can be checked.
    check(applySpans(SpokenNumberFormatter().spans(text), characters, "number format", {}), characters);
    // The formal style hands the text back exactly as it came, bytes included.
    if (StyleStage(StyleOptions::formal(), {}).apply(text).text != text) __builtin_trap();
    for (const StyleOptions style : {options(StylePreset::casual), options(StylePreset::veryCasual),
                                     StyleOptions(Capitalisation::lowercase, EndingPunctuation::keep)}) {
        check(StyleStage(style, StyleStage::words(written)).apply(text), characters);
    }
    check(TechnicalNotation(phrases).apply(text), characters);
    const std::unordered_set<std::string> protectedWords = StyleStage::words(written);
    check(ProfanityRemover(protectedWords, phrases, std::make_shared<HashTagger>()).apply(text), characters);
    // Also runs with nothing protected and no tagger, so the stage must cope with a null one.
    check(ProfanityRemover({}, {}, nullptr).apply(text), characters);
    checkGuard(text);
    checkDriver(text, before, after, rules, snippets);
    return 0;
}
