#include <string>

#include <benchmark/benchmark.h>

#include "QuillboxApp/TransformSelection/SelectionDiff.hpp"

using quillbox::SelectionDiff;

namespace {

// Two 2,000-character texts that share no character: the longest comparison
// the review window asks for. The target is under 20 ms for both sides.
std::string filled(std::string_view piece) {
    std::string text;
    while (text.size() < SelectionDiff::maxCharacters) text += piece;
    text.resize(SelectionDiff::maxCharacters);
    return text;
}

void bothSidesSharingNothing(benchmark::State& state) {
    const std::string original = filled("abcd efgh ");
    std::string result = filled("IJKL MNOP\n");
    int round = 0;
    for (auto _ : state) {
        // A new pair each round, so the cache never answers.
        result[0] = round++ % 2 == 0 ? 'Q' : 'R';
        benchmark::DoNotOptimize(SelectionDiff::originalSegments(original, result));
        benchmark::DoNotOptimize(SelectionDiff::resultSegments(result, original));
    }
}
BENCHMARK(bothSidesSharingNothing)->Unit(benchmark::kMillisecond);

}  // namespace
