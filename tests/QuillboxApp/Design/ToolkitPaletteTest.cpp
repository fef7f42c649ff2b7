// The toolkit's palette in step with the scheme: the stock widgets the
// design components do not draw (a message box, a scroll bar) turn dark
// with a dark scheme and light again after it, and the palette Qt started
// with is back once the follower goes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QScrollBar>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/ToolkitPalette.hpp"
#include "Support/Async/Executor.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

// The mean lightness (0 to 255) of the image's pixels.
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightness();
    return sum / std::max(1, image.width() * image.height());
}

void setDark(FakeAppearance& appearance, ManualExecutor& main, bool dark) {
    AppearanceSettings settings = appearance.current();
    settings.dark = dark;
    appearance.set(settings);
    main.drain();
    QApplication::processEvents();
}

TEST(ToolkitPaletteTest, StockWidgetsFollowTheSchemeAndTheStartingPaletteComesBack) {
    const QPalette started = QApplication::palette();
    ASSERT_GE(started.color(QPalette::Window).lightness(), 128) << "the offscreen palette is a light one";
    ManualExecutor main;
    FakeAppearance appearance;
    QMessageBox box(QMessageBox::Information, "Quillbox", "Version 0.1.0", QMessageBox::Ok);
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.resize(14, 200);
    box.show();
    bar.show();
    QApplication::processEvents();
    {
        ToolkitPaletteFollower follower(appearance, main);
        EXPECT_EQ(QApplication::palette(), started) << "a light scheme keeps the desktop's palette";
        EXPECT_GT(meanLightness(box.grab().toImage()), 180);

        setDark(appearance, main, true);
        const QImage darkBox = box.grab().toImage();
        const QImage darkBar = testing::render(bar);
        EXPECT_LT(meanLightness(darkBox), 80);
        EXPECT_LT(meanLightness(darkBar), 100);
        EXPECT_GT(box.palette().color(QPalette::WindowText).lightness(), 200) << "light text on it";

        setDark(appearance, main, false);
        EXPECT_EQ(QApplication::palette(), started);
        EXPECT_GT(meanLightness(box.grab().toImage()), 180);
        setDark(appearance, main, true);
    }
    EXPECT_EQ(QApplication::palette(), started);
}

// A desktop whose own palette is dark keeps it under a dark scheme, and
// takes the style's light one under a light scheme.
TEST(ToolkitPaletteTest, ADarkDesktopPaletteStaysForADarkScheme) {
    QPalette desktop(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
    EXPECT_GE(toolkitPalette(AppearanceSettings{.dark = false}, desktop).color(QPalette::Window).lightness(), 128);
    EXPECT_LT(toolkitPalette(AppearanceSettings{.dark = true}, desktop).color(QPalette::Window).lightness(), 64);
    const QPalette light = QApplication::palette();
    EXPECT_EQ(toolkitPalette(AppearanceSettings{.dark = false}, light), light);
}

}  // namespace
}  // namespace quillbox
