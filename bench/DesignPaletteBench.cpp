// Resolving a palette entry for the appearance being drawn: done for every
// colour of every paint, so it must stay a few loads and no allocation.

#include <benchmark/benchmark.h>

#include "QuillboxApp/Design/DesignPalette.hpp"

namespace {

using quillbox::AppearanceSettings;
using quillbox::DesignPalette;

void BM_PaletteResolve(benchmark::State& state) {
    AppearanceSettings appearance{.dark = true, .increaseContrast = true};
    for (auto _ : state) {
        benchmark::DoNotOptimize(appearance);
        QColor colour = DesignPalette::resolve(DesignPalette::textFaint, appearance);
        benchmark::DoNotOptimize(colour);
        appearance.dark = !appearance.dark;
    }
}
BENCHMARK(BM_PaletteResolve);

}  // namespace
