#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuillboxApp/Pill/BarModel.hpp"

namespace quillbox {
namespace {

LevelReading level(float db) { return LevelReading(db); }

TEST(BarModel, ConstantTablesRippleFromTheCentre) {
    const float weights[] = {0.413f, 0.623f, 0.802f, 0.932f, 1, 1, 0.932f, 0.802f, 0.623f, 0.413f};
    const double delays[] = {0.081, 0.063, 0.045, 0.027, 0.009, 0.009, 0.027, 0.045, 0.063, 0.081};
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(BarModel::weights()[i], weights[i], 0.001) << i;
        EXPECT_NEAR(BarModel::delays()[i], delays[i], 1e-12) << i;
    }
}

TEST(BarModel, ReadingsAreCleanedBeforeUse) {
    // +3 dB behaves as 0 dB; NaN as silence.
    BarModel clipped, loud;
    clipped.update(level(3), 1.0 / 60);
    loud.update(level(0), 1.0 / 60);
    EXPECT_EQ(clipped.smoothed, loud.smoothed);
    EXPECT_EQ(clipped.history.back().reading, level(0));

    BarModel silent;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    silent.update(LevelReading(nan, nan, nan, nan), 1.0 / 60);
    EXPECT_EQ(silent.history.back().reading, LevelReading::silence());
    for (float bar : silent.smoothed) EXPECT_EQ(bar, 0);
}

TEST(BarModel, SteadySilencePullsTheFloorDownQuicklyAndKeepsBarsAtZero) {
    BarModel model;
    double prior = model.adapter.noiseDb;
    for (int frame = 0; frame < 8 * 60; ++frame) {
        const auto& bars = model.update(level(-90), 1.0 / 60);
        for (float bar : bars) ASSERT_EQ(bar, 0);
        if (frame == 29) {
            // Half a second at tau 0.5 s towards -75 from -58: 1 - 1/e of the way.
            EXPECT_NEAR(model.adapter.noiseDb, -58 + (-75 + 58) * (1 - std::exp(-1.0)), 0.05);
        }
        ASSERT_LE(model.adapter.noiseDb, prior);
        prior = model.adapter.noiseDb;
    }
    EXPECT_NEAR(model.adapter.noiseDb, -75, 0.01);
    EXPECT_EQ(model.adapter.loudDb, -30);  // silence is never speech
}

TEST(BarModel, SpeechGateFollowsTheFloor) {
    struct Case {
        float noise;
        float db;
        bool speech;
    } cases[] = {{-50, -38.9f, true}, {-50, -39.1f, false}, {-60, -46.9f, true}, {-60, -47.1f, false},
                 {-40, -36.9f, true}, {-40, -37.1f, false}};
    for (const auto& c : cases) {
        MeterAdapter adapter;
        adapter.noiseDb = c.noise;
        adapter.previousWindowMin = c.noise;  // hold the floor where it is
        adapter.windowMin = c.noise;
        adapter.observe(c.db, 0.001);
        EXPECT_EQ(adapter.loudDb != -30, c.speech) << c.noise << " " << c.db;
    }
}

TEST(BarModel, HeightScalesBetweenFloorAndCeilingWithASoftKnee) {
    // Floor -45 (noise -48 held by its window), ceiling -30 (the lower clamp):
    // a step long enough for the smoothing to land shows the target itself.
    struct Case {
        float db;
        float expected;
    } cases[] = {{-45, 0}, {-41.25f, 0.25f}, {-33.75f, 0.75f}, {-30, 0.75f + 0.25f * std::tanh(1.0f)}};
    for (const auto& c : cases) {
        BarModel model;
        model.adapter.noiseDb = -48;
        model.adapter.loudDb = -60;
        model.adapter.previousWindowMin = -48;
        model.adapter.windowMin = -48;
        const auto& bars = model.update(LevelReading(c.db), 0.5);
        EXPECT_NEAR(bars[4], c.expected, 1e-4) << c.db;
        EXPECT_NEAR(bars[0], c.expected * BarModel::weights()[0], 1e-4) << c.db;
    }
}

TEST(BarModel, LevelJumpRisesFromTheCentreAndFallsWithinAFewTimeConstants) {
    BarModel model;
    model.update(LevelReading::silence(), 0);
    for (int i = 0; i < 30; ++i) model.update(LevelReading::silence(), 1.0 / 60);
    // Frames of 10 ms: a reading reaches a bar once it is at least the bar's
    // delay old, so the centre bars (9 ms) see the first loud frame one frame
    // later and the outer bars (81 ms) nine frames after that.
    model.update(level(-10), 0.010);
    EXPECT_EQ(model.smoothed[4], 0);
    model.update(level(-10), 0.010);
    EXPECT_GT(model.smoothed[4], 0);
    EXPECT_GT(model.smoothed[5], 0);
    EXPECT_EQ(model.smoothed[3], 0);
    for (int i = 0; i < 7; ++i) model.update(level(-10), 0.010);
    EXPECT_EQ(model.smoothed[0], 0);
    EXPECT_GT(model.smoothed[3], 0);
    model.update(level(-10), 0.010);
    EXPECT_GT(model.smoothed[0], 0);
    EXPECT_GT(model.smoothed[9], 0);
    // After the sound stops every bar is back at exactly 0 within a second.
    for (int i = 0; i < 60; ++i) model.update(LevelReading::silence(), 1.0 / 60);
    for (float bar : model.smoothed) EXPECT_EQ(bar, 0);
}

TEST(BarModel, FirstFrameAfterResetUsesItsOneEntryAndZeroStepChangesNothing) {
    BarModel model;
    for (int i = 0; i < 20; ++i) model.update(level(-20), 1.0 / 60);
    const MeterAdapter before = model.adapter;
    const auto heights = model.smoothed;
    model.update(level(-20), 0);
    EXPECT_EQ(model.adapter.noiseDb, before.noiseDb);
    EXPECT_EQ(model.adapter.windowAge, before.windowAge);
    EXPECT_EQ(model.smoothed, heights);

    model.reset();
    const auto& first = model.update(level(-20), 1.0 / 60);
    ASSERT_EQ(model.history.size(), 1u);
    // All bars read the same entry: symmetric pairs have equal heights.
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(first[i], first[9 - i]);
    EXPECT_GT(first[0], 0);
}

}  // namespace
}  // namespace quillbox
