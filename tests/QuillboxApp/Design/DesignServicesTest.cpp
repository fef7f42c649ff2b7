/*
 * Tests the parts the design components are built on: values inherited down the widget tree,
 * refreshes driven by observables, layout choice, symbols, shapes and animation. Results that
 * depend on the event loop are awaited with spinUntil, while layouts and animations are set to a
 * given state by hand so that timing plays no part. Drawing is checked by painting on a
 * transparent image and reading single pixels back.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QImage>
#include <QPainter>
#include <string>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignAnimation.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::spinUntil;

// The tree is root, middle, leaf. A lookup begins at the widget itself and goes up through its
// parents, so a value set on middle hides the one on root for leaf but leaves root's own answer as
// it was.
TEST(DesignEnvironment, ValuesComeFromTheNearestWidgetAboveThatSetsThem) {
    FakeAppearance light;
    FakeAppearance darkStill({.dark = true, .reduceMotion = true});
    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QWidget(middle);

    // With nothing set on the way up there is no appearance to return, and settings() falls back
    // to light.
    EXPECT_EQ(DesignEnvironment::appearance(*leaf), nullptr);
    EXPECT_FALSE(DesignEnvironment::settings(*leaf).dark);
    EXPECT_TRUE(DesignEnvironment::settingsFormScrolls(*leaf)) << "forms scroll unless told otherwise";

    DesignEnvironment::setAppearance(root, light);
    DesignEnvironment::setAppearance(*middle, darkStill);
    EXPECT_EQ(DesignEnvironment::appearance(root), &light);
    EXPECT_EQ(DesignEnvironment::appearance(*leaf), &darkStill);
    EXPECT_TRUE(DesignEnvironment::settings(*leaf).dark);
    EXPECT_TRUE(DesignEnvironment::reduceMotion(*leaf));
    EXPECT_FALSE(DesignEnvironment::reduceMotion(root));

    DesignEnvironment::setSettingsFormScrolls(*middle, false);
    EXPECT_FALSE(DesignEnvironment::settingsFormScrolls(*leaf));
    EXPECT_TRUE(DesignEnvironment::settingsFormScrolls(root));
    // The leaf's own value wins over the false that it inherited from middle.
    DesignEnvironment::setSettingsFormScrolls(*leaf, true);
    EXPECT_TRUE(DesignEnvironment::settingsFormScrolls(*leaf));

    // Disabling a Qt parent disables its children too, so leaf reports it without having been
    // touched.
    root.setEnabled(false);
    EXPECT_FALSE(DesignEnvironment::isEnabled(*leaf));
}

// Draws nothing and counts its paint events, which shows whether a repaint reached it.
class PaintCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(DesignEnvironment, AnAppearanceChangeRepaintsTheWidgetsBelowTheRoot) {
    FakeAppearance appearance;
    QWidget root;
    root.resize(60, 60);
    auto* inner = new QWidget(&root);
    inner->setGeometry(0, 0, 60, 60);
    // Two levels below the root, so the change has to reach more than the root's direct children.
    auto* probe = new PaintCounter(inner);
    probe->setGeometry(10, 10, 20, 20);
    DesignEnvironment::setAppearance(root, appearance);
    root.show();
    // The first paint after show() must be over before the count is taken, or it could pass for
    // the repaint caused by the appearance.
    ASSERT_TRUE(spinUntil([&] { return probe->paints > 0; }));
    const int before = probe->paints;
    appearance.set({.dark = true});
    EXPECT_TRUE(spinUntil([&] { return probe->paints > before; }));
}

// start() runs the function once straight away, and reading the binding there is what ties later
// runs to level. Those runs come through the event loop, so the test waits after one change before
// making the next and sees 1, 3 and 4 separately.
TEST(DesignBinding, ATrackedRefreshFollowsTheModelPropertyItReads) {
    Observable<int> level(1);
    Binding<int> binding = Binding<int>::to(level);
    QWidget owner;
    std::vector<int> seen;
    // Declared last and so destroyed first, before the binding and the vector that its function
    // captures by reference.
    TrackedRefresh refresh;
    refresh.start(owner, [&] { seen.push_back(binding.get()); });
    ASSERT_EQ(seen, std::vector<int>{1});

    binding.set(3);
    EXPECT_EQ(level.get(), 3);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    level.set(4);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
}

// A widget of a fixed ideal size.
class Block final : public QWidget {
public:
    Block(QSize ideal, QWidget* parent) : QWidget(parent), ideal_(ideal) {}
    QSize sizeHint() const override { return ideal_; }
    // The small minimum width lets a layout squeeze the block sideways, while its height stays at
    // the ideal.
    QSize minimumSizeHint() const override { return {10, ideal_.height()}; }

private:
    QSize ideal_;
};

// The arrangements are tried in the order they were added, widest first, and the last one serves
// when none fits. The margins take 10 from the width before the comparison.
TEST(FirstFitLayout, ShowsTheFirstArrangementWhoseIdealWidthFits) {
    QWidget host;
    auto* block = new Block(QSize(40, 20), &host);
    auto* layout = new FirstFitLayout(&host);
    layout->setContentsMargins(5, 0, 5, 0);
    // Three arrangements of the same widget, ideally 300, 200 and 100 wide and
    // 20, 30 and 40 high.
    for (int ideal : {300, 200, 100}) {
        auto* arrangement = new QVBoxLayout;
        arrangement->setContentsMargins(0, 0, 0, 0);
        // The item stands in for the block with an ideal width of its own, which lets one widget
        // take part in three arrangements.
        arrangement->addItem(new SizedItem(block, std::nullopt, ideal));
        // Makes the height reveal the choice: the spacing is 0, 10 or 20 below a block 20 high,
        // giving 20, 30 and 40.
        arrangement->addSpacing((300 - ideal) / 10);
        layout->addArrangement(arrangement);
    }
    struct Case {
        int width;
        int chosen;
        int height;
    };
    // Width 310 leaves 300, which just fits the first; 309 leaves 299 and moves on to the second.
    // 210 leaves exactly the 200 the second needs, 150 leaves 140 for the third, and 20 leaves 10,
    // too little for the third as well, which is still taken.
    for (const Case& c : {Case{310, 0, 20}, Case{309, 1, 30}, Case{210, 1, 30}, Case{150, 2, 40}, Case{20, 2, 40}}) {
        EXPECT_EQ(layout->firstFitting(c.width - 10), c.chosen) << c.width;
        EXPECT_EQ(layout->heightForWidth(c.width), c.height) << c.width;
        layout->setGeometry(QRect(0, 0, c.width, 60));
        EXPECT_EQ(layout->chosen(), c.chosen) << c.width;
        EXPECT_EQ(block->x(), 5);
        EXPECT_EQ(block->width(), c.width - 10);
        // In a height of 60 the three arrangements start at 20, 15 and 10.
        EXPECT_EQ(block->y(), (60 - c.height) / 2) << "the arrangement is centred vertically";
    }
    // The ideal stays that of the first arrangement, 300 plus the margins, although the last
    // geometry chose the third.
    EXPECT_EQ(layout->sizeHint().width(), 310);
}

// The vector is flattened in place between its neighbours, so one view, three from the list and
// one more make five in that order.
TEST(DesignViews, ARepeatedListCountsAsItsElements) {
    QWidget parent;
    std::vector<QWidget*> list{new QWidget(&parent), new QWidget(&parent), new QWidget(&parent)};
    auto* first = new QWidget(&parent);
    auto* last = new QWidget(&parent);
    const DesignViews views = designViews(first, list, last);
    ASSERT_EQ(views.size(), 5u);
    EXPECT_EQ(views.front(), first);
    EXPECT_EQ(views[1], list[0]);
    EXPECT_EQ(views.back(), last);
}

// Counts pixels with any opacity, so the faint edge pixels of antialiased drawing count too.
int inkIn(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    }
    return count;
}

TEST(DesignSymbols, EveryNamedSymbolDrawsAndAnUnknownNameDrawsNothing) {
    const char* names[] = {"xmark",        "checkmark", "chevron.up.chevron.down", "plus",       "globe",
                           "gearshape",    "arrow.up",  "arrow.down",              "minus.circle", "house",
                           "chart.bar",    "book.closed", "wand.and.stars",        "textformat", "capsule",
                           "arrow.right",  "chevron.right", "exclamationmark.circle", "laptopcomputer",
                           "heart.text.square", "slider.horizontal.3"};
    for (const char* name : names) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        EXPECT_TRUE(DesignSymbols::known(name)) << name;
        EXPECT_TRUE(DesignSymbols::draw(painter, name, QRectF(4, 4, 24, 24), Qt::black)) << name;
        painter.end();
        // A symbol that leaves only a stray dot fails here even if draw() reports success.
        EXPECT_GT(inkIn(image), 20) << name;
        // Nothing lands outside its box.
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(image.pixelColor(i, 1).alpha(), 0) << name;
            EXPECT_EQ(image.pixelColor(1, i).alpha(), 0) << name;
        }
    }
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    EXPECT_FALSE(DesignSymbols::known("sparkles"));
    EXPECT_FALSE(DesignSymbols::draw(painter, "sparkles", QRectF(4, 4, 24, 24), Qt::black));
    painter.end();
    EXPECT_EQ(inkIn(image), 0);
}

// The box covers columns 10 to 49 and rows 10 to 39. The shadow is painted first so that the fill
// hides it within the shape and it shows only where it sticks out below.
TEST(DesignDrawing, ShapesStayInsideTheirRectangleAndShadowsFallBelow) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(10, 10, 40, 30);
    DesignDrawing::smallShadow(painter, DesignDrawing::continuousRoundedRect(box, 8), 0.3);
    DesignDrawing::fillRounded(painter, box, 8, Qt::white);
    DesignDrawing::strokeInside(painter, box, 8, Qt::red);
    painter.end();

    EXPECT_EQ(image.pixelColor(30, 9).alpha(), 0) << "nothing above the shape";
    EXPECT_EQ(image.pixelColor(9, 25).alpha(), 0) << "nothing left of the shape";
    EXPECT_EQ(image.pixelColor(30, 10).name(), "#ff0000") << "the outline's line lies on the inner side of the edge";
    EXPECT_EQ(image.pixelColor(30, 25).name(), "#ffffff");
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0) << "the corner is rounded off";
    // An opacity of 0.3 is 76.5 of 255, hence 77 with some tolerance. Row 41 is empty, so the
    // shadow is shifted by one pixel and not blurred further.
    EXPECT_NEAR(image.pixelColor(30, 40).alpha(), 77, 2) << "the shadow shows one point below, at its opacity";
    EXPECT_EQ(image.pixelColor(30, 41).alpha(), 0);
}

TEST(DesignDrawing, CornersEaseIntoTheSidesInsteadOfQuarterCircles) {
    // A continuous corner leaves the side further from the vertex than a
    // quarter circle of the same radius and meets it at the diagonal.
    const QRectF box(0, 0, 100, 100);
    const QPainterPath continuous = DesignDrawing::continuousRoundedRect(box, 20);
    QPainterPath circular;
    circular.addRoundedRect(box, 20, 20);
    // The path starts where the top side begins to bend: 25.6 from the vertex, 1.28 times the
    // radius, where a circular corner would start at 20.
    EXPECT_NEAR(continuous.pointAtPercent(0).x(), 25.6, 0.01);
    // At x = 12 the circle's edge lies at 20 - sqrt(400 - 64), about 1.67, so 1.85 is inside it.
    // The continuous edge has already come further down there.
    EXPECT_TRUE(circular.contains(QPointF(12, 1.85)));
    EXPECT_FALSE(continuous.contains(QPointF(12, 1.85)));
    // The element type is spelled out because one path is const and the other is not, so their
    // addresses have different types and a plain braced list would not compile. On the diagonal
    // the circle crosses at 20 - 20/sqrt(2), about 5.86, between the two points tested.
    for (const QPainterPath* path : std::initializer_list<const QPainterPath*>{&continuous, &circular}) {
        EXPECT_TRUE(path->contains(QPointF(6.2, 6.2)));
        EXPECT_FALSE(path->contains(QPointF(5.5, 5.5)));
    }
}

TEST(DesignDrawing, TrackedTextIsWiderByItsTracking) {
    QFont font("DejaVu Sans");
    font.setPixelSize(10);
    const QString text = DesignDrawing::upperCased("storage");
    EXPECT_EQ(text, "STORAGE");
    const qreal plain = QFontMetricsF(font).horizontalAdvance(text);
    const qreal tracked = QFontMetricsF(DesignDrawing::tracked(font, 1.2)).horizontalAdvance(text);
    // Seven letters at 1.2 add 8.4, the space after the last letter included. With six gaps it
    // would be 7.2, which the tolerance of 0.6 rejects.
    EXPECT_NEAR(tracked - plain, 1.2 * text.size(), 0.6);
}

// The second argument of animateTo() says whether motion is reduced. If so, the value is at its
// target on return and the callback has received it; otherwise target() changes at once and
// value() follows along the curve.
TEST(DesignAnimation, MovesAlongItsCurveUnlessMotionIsReduced) {
    std::vector<double> values;
    DesignAnimation motion(DesignAnimation::easeOut(), std::chrono::milliseconds(120),
                           [&](double value) { values.push_back(value); });
    motion.animateTo(1, true);
    EXPECT_EQ(motion.value(), 1) << "reduced motion jumps to the end";
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1);

    motion.animateTo(0, false);
    EXPECT_EQ(motion.target(), 0);
    // Paused and then moved by hand, so the values depend on the given time and not on how fast
    // the test runs.
    motion.animation().pause();
    motion.animation().setCurrentTime(60);
    EXPECT_GT(motion.value(), 0);
    // Going from 1 to 0, a straight line would be at 0.5 after 60 of the 120 milliseconds.
    EXPECT_LT(motion.value(), 0.5) << "an ease-out curve is past its middle at half the time";
    motion.animation().setCurrentTime(120);
    EXPECT_EQ(motion.value(), 0);
}

}  // namespace
}  // namespace quillbox
