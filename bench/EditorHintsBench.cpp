/*
 * Times three parts of the editor hints on fixed input: splitting a window title, finding
 * identifiers around the caret and turning them into terms, and building terms from repository
 * paths. The input is built before each loop, so only the hint code is timed.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuillboxCore/Speech/EditorHints.hpp"

using namespace quillbox;

namespace {

void parseTitle(benchmark::State& state) {
    const std::string title = "\u25CF [Extension Host] SceneRenderer.test.tsx \u2014 orchard-web (Workspace) \u2014 "
                              "Visual Studio Code \u2014 Insiders";
    for (auto _ : state) benchmark::DoNotOptimize(EditorHints::parseTitle(title, EditorHints::TitleStyle::vscode));
}
BENCHMARK(parseTitle);

// About 2,000 characters of program text before the caret and 600 after it.
void caretIdentifiers(benchmark::State& state) {
    // Whole lines are added and never cut, so no identifier is broken off: 29 lines of 69
    // characters give 2,001.
    std::string before;
    while (before.size() < 2000) before += "let userName = parseJSONResponse(data); renderSceneGraph(node_list);\n";
    std::string after;
    while (after.size() < 600) after += "  await fetchRemoteConfig(http_client, retry-count);\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(EditorHints::terms(EditorHints::identifiers(before, after), {}, {}));
    }
}
BENCHMARK(caretIdentifiers);

// The 5,000 paths a large repository gives: all candidates are built, term
// building stops at 40.
void repositoryTerms(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i) {
        // The paths are spread over 50 modules of 100 files each, and the running number keeps all
        // 5,000 file names different.
        paths.push_back("packages/module" + std::to_string(i % 50) + "/src/components/WidgetPanel" +
                        std::to_string(i) + ".test.tsx");
    }
    for (auto _ : state) benchmark::DoNotOptimize(EditorHints::terms({}, {}, EditorHints::nameCandidates(paths)));
    // Counts paths, so the reported rate is paths per second and not calls.
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(repositoryTerms);

}  // namespace
