// One frame of the recording pill: a level read, the meter model's update,
// the Classic skin's bars and a repaint of the whole canvas, at each pill
// scale and backing scale. Target: under 1 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "QuillboxApp/Pill/BarModel.hpp"
#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/PillTestEnvironment.hpp"

namespace {

using namespace quillbox;

void pillFrame(benchmark::State& state) {
    const PillScale scale = state.range(0) == 2 ? PillScale::large : PillScale::standard;
    testing::ManualSkinClock clock;
    clock.backingScale = static_cast<double>(state.range(1));
    const PillExtent canvas = pillCanvasSize(scale);
    ClassicPillView view(scale, {0, 0, canvas.width, canvas.height}, clock.environment());
    view.appear(false);
    view.setRecording(true);
    clock.time += 2;
    view.stepAnimations();
    BarModel bars;
    QImage frame(view.size() * clock.backingScale, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(clock.backingScale);
    int n = 0;
    for (auto _ : state) {
        clock.time += 1.0 / 60;
        const float db = -40 + 25 * static_cast<float>(std::sin(n++ * 0.3));
        const LevelReading reading(db, db - 4, db - 2, db - 9);
        const auto& heights = bars.update(reading, 1.0 / 60);
        PillBars levels;
        std::copy(heights.begin(), heights.end(), levels.begin());
        view.setBars(levels);
        view.stepAnimations();
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        view.renderIn(painter);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(pillFrame)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
