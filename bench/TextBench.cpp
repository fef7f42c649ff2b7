/*
 * Times the basic text operations one by one: splitting into graphemes, walking them, lowercasing,
 * NFC normalisation and a regex search. All of them work on text from one generator, built before
 * the timed loop. The first three run on plain ASCII (argument 0) and on mixed text (argument 1)
 * and report characters per second; the last two use mixed text only.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "Support/Text/Text.hpp"

using namespace quillbox::text;

namespace {

// About 2,000 characters of dictation; the mixed text adds accents, emoji and flags.
std::string dictation(bool mixed) {
    const std::string ascii = "So I think we should move the meeting to Thursday, okay? Let's say 3 pm. ";
    // The thumbs-up with its skin tone and the flag are two code points each but one grapheme, so
    // segmentation has to join them.
    const std::string other = "Caf\u00e9 na\u00efve \U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA Stra\u00dfe. ";
    // Whole sentences are appended until the limit is reached: the 73-character ASCII one goes in
    // 28 times, giving 2,044.
    std::string text;
    while (characterCount(text) < 2000) text += mixed ? ascii + other : ascii;
    return text;
}

void segment(benchmark::State& state) {
    const std::string text = dictation(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(GraphemeString(text));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(GraphemeString(text).size()));
}
BENCHMARK(segment)->Arg(0)->Arg(1)->ArgName("mixed");

void scanCharacters(benchmark::State& state) {
    const GraphemeString text(dictation(state.range(0) != 0));
    for (auto _ : state) {
        std::size_t words = 0;
        bool inWord = false;
        for (const std::string_view character : text) {
            const bool wordCharacter = isWordCharacter(character);
            if (wordCharacter && !inWord) ++words;
            // A word is counted only where a word character follows a non-word one, so "we should"
            // adds two.
            inWord = wordCharacter;
        }
        benchmark::DoNotOptimize(words);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(scanCharacters)->Arg(0)->Arg(1)->ArgName("mixed");

void foldPerCharacter(benchmark::State& state) {
    const GraphemeString text(dictation(state.range(0) != 0));
    for (auto _ : state) benchmark::DoNotOptimize(lowercasedPerCharacter(text));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(foldPerCharacter)->Arg(0)->Arg(1)->ArgName("mixed");

void normalise(benchmark::State& state) {
    // The accents are already precomposed, so the normalised text equals the input.
    const std::string text = dictation(true);
    for (auto _ : state) benchmark::DoNotOptimize(nfc(text));
}
BENCHMARK(normalise);

void regexFindAll(benchmark::State& state) {
    const GraphemeString text(dictation(true));
    // Compiled once, so only the search is timed. It matches runs of letters: "Let's" yields "Let"
    // and "s".
    const Regex words("\\p{L}+");
    for (auto _ : state) benchmark::DoNotOptimize(words.findAll(text));
}
BENCHMARK(regexFindAll);

}  // namespace
