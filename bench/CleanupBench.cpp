/*
 * Times two checks of SmartCleanupGuard on a dictated take and its tidied version: the full
 * rejection verdict, and the search for text copied from the surroundings. Both benchmarks build
 * their take before the timed loop by repeating one 50-word passage, so the cost can be compared
 * at 50, 150 and 400 words. After the loop each calls its check once more, untimed, to label the
 * result with the outcome that was measured.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "Support/Text/TextHelpers.hpp"

using namespace quillbox;

namespace {

// A raw take of exactly `words` words (a multiple of 50) and the model's
// tidied version of it.
struct Take {
    std::string input;
    std::string output;
};

Take take(std::size_t words) {
    // 50 words said, and what the model made of them.
    const std::string spoken =
        "um so i think we should move the sync with Priya to thursday at 3 pm and uh make sure the API docs "
        "for version 2 point 5 are in ~/notes/plan.txt before the review actually no wait friday is better "
        "because the whole team is out on thursday okay thanks ";
    const std::string tidied =
        "So I think we should move the sync with Priya to Thursday at 3 pm and make sure the API docs for "
        "version 2.5 are in ~/notes/plan.txt before the review. Actually, no wait, Friday is better, because "
        "the whole team is out on Thursday. Okay, thanks. ";
    Take t;
    // The division drops a remainder: 400 gives 8 passages, 120 would give only 2 (100 words), and
    // under 50 both texts stay empty. Each passage ends in a space, which keeps the last word of
    // one apart from the first of the next.
    for (std::size_t i = 0; i < words / 50; ++i) {
        t.input += spoken;
        t.output += tidied;
    }
    return t;
}

const std::vector<DictionaryRule> dictionary = {DictionaryRule("priya", "Priya", false),
                                                DictionaryRule("q box", "Quillbox", true),
                                                DictionaryRule("jira", "JIRA board", false)};
const std::vector<Snippet> snippets = {Snippet("my sig", "Best, Ann")};
const std::vector<std::string> nearby = {"Priya", "Kalamata", "Lumagrid"};

void guardRejection(benchmark::State& state) {
    const Take t = take(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Keeps the compiler from dropping a call whose result is otherwise unused.
        benchmark::DoNotOptimize(
            SmartCleanupGuard::rejection(t.input, t.output, CleanupLevel::light, dictionary, snippets, nearby, t.input));
    }
    state.counters["words"] = static_cast<double>(text::wordCount(t.input));
    const std::optional<std::string> verdict =
        SmartCleanupGuard::rejection(t.input, t.output, CleanupLevel::light, dictionary, snippets, nearby, t.input);
    // An empty optional means that the guard let the output through; otherwise the label is its
    // reason.
    state.SetLabel(verdict ? *verdict : "accepted");
}
BENCHMARK(guardRejection)->Arg(50)->Arg(150)->Arg(400)->ArgName("words")->Unit(benchmark::kMicrosecond);

void copiedContext(benchmark::State& state) {
    const Take t = take(static_cast<std::size_t>(state.range(0)));
    // Made once ahead of the loop, so that building the strings is not timed.
    const std::vector<std::string> contexts = {
        "Hi Tom,\nthe draft of the Quarterly Budget Review is attached.\nKind regards,\nMaria Lopez",
        "Meeting notes: Rio de Janeiro office, staging server migration, release checklist"};
    for (auto _ : state) benchmark::DoNotOptimize(SmartCleanupGuard::copiedSurroundingText(t.input, t.output, contexts));
    state.SetLabel(SmartCleanupGuard::copiedSurroundingText(t.input, t.output, contexts) ? "copied" : "not copied");
}
BENCHMARK(copiedContext)->Arg(50)->Arg(150)->Arg(400)->ArgName("words")->Unit(benchmark::kMicrosecond);

}  // namespace
