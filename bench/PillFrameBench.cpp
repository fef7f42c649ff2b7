// One frame of the recording pill: a level read, the meter model's update,
// the skin's bars and a repaint of the whole canvas, at each pill scale and
// backing scale, for the Classic, the Glass (smoked glass, its pane filled
// under the body), the Hi-Fi skin (its committed art, the clock running) and
// the dark Matrix and Minimal skins (the lamp breathing). Target: under 1 ms.
// Beside it, a frame while the capsule springs between the hold and the
// locked meter (shadows redrawn, the bars and the controls fading as groups).
// And the Glass skin's sample of a 12-megapixel JPEG wallpaper, off the main
// thread. Target: under 100 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "QuillboxApp/Pill/BarModel.hpp"
#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/GlassPillView.hpp"
#include "QuillboxApp/Pill/HiFiPillView.hpp"
#include "QuillboxApp/Pill/PillTestEnvironment.hpp"
#include "QuillboxApp/Pill/SquirclePillView.hpp"

namespace {

using namespace quillbox;

PillScale pillScaleOf(const benchmark::State& state) {
    return state.range(0) == 2 ? PillScale::large : PillScale::standard;
}

PillRect canvasOf(const benchmark::State& state) {
    const PillExtent size = pillCanvasSize(pillScaleOf(state));
    return {0, 0, size.width, size.height};
}

std::unique_ptr<ClassicPillView> makeView(const benchmark::State& state, testing::ManualSkinClock& clock,
                                          ClassicPillView*) {
    return std::make_unique<ClassicPillView>(pillScaleOf(state), canvasOf(state), clock.environment());
}

std::unique_ptr<GlassPillView> makeView(const benchmark::State& state, testing::ManualSkinClock& clock,
                                        GlassPillView*) {
    GlassPillEnvironment glass{[] { return true; }, [] { return false; },
                               [](const GlassPillView&) { return std::optional<GlassPillPolicy::Backdrop>(); },
                               nullptr, nullptr};
    return std::make_unique<GlassPillView>(pillScaleOf(state), glass, canvasOf(state), clock.environment());
}

std::unique_ptr<HiFiPillView> makeView(const benchmark::State& state, testing::ManualSkinClock& clock,
                                       HiFiPillView*) {
    return std::make_unique<HiFiPillView>(PillAssets::load(QB_SOURCE_RESOURCES), pillScaleOf(state),
                                          PillReadoutColour::amber, canvasOf(state), clock.environment());
}
template <class Squircle>
std::unique_ptr<Squircle> makeSquircle(const benchmark::State& state, testing::ManualSkinClock& clock) {
    return std::make_unique<Squircle>(pillScaleOf(state), canvasOf(state), clock.environment(), [] { return true; });
}
std::unique_ptr<MatrixPillView> makeView(const benchmark::State& state, testing::ManualSkinClock& clock,
                                         MatrixPillView*) {
    return makeSquircle<MatrixPillView>(state, clock);
}
std::unique_ptr<MinimalPillView> makeView(const benchmark::State& state, testing::ManualSkinClock& clock,
                                          MinimalPillView*) {
    return makeSquircle<MinimalPillView>(state, clock);
}

// A pill on a manual clock, shown and settled on the locked or the hold
// meter, and the canvas it repaints.
template <class View>
struct PillOnClock {
    testing::ManualSkinClock clock;
    std::unique_ptr<View> made;
    View& view;
    QImage frame;

    PillOnClock(const benchmark::State& state, bool locked)
        : clock{50, false, static_cast<double>(state.range(1))},
          made(makeView(state, clock, static_cast<View*>(nullptr))),
          view(*made),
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

template <class View>
void pillFrame(benchmark::State& state) {
    PillOnClock<View> pill(state, true);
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
        pill.view.setElapsed(pill.clock.time - 50);
        pill.view.stepAnimations();
        pill.repaint();
    }
}

// Every 20th frame switches between the hold and the locked meter: the
// spring and the fades take about as long.
void pillSpringFrame(benchmark::State& state) {
    PillOnClock<ClassicPillView> pill(state, false);
    int n = 0;
    for (auto _ : state) {
        if (n % 20 == 0) pill.view.setRecording(n % 40 == 0);
        ++n;
        pill.advance(1.0 / 60);
        pill.repaint();
    }
}

// A 4000 x 3000 JPEG of soft noise, written once.
std::string twelveMegapixelJpeg() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / ("pill-frame-bench-" + std::to_string(::getpid()) + ".jpg");
        QImage picture(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
        }
        picture.save(QString::fromStdString(file.string()), "JPEG", 90);
        return file.string();
    }();
    return path;
}

void glassWallpaperSample(benchmark::State& state) {
    const std::string path = twelveMegapixelJpeg();
    for (auto _ : state) {
        auto backdrop = GlassPillPolicy::sampleWallpaper(path, {0, 0, 1440, 900}, {692, 12, 56, 28});
        if (!backdrop) state.SkipWithError("the picture could not be measured");
        benchmark::DoNotOptimize(backdrop);
    }
}

BENCHMARK(pillFrame<ClassicPillView>)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pillFrame<GlassPillView>)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pillFrame<HiFiPillView>)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pillFrame<MatrixPillView>)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pillFrame<MinimalPillView>)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(glassWallpaperSample)->Unit(benchmark::kMillisecond);
BENCHMARK(pillSpringFrame)->ArgNames({"pill", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(twelveMegapixelJpeg());
    return 0;
}
