// One frame of the appearance page's live pill preview: the simulated bars
// and clock stepped on the skin, then the canvas (and the stage behind it)
// painted at the page's width, for each style over the dark swatch.
// Target: under 2 ms.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Settings/PillPreviewStage.hpp"
#include "OffscreenApplication.hpp"

namespace {

using namespace quillbox;

void previewFrame(benchmark::State& state) {
    bench::ensureOffscreenApplication();
    const auto kind = static_cast<PillSkinKind>(state.range(0));
    FakeAppearance appearance;
    GlassPillEnvironment glass;
    glass.materialAvailable = [] { return true; };
    glass.reduceTransparency = [] { return false; };
    double time = 100;
    PillPreviewStage stage({appearance, glass, previewSkinFactory(QB_SOURCE_RESOURCES), [&time] { return time; }});
    stage.resize(560, 190);
    stage.configure(kind, PillScale::standard, PillReadoutColour::amber, PreviewWallpaper::dark);
    time += 2;
    QImage target(stage.size() * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    for (auto _ : state) {
        time += 1.0 / 30;
        stage.tick();
        stage.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(std::string(rawValue(kind)));
}

}  // namespace

BENCHMARK(previewFrame)->ArgName("style")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
