#include <gtest/gtest.h>

#include <QTest>

#include "QuillboxApp/Cards/CardControls.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;

// A button inside a parent, so that a drag can leave it.
struct Fixture {
    QWidget parent;
    CardButtonView* button = new CardButtonView(&parent);
    int clicks = 0;

    Fixture() {
        parent.resize(200, 100);
        button->setGeometry(20, 20, 64, 26);
        button->onClick = [this] { ++clicks; };
        parent.show();
    }
    void drag(QPoint to) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), button->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &move);
    }
};

TEST(CardControls, PressesThatStayInsideClick) {
    struct Case {
        const char* name;
        bool active;
        std::vector<QPoint> dragPath;
        QPoint release;
        int clicks;
    } cases[] = {
        {"inside", true, {}, {30, 13}, 1},
        {"dragged within", true, {{40, 10}}, {40, 10}, 1},
        {"left and came back", true, {{100, 13}, {30, 13}}, {30, 13}, 0},
        {"released outside", true, {{100, 13}}, {100, 13}, 0},
        {"inactive", false, {}, {30, 13}, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.button->setActive(c.active);
        QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, {30, 13});
        EXPECT_EQ(f.button->isPressed(), c.active) << c.name;
        for (QPoint p : c.dragPath) f.drag(p);
        if (!c.dragPath.empty() && c.clicks == 0) {
            EXPECT_FALSE(f.button->isPressed()) << c.name;
        }
        QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, c.release);
        EXPECT_FALSE(f.button->isPressed()) << c.name;
        EXPECT_EQ(f.clicks, c.clicks) << c.name;
    }
}

TEST(CardControls, PressedButtonShrinksAboutItsCentre) {
    Fixture f;
    f.button->setPrimary(true);
    QImage rest = render(*f.button);
    QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, {30, 13});
    QImage pressed = render(*f.button);
    // The capsule's left end at mid-height: filled at rest, bare when 1.5 %
    // (about one point) was taken off each side.
    EXPECT_GT(pixelAt(rest, 0, 13).alpha(), 100);
    EXPECT_LT(pixelAt(pressed, 0, 13).alpha(), 60);
    // The classic primary pressed is cream blended 18 % toward black.
    QColor centre = pixelAt(pressed, 10, 13);
    EXPECT_NEAR(centre.red(), 244 * 0.82, 2);
    EXPECT_EQ(pixelAt(rest, 10, 13).name(), "#f4f3e8");
}

TEST(CardControls, SquircleCornersAndTheCloseControl) {
    CardPalette squircle = CardPalette::make(CardStyle::matrix, false, CardGlass::solid,
                                             {QColor(0, 0, 0), QColor(200, 0, 0), QColor(0, 0, 0)});
    Fixture f;
    f.button->setPalette(squircle);
    QImage square = render(*f.button);
    f.button->setPalette(CardPalette::classic());
    QImage round = render(*f.button);
    // Five points above the middle of the left edge a 10-point corner has
    // nearly met the side, where a capsule (13-point ends) still curves in;
    // the corner pixel is bare.
    EXPECT_GT(pixelAt(square, 0, 8).alpha(), 120);
    EXPECT_LT(pixelAt(round, 0, 8).alpha(), 80);
    EXPECT_EQ(pixelAt(square, 0, 0).alpha(), 0);

    QWidget parent;
    auto* close = new CardDismissView(&parent);
    close->setGeometry(0, 0, 24, 24);
    int dismissed = 0;
    close->onClick = [&] { ++dismissed; };
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, {12, 12});
    EXPECT_EQ(dismissed, 1);
    QImage image = render(*close);
    EXPECT_EQ(pixelAt(image, 0, 0).alpha(), 0);                // a circle
    EXPECT_GT(pixelAt(image, 12, 12).lightness(), 200);        // the cross
    EXPECT_GT(pixelAt(image, 5, 12).alpha(), 0);               // the fill
}

}  // namespace
}  // namespace quillbox
