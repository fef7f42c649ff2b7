// One frame of the recording pill: a level read, the meter model's update,
// the Classic skin's bars and a repaint of the whole canvas, at each pill
// scale and backing scale. Target: under 1 ms. Beside it, a frame while the
// capsule springs between the hold and the locked meter (shadows redrawn,
// the bars and the controls fading as groups).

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

PillScale pillScaleOf(const benchmark::State& state) {
    return state.range(0) == 2 ? PillScale::large : PillScale::standard;
}

// A Classic pill on a manual clock, shown and settled on the locked or the
// hold meter, and the canvas it repaints.
struct PillOnClock {
    testing::ManualSkinClock clock;
    ClassicPillView view;
    QImage frame;

    PillOnClock(const benchmark::State& state, bool locked)
        : clock{50, false, static_cast<double>(state.range(1))},
          view(pillScaleOf(state), {0, 0, pillCanvasSize(pillScaleOf(state)).width,
                                    pillCanvasSize(pillScaleOf(state)).height},
               clock.environment()),
          frame(view.size() * clock.backingScale, QImage::Format_ARGB32_Premultiplied) {
        frame.setDevicePixelRatio(clock.backingScale);
        view.appear(false);
        view.setRecording(locked);
        advance(2);
    }
    void advance(double seconds) {
        clock.time += seconds;
        view.stepAnimations();
    }
    void repaint() {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        view.renderIn(painter);
        benchmark::DoNotOptimize(frame.constBits());
    }
};

void pillFrame(benchmark::State& state) {
    PillOnClock pill(state, true);
    BarModel bars;
    int n = 0;
    for (auto _ : state) {
        pill.clock.time += 1.0 / 60;
        const float db = -40 + 25 * static_cast<float>(std::sin(n++ * 0.3));
        const LevelReading reading(db, db - 4, db - 2, db - 9);
        const auto& heights = bars.update(reading, 1.0 / 60);
        PillBars levels;
        std::copy(heights.begin(), heights.end(), levels.begin());
        pill.view.setBars(levels);
        pill.view.stepAnimations();
        pill.repaint();
    }
}

// Every 20th frame switches between the hold and the locked meter: the
// spring and the fades take about as long.
void pillSpringFrame(benchmark::State& state) {
    PillOnClock pill(state, false);
    int n = 0;
    for (auto _ : state) {
        if (n % 20 == 0) pill.view.setRecording(n % 40 == 0);
        ++n;
        pill.advance(1.0 / 60);
        pill.repaint();
    }
}

BENCHMARK(pillFrame)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pillSpringFrame)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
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
