// The pill on a real X server with a window manager: it never takes the
// focus, clicks on its face reach the window below, and a click on a control
// reaches the controller.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Screens/Qt/QtScreens.hpp"
#include "Platform/Screens/X11/X11OverlayWindowing.hpp"
#include "QuillboxApp/Pill/HiFiPillView.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/QtTesting.hpp"
#include "DesktopQtMain.hpp"

namespace quillbox {
namespace {

std::string displayName;
using desktop::WindowBelow;

using desktop::pause;

// A user's click: the pointer arrives, the frame loop sees it, then the button.
void clickAt(QPoint at) {
    desktop::movePointer(at.x(), at.y());
    pause(300);
    desktop::clickPrimary();
}

// Builds the Hi-Fi skin from the art of the source tree (the test program
// has no resources beside it), any other kind as the controller would.
std::unique_ptr<PillSkinView> desktopHiFiSkin(PillTiming& timing, PillScale scale, const PillRect& frame,
                                              PillReadoutColour readout) {
    PillSkinEnvironment environment{[&timing] { return timing.now(); }, [] { return false; }, Typography{}, nullptr};
    const auto resources = std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources";
    return std::make_unique<HiFiPillView>(PillAssets::load(resources), scale, readout, frame, environment);
}

struct DesktopPill {
    InMemoryPreferences defaults;
    QtScreens screens;
    X11OverlayWindowing windowing{displayName};
    FakeAppearance appearance;
    QtPillTiming timing;
    std::shared_ptr<PillController> pill;

    explicit DesktopPill(bool hifi = false) {
        if (hifi) defaults.set("pillSkin", std::string("hifi"));
        std::function<std::unique_ptr<PillSkinView>(PillSkinKind, PillScale, const PillRect&, PillReadoutColour)>
            makeSkin;
        if (hifi) {
            makeSkin = [this](PillSkinKind, PillScale scale, const PillRect& frame, PillReadoutColour readout) {
                return desktopHiFiSkin(timing, scale, frame, readout);
            };
        }
        pill = PillController::make([] { return LevelReading(-30); },
                                    {defaults, screens, appearance, timing,
                                     [this] { return std::make_unique<PillPanel>(screens, &windowing); },
                                     std::move(makeSkin), {}});
    }

    // A point of the skin (y up) on the screen (y down).
    QPoint onScreen(PillPoint skinPoint) const {
        const PillRect frame = pill->panel().frame();
        return {static_cast<int>(frame.x + skinPoint.x),
                static_cast<int>(screens.flipOrigin() - (frame.y + skinPoint.y))};
    }
};

TEST(PillDesktop, FocusStaysBelowAndClicksFallThroughTheFace) {
    ASSERT_FALSE(displayName.empty());
    WindowBelow below;
    below.takeFocus();
    ASSERT_TRUE(testing::spinUntil([&] { return below.focused(); }));

    DesktopPill d;
    d.pill->showRecording();
    auto& panel = dynamic_cast<PillPanel&>(d.pill->panel());
    ASSERT_TRUE(testing::spinUntil([&] { return panel.isVisible() && panel.windowHandle()->isExposed(); }));
    pause(400);
    EXPECT_TRUE(below.focused());
    EXPECT_FALSE(QApplication::activeWindow());
    EXPECT_NE(panel.windowNumber(), 0u);

    // No compositing manager runs here: the window takes the shape of the
    // drawn pill, so its empty canvas shows what lies below.
    const double ratio = panel.devicePixelRatioF();
    const auto pixel = [ratio](double points) { return static_cast<int>(points * ratio); };
    EXPECT_TRUE(testing::spinUntil([&] {
        return desktop::boundingShapeContains(panel.windowNumber(), pixel(panel.width() / 2.0),
                                              pixel(panel.height() - 34.0));
    })) << "the body's middle";
    EXPECT_FALSE(desktop::boundingShapeContains(panel.windowNumber(), pixel(4), pixel(4))) << "an empty corner";

    // The middle of the pill's body, where no control lies.
    const PillRect frame = panel.frame();
    const QPoint face = d.onScreen({frame.width / 2, 20 + 14});
    const int before = below.presses();
    clickAt(face);
    EXPECT_TRUE(testing::spinUntil([&] { return below.presses() > before; }));
    EXPECT_TRUE(below.focused());
}

TEST(PillDesktop, AClickOnTheStopDiscReachesTheController) {
    ASSERT_FALSE(displayName.empty());
    WindowBelow below;
    below.takeFocus();
    DesktopPill d;
    std::vector<PillControl> controls;
    d.pill->onControl = [&](PillControl control) { controls.push_back(control); };
    d.pill->showHandsFree();
    auto& panel = dynamic_cast<PillPanel&>(d.pill->panel());
    ASSERT_TRUE(testing::spinUntil([&] { return panel.isVisible() && panel.windowHandle()->isExposed(); }));
    pause(600);  // the body springs out
    const auto rects = d.pill->skin().controlRects();
    ASSERT_EQ(rects.size(), 2u);
    const QPoint stop = d.onScreen(rects[1].second.center());
    const int before = below.presses();
    clickAt(stop);
    EXPECT_TRUE(testing::spinUntil([&] { return !controls.empty(); }));
    EXPECT_EQ(controls, std::vector<PillControl>{PillControl::stop});
    EXPECT_EQ(below.presses(), before);
    EXPECT_TRUE(below.focused());
}

TEST(PillDesktop, TheHiFiPillShowsItsArtAndItsStopButtonTakesAClick) {
    ASSERT_FALSE(displayName.empty());
    WindowBelow below;
    below.takeFocus();
    DesktopPill d(true);
    ASSERT_NE(dynamic_cast<HiFiPillView*>(&d.pill->skin()), nullptr);
    std::vector<PillControl> controls;
    d.pill->onControl = [&](PillControl control) { controls.push_back(control); };
    d.pill->showHandsFree();
    auto& panel = dynamic_cast<PillPanel&>(d.pill->panel());
    ASSERT_TRUE(testing::spinUntil([&] { return panel.isVisible() && panel.windowHandle()->isExposed(); }));
    pause(400);  // the entrance takes 0.12 s
    // No compositing manager: the window's shape is the opaque chassis.
    const double ratio = panel.devicePixelRatioF();
    const auto pixel = [ratio](double points) { return static_cast<int>(points * ratio); };
    EXPECT_TRUE(testing::spinUntil([&] {
        return desktop::boundingShapeContains(panel.windowNumber(), pixel(panel.width() / 2.0),
                                              pixel(panel.height() - 36.0));
    })) << "the chassis";
    EXPECT_FALSE(desktop::boundingShapeContains(panel.windowNumber(), pixel(4), pixel(4))) << "an empty corner";
    if (const char* root = std::getenv("QB_SCREENSHOT_DIR")) {
        QDir(QString::fromUtf8(root)).mkpath("pill");
        const QRect area = panel.geometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString::fromUtf8(root) + "/pill/hifi-desktop.png");
    }
    const auto rects = d.pill->skin().controlRects();
    ASSERT_EQ(rects.size(), 2u);
    clickAt(d.onScreen(rects[1].second.center()));
    EXPECT_TRUE(testing::spinUntil([&] { return !controls.empty(); }));
    EXPECT_EQ(controls, std::vector<PillControl>{PillControl::stop});
    EXPECT_TRUE(below.focused());
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) { return quillbox::desktop::runDesktopTests(argc, argv, quillbox::displayName); }
