// Each stage on a 150-word dictation and on a 2,000-word text made of such
// dictations, with fillers, stutters, spoken commands, corrections and
// counted lists throughout.

#include <string>

#include <benchmark/benchmark.h>

#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/CountedLists.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"
#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"

using namespace quillbox;

namespace {

// Has 151 words when counted by spaces, so changing its length also changes how many copies the
// sizes below need.
const std::string& passage() {
    static const std::string text =
        "Um, so I think we should, uh, move the the meeting to Thursday, no, Friday at 3 pm, no, 4. "
        "I have three things to do before then. First, call the bank about the the loan. Second, buy "
        "milk and eggs on the way home. Third, send the report to Anna comma Ben and Carla period "
        "new paragraph Dear team comma thanks for the update hmm on the launch. We went, um, over the "
        "numbers and they look good exclamation mark The budget is 50%, sorry, 60% spent, which is "
        "fine for now. bullet milk bullet eggs bullet bread end list Let's meet on Monday, I mean "
        "Tuesday, at nine thirty. open quote ship it close quote was the plan, er, all along. Step "
        "one check the logs. Step two restart the server. new line That is it for today question mark "
        "Please let me know what you think about it. ";
    return text;
}

// Repeats the whole passage until the count is reached: 150 takes one copy, while 2,000 takes 14,
// about 2,114 words. Text is not cut off mid-sentence.
std::string words(std::size_t count) {
    std::string text;
    while (text::wordCount(text) < count) text += passage();
    return text;
}

// Works for any stage whose const apply takes the text. The stage is constructed by the caller
// before the loop, so its setup is not timed, and a temporary passed here lives until the call
// returns.
template <class Stage>
void run(benchmark::State& state, const Stage& stage) {
    const std::string text = words(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(stage.apply(text));
    // Items are words, so the reported rate is words per second and the two sizes compare
    // directly: a stage that scales linearly shows about the same rate for both.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text::wordCount(text)));
}

void fillers(benchmark::State& state) { run(state, FillerRemover()); }
// The full command table is loaded once, outside the timing.
void spokenCommands(benchmark::State& state) { run(state, SpokenCommands(SpokenCommandTable::entries())); }
void selfCorrection(benchmark::State& state) { run(state, SelfCorrection()); }
void countedLists(benchmark::State& state) { run(state, CountedLists()); }

}  // namespace

BENCHMARK(fillers)->Arg(150)->Arg(2000)->ArgName("words");
BENCHMARK(spokenCommands)->Arg(150)->Arg(2000)->ArgName("words");
BENCHMARK(selfCorrection)->Arg(150)->Arg(2000)->ArgName("words");
BENCHMARK(countedLists)->Arg(150)->Arg(2000)->ArgName("words");
