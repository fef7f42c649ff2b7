// The live pill preview in a real window under Xvfb with a window manager:
// minimising the window stops the frame timer and shows the still picture,
// restoring it goes on without a jump in the skin's clock, and a closing
// window forces the still state. Each run starts its own Xvfb and window
// manager and stops them by their pids.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Settings/PillPreviewStage.hpp"
#include "support/QtTesting.hpp"

// Xlib's macros break Qt's headers: it comes after them.
#include "support/DesktopQtMain.hpp"

namespace quillbox {
namespace {

using quillbox::testing::spinUntil;

// Set by main() once the servers run.
const test::Xvfb* previewServer = nullptr;
bool previewWindowManagerRuns = false;

TEST(PillPreviewDesktop, MinimisingStillsThePreviewAndRestoringGoesOnWithoutAJump) {
    if (previewServer == nullptr) GTEST_SKIP() << "Xvfb could not be started";
    if (!previewWindowManagerRuns) GTEST_SKIP() << "no window manager to minimise the window";
    FakeAppearance appearance;
    GlassPillEnvironment glass;
    double time = 100;
    QWidget window;
    auto* stage = new PillPreviewStage(
        {appearance, glass, previewSkinFactory(std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources"),
         [&time] { return time; }},
        &window);
    stage->setGeometry(0, 0, 440, 190);
    window.resize(440, 190);
    window.show();
    stage->configure(PillSkinKind::matrix, PillScale::standard, PillReadoutColour::amber, PreviewWallpaper::dark);
    ASSERT_TRUE(spinUntil([&] { return stage->isLive(); })) << "the shown window never counted as on screen";
    EXPECT_TRUE(stage->frameClockRunning());

    time += 3;
    window.showMinimized();
    ASSERT_TRUE(spinUntil([&] { return !stage->isLive(); })) << "minimising left the preview live";
    const double stood = stage->layerClock().now();
    EXPECT_FALSE(stage->frameClockRunning());
    EXPECT_TRUE(stage->snapshotShown());
    EXPECT_FALSE(stage->canvasShown());

    time += 40;
    window.showNormal();
    ASSERT_TRUE(spinUntil([&] { return stage->isLive(); })) << "restoring the window left the preview still";
    EXPECT_TRUE(stage->frameClockRunning());
    EXPECT_DOUBLE_EQ(stage->layerClock().now(), stood);

    window.close();
    EXPECT_FALSE(stage->isLive());
    EXPECT_TRUE(stage->snapshotShown());
    EXPECT_FALSE(stage->frameClockRunning());
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    return quillbox::test::runDesktopQtTests(argc, argv, [](const quillbox::test::Xvfb& xvfb, bool manager) {
        quillbox::previewServer = &xvfb;
        quillbox::previewWindowManagerRuns = manager;
    });
}
