/*
 * Times the dictionary, snippet and blend stages, and the word scanner and span applier by
 * themselves, on generated dictations. Most benchmarks run four times, for 150 and 2,000 words,
 * each plain and mixed. Input text and rule lists are built before the timed loop, while the stage
 * objects are constructed inside it, so their setup counts towards the result. After the loop each
 * of these records the real word count and the bytes processed.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

using namespace quillbox;

namespace {

// A dictation of about `words` words with a few saved spellings and snippet
// triggers in it; a mixed one also has accents and an emoji, which take the
// text off the all-ASCII path.
std::string dictation(std::size_t words, bool mixed = false) {
    const std::string sentence =
        "So I think we should move the chat gpt review to Thursday, and then send it to my address. " +
        std::string(mixed ? "The caf\u00E9 team said kubernetes is fine \U0001F44D" : "The cafe team said kubernetes is fine") +
        ", but the jira board needs another pass before we ship. ";
    // Only whole sentences are added, so the text overshoots: the plain one has 36 words, and
    // asking for 150 gives five copies, 180 words. The "words" counter shows the real figure.
    std::string text;
    while (text::wordCount(text) < words) text += sentence;
    return text;
}

std::vector<DictionaryRule> savedSpellings() {
    std::vector<DictionaryRule> rules = {
        {"chat gpt", "ChatGPT", false}, {"kubernetes", "Kubernetes", true}, {"jira", "Jira", false},
        {"caf\u00E9 team", "Caf\u00E9 Team", false}, {"thursday", "Thursday", false},
    };
    // Forty-five more, spread over the alphabet as names and terms are.
    for (int i = 0; i < 45; ++i) {
        // The number keeps the stems distinct once the letters wrap around: 0 gives "aerm0" and 26
        // gives "aerm26". None of these phrases is in the dictation, so they add the cost of rules
        // that find nothing.
        const std::string stem = std::string(1, static_cast<char>('a' + i % 26)) + "erm" + std::to_string(i);
        rules.push_back({stem + " name", "T" + stem, false});
    }
    return rules;
}

std::vector<Snippet> snippets() {
    // Only "my address" occurs in the dictation; the other nine triggers are there to be looked
    // for without a hit.
    std::vector<Snippet> list = {{"my address", "1 Main Street\nSpringfield"}, {"sig", "Best,\n{date}"}};
    for (int i = 0; i < 8; ++i) list.push_back({"snippet " + std::to_string(i), "expansion {clipboard}"});
    return list;
}

const Instant now{};

// Ignores its argument, so date formatting adds no real cost to the snippet stage; defaultDate
// times the real formatter separately.
std::string fixedDate(Instant) { return "January 5, 2024"; }

// Called after the timed loop, so counting the words does not affect the timing.
void setWords(benchmark::State& state, const std::string& text) {
    state.counters["words"] = static_cast<double>(text::wordCount(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void scanning(benchmark::State& state) {
    const std::string text = dictation(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        // Splitting and lowercasing stay inside the loop, so the figure covers the whole way from
        // a plain string to scanned words.
        const text::GraphemeString characters = stageCharacters(text);
        const text::GraphemeString lowered = lowercasedCharacters(characters);
        benchmark::DoNotOptimize(scanWords(characters, lowered));
    }
    setWords(state, text);
}
BENCHMARK(scanning)->ArgsProduct({{150, 2000}, {0, 1}})->ArgNames({"words", "mixed"})->Unit(benchmark::kMicrosecond);

void applier(benchmark::State& state) {
    const std::string text = dictation(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const text::GraphemeString characters = stageCharacters(text);
    // Re-case every word.
    std::vector<TextSpan> spans;
    // Each span covers one word and replaces it with its lowercase form, so "Thursday" becomes
    // "thursday". This is the dense case, with as many edits as words.
    for (const ScanWord& word : scanWords(characters, lowercasedCharacters(characters))) {
        spans.emplace_back(OffsetRange{word.start, word.end}, std::nullopt, word.lower);
    }
    for (auto _ : state) benchmark::DoNotOptimize(applySpans(spans, characters, "bench", {}));
    setWords(state, text);
}
BENCHMARK(applier)->ArgsProduct({{150, 2000}, {0, 1}})->ArgNames({"words", "mixed"})->Unit(benchmark::kMicrosecond);

void dictionaryStage(benchmark::State& state) {
    const std::string text = dictation(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const std::vector<DictionaryRule> rules = savedSpellings();
    // The replacer is rebuilt each time, so preparing all 50 rules is part of the measured cost.
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryReplacer(rules).apply(text));
    setWords(state, text);
}
BENCHMARK(dictionaryStage)->ArgsProduct({{150, 2000}, {0, 1}})->ArgNames({"words", "mixed"})->Unit(benchmark::kMicrosecond);

void snippetStage(benchmark::State& state) {
    const std::string text = dictation(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const std::vector<Snippet> list = snippets();
    // The expander is likewise built per iteration, from ten snippets, a fixed clipboard text and
    // a fixed date.
    for (auto _ : state) benchmark::DoNotOptimize(SnippetExpander(list, now, "clip", fixedDate).apply(text));
    setWords(state, text);
}
BENCHMARK(snippetStage)->ArgsProduct({{150, 2000}, {0, 1}})->ArgNames({"words", "mixed"})->Unit(benchmark::kMicrosecond);

void blendStage(benchmark::State& state) {
    const std::string text = dictation(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    std::vector<std::string> written;
    for (const DictionaryRule& rule : savedSpellings()) written.push_back(rule.written);
    // A long text before the insertion point, ending in a comma and two spaces, shows whether the
    // cost grows with the context as well as with the dictation.
    const std::string before = dictation(2000) + "and then,  ";
    for (auto _ : state) {
        // Both the context and the first words of the 50 written forms are prepared anew in each
        // iteration.
        const BlendStage stage(InsertionContext(before, " more text"), BlendStage::firstWords(written));
        benchmark::DoNotOptimize(stage.apply(text));
    }
    setWords(state, text);
}
BENCHMARK(blendStage)->ArgsProduct({{150, 2000}, {0, 1}})->ArgNames({"words", "mixed"})->Unit(benchmark::kMicrosecond);

void addedSpelling(benchmark::State& state) {
    const std::string text = dictation(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const std::vector<DictionaryRule> rules = savedSpellings();
    // Computed once beforehand, so the loop times only addedSpelling, given the text before and
    // after replacement and the rules.
    const std::string output = DictionaryReplacer(rules).applyTo(text);
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryReplacer::addedSpelling(text, output, rules));
    setWords(state, text);
}
BENCHMARK(addedSpelling)->ArgsProduct({{150, 2000}, {0, 1}})->ArgNames({"words", "mixed"})->Unit(benchmark::kMicrosecond);

void defaultDate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SnippetExpander::defaultDateFormatter(now));
}
BENCHMARK(defaultDate)->Unit(benchmark::kMicrosecond);

}  // namespace
