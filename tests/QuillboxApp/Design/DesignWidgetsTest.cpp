#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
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
    explicit CanvasProbe(Appearance& appearance) : appearance_(appearance), changes_(repaintOnChange(appearance, this)) {
        resize(40, 30);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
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

    const int paintsBefore = probe.paints;
    appearance.set({.dark = true});
    ASSERT_TRUE(quillbox::testing::spinUntil([&] { return probe.paints > paintsBefore; }))
        << "the appearance change schedules a repaint";
    EXPECT_EQ(pixelAt(probe.grab().toImage(), 5, 5).name(), "#1f1f21");
    quillbox::testing::writeScreenshots(probe, appearance, "design", "canvas-probe");
}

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
    QLabel* label = plainLabel("<b>report.wav</b>");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>report.wav</b>");
    delete label;
}

}  // namespace
}  // namespace quillbox
