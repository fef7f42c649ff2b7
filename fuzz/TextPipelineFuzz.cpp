// Feeds arbitrary bytes to the word scanner, the span applier and the
// filler, spoken-command, self-correction, counted-list, saved-spelling,
// snippet and blend stages. The input is cut at 0x01 bytes:
// the text, the text before and after the caret, then saved spellings and
// snippets as pairs cut at 0x02; the text's own bytes also drive a list of
// spans. Nothing may crash, and every result must be well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuillboxCore/Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/CountedLists.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

using namespace quillbox;

namespace {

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

void check(const StageResult& result, const text::GraphemeString& input) {
    if (!text::isValidUtf8(result.text)) __builtin_trap();
    for (const EditOp& edit : result.edits) {
        if (edit.position < 0 || edit.position > static_cast<std::int64_t>(input.size())) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> parts = split(input, '\x01');
    const std::string_view text = parts[0];
    const std::optional<std::string> before = parts.size() > 1 ? std::optional(std::string(parts[1])) : std::nullopt;
    const std::optional<std::string> after = parts.size() > 2 ? std::optional(std::string(parts[2])) : std::nullopt;

    std::vector<DictionaryRule> rules;
    std::vector<Snippet> snippets;
    for (std::size_t i = 3; i < parts.size(); ++i) {
        const std::vector<std::string_view> pair = split(parts[i], '\x02');
        const std::string first(pair[0]);
        const std::string second(pair.size() > 1 ? pair[1] : std::string_view());
        if (i % 2 == 1) {
            rules.emplace_back(first, second, false);
        } else {
            snippets.emplace_back(first, second);
        }
    }

    const text::GraphemeString characters = stageCharacters(text);
    const text::GraphemeString lowered = lowercasedCharacters(characters);
    if (lowered.size() != characters.size()) __builtin_trap();
    for (const ScanWord& word : scanWords(characters, lowered)) {
        if (word.start >= word.end || word.end > characterCount(characters)) __builtin_trap();
    }

    // Spans from the text's bytes: four offsets and a replacement index each.
    static const char* const replacements[] = {"", " ", "x", "\u00E9 ", "\r\n"};
    std::vector<TextSpan> spans;
    for (std::size_t i = 0; i + 5 <= text.size() && spans.size() < 16; i += 5) {
        const auto at = [&](std::size_t k) { return static_cast<std::ptrdiff_t>(static_cast<std::int8_t>(text[i + k])); };
        spans.emplace_back(OffsetRange{at(0), at(1)}, OffsetRange{at(2), at(3)},
                           replacements[static_cast<std::uint8_t>(text[i + 4]) % 5]);
    }
    check(applySpans(spans, characters, "fuzz", {}), characters);

    std::vector<std::string> phrases;
    for (const DictionaryRule& rule : rules) phrases.push_back(rule.heard);
    std::ptrdiff_t previousEnd = 0;
    for (const PhraseMatcher::Match& match : PhraseMatcher(phrases).matches(characters, lowered)) {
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
    return 0;
}
