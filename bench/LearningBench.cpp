/*
 * Times two parts of correction learning: finding a user's correction inside a long text field,
 * and suggesting spellings from many past takes. Both draw their text from one small word list
 * with fixed seeds, so each run measures the same input. That input is built before the timed
 * loop, and the number of results goes into the label.
 */
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuillboxCore/Learning/CorrectionLearner.hpp"
#include "QuillboxCore/Learning/SpellingSuggester.hpp"

using namespace quillbox;

namespace {

const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = {
        "the", "meeting", "moved", "to", "Thursday", "and", "we", "deploy", "kubernetis", "on", "novadesk", "with",
        "quill", "box", "notes", "about", "zorbex", "panel", "release", "plan", "okay", "so", "then", "review"};
    return words;
}

std::string sentence(std::mt19937& random, std::size_t words) {
    std::string text;
    for (std::size_t k = 0; k < words; ++k) {
        if (k) text += ' ';
        text += vocabulary()[random() % vocabulary().size()];
    }
    return text + ". ";
}

// The watcher's case: a long document holding the pasted dictation (of
// about 14 or 150 words), one word of which the user corrected.
void learnerOnLongField(benchmark::State& state) {
    std::mt19937 random(1);
    std::string pasted = "please open the zorbex panel and review the release plan with the team today";
    // A generator of its own keeps the filler the same for both arguments, however many sentences
    // the pasted text takes. The loop below counts six characters a word, so 150 words means at
    // least 900 characters.
    std::mt19937 pastedRandom(3);
    while (pasted.size() < static_cast<std::size_t>(state.range(0)) * 6) pasted += ' ' + sentence(pastedRandom, 12);
    std::string edited = pasted;
    // Changes only the first "zorbex", the one in the opening phrase; the word list holds it too,
    // so later ones may remain. Both spellings have six letters, so the length stays the same.
    edited.replace(edited.find("zorbex"), 6, "Zorbix");
    std::string field;
    while (field.size() < 200000) field += sentence(random, 12);
    field += edited + ' ';
    while (field.size() < 400000) field += sentence(random, 12);
    // Brings the field to exactly the learner's limit. The edited text begins just past 200,000
    // characters, so it survives the cut only while the limit lies beyond its end.
    field.resize(CorrectionLearner::maxFieldCharacters);
    for (auto _ : state) benchmark::DoNotOptimize(CorrectionLearner::analyse(pasted, field, {}));
    const std::size_t found = CorrectionLearner::analyse(pasted, field, {}).proposals.size();
    state.SetLabel(std::to_string(field.size()) + " characters, " + std::to_string(found) + " proposal(s)");
}
BENCHMARK(learnerOnLongField)->Arg(14)->Arg(150)->ArgName("pastedWords")->Unit(benchmark::kMillisecond);

// The suggestions list's case: 1,000 recent takes of 10 to 40 words.
void suggesterOverTakes(benchmark::State& state) {
    std::mt19937 random(2);
    std::vector<SuggestionTake> takes;
    for (int k = 0; k < 1000; ++k) {
        SuggestionTake take;
        take.id = "take-" + std::to_string(k);
        take.rawText = sentence(random, 10 + random() % 31);
        take.finalText = take.rawText;
        takes.push_back(std::move(take));
    }
    std::vector<DictionaryRule> rules = {{"cooper netties", "Kubernetes", false}, {"quilbox", "Quillbox", false},
                                         {"nova desk", "NovaDesk", false},        {"the", "Thee", false}};
    // None of these 200 spellings occurs in a take; they lengthen the rule list to 204.
    for (int k = 0; k < 200; ++k) rules.push_back({"heard" + std::to_string(k), "Written" + std::to_string(k), false});
    const auto known = [](const std::string& word) { return word == "meeting" || word == "review"; };
    std::size_t found = 0;
    for (auto _ : state) found = SpellingSuggester::suggest(takes, rules, {}, SpellingSuggester::defaultLimit, known).size();
    state.SetLabel(std::to_string(found) + " suggestion(s)");
}
BENCHMARK(suggesterOverTakes)->Unit(benchmark::kMillisecond);

}  // namespace
