/*
 * Runs the complete text pipeline, with its options taken from TextPipelineOptions::all(), on
 * generated speech of 150 or 2,000 words in a formal or very casual style. The benchmarks share
 * one pipeline, created on first use with a WordNet tagger, a number formatter and a fixed date
 * text. Most report the time of a whole run; the last one adds up the milliseconds each stage
 * reports and shows the averages as counters.
 */
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

using namespace quillbox;

namespace {

// Dictated speech that gives every stage work: fillers and repeats, spoken
// punctuation, a self-correction, spelled letters, spoken numbers and times,
// saved spellings, a snippet trigger and some swearing.
std::string dictation(std::size_t words) {
    const std::string sentence =
        "um so I think we should we should move the chat gpt review to Thursday at three thirty pm, no, four pm "
        "comma and then send the A P I notes to my sig period honestly the fucking build broke again and "
        "the kubernetes cluster costs twenty five dollars and fifty cents a day new line ";
    std::string text;
    while (text::wordCount(text) < words) text += sentence;
    return text;
}

TextPipelineInput input(std::size_t words, StyleOptions style) {
    TextPipelineInput in;
    in.text = dictation(words);
    // "jira" is not in the dictation, so it is a rule without a match, as is the snippet "today"
    // below.
    in.dictionary = {DictionaryRule("chat gpt", "ChatGPT", false), DictionaryRule("kubernetes", "Kubernetes", true),
                     DictionaryRule("jira", "Jira", false)};
    in.snippets = {Snippet("my sig", "Best, Sam"), Snippet("today", "{date}")};
    // The text before ends with a line break, so the dictation starts on a new line; nothing is
    // given for the text after it.
    in.context = InsertionContext("Notes for the Kestrel launch:\n", std::nullopt);
    in.options = TextPipelineOptions::all();
    // Has to follow the assignment of all(), which replaces the whole options object and would
    // overwrite the style.
    in.options.style = style;
    in.protectedWords = {"Quillbox"};
    return in;
}

const TextPipeline& pipeline() {
    static const TextPipeline value = [] {
        auto tagger = std::make_shared<WordNetLexicalTagger>();
        // Done while the shared pipeline is being built, ahead of the timed loops, so the first
        // iteration does not pay for it.
        tagger->prewarm();
        return TextPipeline(std::make_shared<SpokenNumberFormatter>(), [](Instant) { return std::string("today"); },
                            tagger);
    }();
    return value;
}

void runPipeline(benchmark::State& state, std::size_t words, StyleOptions style) {
    // Fetched before the loop: the first call builds the pipeline, and that must stay out of the
    // timing.
    const TextPipeline& p = pipeline();
    const TextPipelineInput in = input(words, style);
    for (auto _ : state) benchmark::DoNotOptimize(p.run(in));
    state.counters["words"] = static_cast<double>(text::wordCount(in.text));
}

void BM_Pipeline150WordsFormal(benchmark::State& state) { runPipeline(state, 150, StyleOptions::formal()); }
void BM_Pipeline150WordsVeryCasual(benchmark::State& state) {
    runPipeline(state, 150, options(StylePreset::veryCasual));
}
void BM_Pipeline2000WordsFormal(benchmark::State& state) { runPipeline(state, 2000, StyleOptions::formal()); }

// Where the time goes: the traced run's per-stage milliseconds, averaged.
void BM_Pipeline150WordsStages(benchmark::State& state) {
    const TextPipeline& p = pipeline();
    const TextPipelineInput in = input(150, StyleOptions::formal());
    std::map<std::string, double> totals;
    for (auto _ : state) {
        const TextPipelineResult result = p.run(in);
        // A name seen for the first time starts at 0, so the stages need no list here.
        for (const auto& [name, millis] : result.stageMillis) totals[name] += millis;
    }
    for (const auto& [name, millis] : totals) {
        // Turns a sum in milliseconds into microseconds per run: 5 ms over 100 iterations gives
        // 50.
        state.counters[name + " us"] = millis * 1000.0 / static_cast<double>(state.iterations());
    }
}

}  // namespace

BENCHMARK(BM_Pipeline150WordsFormal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pipeline150WordsVeryCasual)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pipeline2000WordsFormal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pipeline150WordsStages)->Unit(benchmark::kMicrosecond);
