// The font of a text role with the design faces registered: what the pill and
// the cards ask for each time they lay out text.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "QuillboxApp/Design/FontRegistry.hpp"

namespace {

using quillbox::Typography;

void BM_TypographyFont(benchmark::State& state) {
    Typography typography;
    typography.isInstalled = [](const std::string& family) { return quillbox::isFamilyInstalled(family); };
    int role = 0;
    for (auto _ : state) {
        auto font = typography.font(static_cast<Typography::Role>(role), 1.5);
        benchmark::DoNotOptimize(font);
        role = (role + 1) % 6;
    }
}
BENCHMARK(BM_TypographyFont);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    quillbox::registerBundledFonts(QB_DEFAULT_FONTS);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
