/*
 * Renders design widgets to images and reads their pixels to check that colours follow the
 * appearance, with some screenshots written along the way. The appearance is a fake that a test
 * switches while the widget exists, so the tests cover repainting as well as the first paint.
 * Scroll bars are also asked for their geometry and clicked, since their style must change the
 * look without losing the behaviour.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"
#include "QuillboxApp/Design/DesignSidebarBackground.hpp"
#include "QuillboxApp/Design/PlainLabel.hpp"
#include "QuillboxApp/Design/Repaint.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;

// A page that fills itself with the canvas colour, resolved when it paints.
class CanvasProbe final : public QWidget {
public:
    // The observation is kept as a member, so the probe goes on hearing of changes for as long as
    // it lives. The appearance is held by reference and has to outlive the probe.
    explicit CanvasProbe(Appearance& appearance) : appearance_(appearance), changes_(repaintOnChange(appearance, this)) {
        resize(40, 30);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        // Asks for the current settings at paint time, so a repaint is enough to change the
        // colour. The temporary painter ends with this statement, before the paint event returns.
        QPainter(this).fillRect(rect(), DesignPalette::canvas.resolve(appearance_.current()));
    }

private:
    Appearance& appearance_;
    Observation changes_;
};

TEST(DesignWidgets, AViewRepaintsWithTheDarkValuesWithoutBeingRebuilt) {
    FakeAppearance appearance;
    CanvasProbe probe(appearance);
    probe.show();
    EXPECT_EQ(pixelAt(render(probe), 5, 5).name(), "#f3f3f5");

    // Taken after render(), which paints the probe itself and would otherwise be counted as the
    // repaint.
    const int paintsBefore = probe.paints;
    appearance.set({.dark = true});
    ASSERT_TRUE(quillbox::testing::spinUntil([&] { return probe.paints > paintsBefore; }))
        << "the appearance change schedules a repaint";
    // grab() paints as well, so this line proves the colour, while the wait above proves that the
    // change alone led to a paint.
    EXPECT_EQ(pixelAt(probe.grab().toImage(), 5, 5).name(), "#1f1f21");
    quillbox::testing::writeScreenshots(probe, appearance, "design", "canvas-probe");
}

// The sidebar is drawn over pure red. Where red shows through, the red channel stands well above
// the green; a solid background keeps the two close. The limits of 40 and 60 leave a gap, so a
// half-covered result fails either way. The points lie near the top, in the middle and near the
// bottom.
TEST(DesignWidgets, SidebarShowsWhatIsBehindItUnlessSolid) {
    FakeAppearance appearance;
    for (bool solid : {false, true}) {
        DesignSidebarBackground sidebar(appearance, solid);
        sidebar.resize(200, 400);
        const QImage overRed = render(sidebar, 1.0, Qt::red);
        for (const QPoint point : {QPoint(10, 10), QPoint(100, 200), QPoint(190, 390)}) {
            const QColor seen = pixelAt(overRed, point.x(), point.y());
            if (solid) {
                EXPECT_LT(seen.red() - seen.green(), 40) << "opaque at " << point.x() << "," << point.y();
            } else {
                EXPECT_GT(seen.red() - seen.green(), 60) << "red shows through at " << point.x() << "," << point.y();
            }
        }
        quillbox::testing::writeScreenshots(sidebar, appearance, "design",
                                            solid ? "sidebar-solid" : "sidebar-translucent");
    }
}

TEST(DesignWidgets, PlainLabelNeverRendersRichText) {
    // With QLabel's default format this text would be taken for markup and shown in bold without
    // its tags. The label has no parent here, so the test deletes it.
    QLabel* label = plainLabel("<b>report.wav</b>");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>report.wav</b>");
    delete label;
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

// A scroll bar of a design window draws its thumb in the palette's colour
// of the scheme, with nothing light on a dark window and no step arrows,
// and a click on its track still pages.
TEST(DesignWidgets, ScrollBarsTakeTheSchemesColoursAndStillPage) {
    FakeAppearance appearance;
    QWidget window;
    window.resize(200, 160);
    DesignEnvironment::setAppearance(window, appearance);
    auto* area = new QScrollArea(&window);
    area->setGeometry(window.rect());
    // Keeps the bar in view without relying on the layout to decide that it is needed.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DesignScrollBars::apply(*area);
    auto* tall = new QWidget;
    tall->setFixedSize(180, 800);
    area->setWidget(tall);
    window.show();
    QApplication::processEvents();
    QScrollBar& bar = *area->verticalScrollBar();
    EXPECT_EQ(bar.width(), DesignScrollBarStyle::thickness);

    // Filled in by hand because QScrollBar's own initStyleOption() is protected. The range, page
    // step and position are what the style needs to place the thumb.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.sliderPosition = bar.sliderPosition();
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    // The bar is still at its minimum, so the thumb starts at the very top unless the style
    // reserves room for an arrow.
    EXPECT_EQ(thumb.top(), 0) << "no arrow above the thumb";
    EXPECT_TRUE(bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());

    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Starts from the current settings so that nothing but the scheme changes.
        AppearanceSettings settings = appearance.current();
        settings.dark = dark;
        appearance.set(settings);
        QApplication::processEvents();
        // The window's canvas colour goes behind the bar, so parts the style leaves unpainted look
        // as they would in the window.
        const QImage image = render(bar, 1.0, DesignPalette::canvas.resolve(settings));
        EXPECT_EQ(QColor(image.pixel(thumb.center())), DesignPalette::controlTrack.resolve(settings));
        if (!dark) continue;
        int lightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
        // Lightness runs from 0 to 255. The dark thumb, 3C3C40, has (60 + 64) / 2 = 62 and the
        // dark canvas about 32, so both pass, while a light frame or groove would not.
        EXPECT_LT(lightest, 100) << "nothing light on a dark window";
    }

    // The content is five times as high as the window, so the thumb at the top is far from this
    // point near the bottom and the click lands on the track. The value starts at 0 and one page
    // is well within the range, so it ends at exactly one page step.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, bar.height() - 4));
    EXPECT_EQ(bar.value(), bar.pageStep());
}

}  // namespace
}  // namespace quillbox
