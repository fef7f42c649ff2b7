/*
 * Builds real widgets, drives them with simulated input and checks their geometry, behaviour,
 * pixels and accessibility. Most tests put widgets in a Host, whose column lays them out under an
 * appearance the test can change, and read results after its show() has settled the layout.
 * Controls write through a Recorded binding, so a test sees the resulting value and also how many
 * writes led to it. Changes that arrive through the event loop are awaited with spinUntil, while
 * pixel checks render a widget to an image and compare single points with computed colours.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;

// A window with the environment's appearance, laying out what it is given in
// a column of a fixed width.
struct Host {
    // The window's width is fixed, so a widget added without an alignment is laid out at exactly
    // this width. The appearance is attached before any child exists, so children are built into a
    // window that already has it.
    explicit Host(int width = 480) {
        DesignEnvironment::setAppearance(window, appearance);
        column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        window.setFixedWidth(width);
    }
    // Adding to the column makes the window the widget's parent, so callers pass a fresh `new` and
    // keep the returned pointer without deleting it. With no alignment the widget fills the
    // column's width; Qt::AlignLeft leaves it at its own preferred width, which the size checks
    // rely on.
    template <class W>
    W* add(W* widget, Qt::Alignment alignment = {}) {
        column->addWidget(widget, 0, alignment);
        return widget;
    }
    // Call this after the last add(): the stretch has to come last to take the spare height, so
    // the widgets above it keep their own heights. activate() runs the layout at once, which lets
    // a test read positions right after this returns.
    void show() {
        column->addStretch(1);
        window.resize(window.width(), 400);
        window.show();
        column->activate();
    }
    // Declared before the window so that it is destroyed after it; the window and its children are
    // handed this object and tests go on changing it.
    FakeAppearance appearance;
    QWidget window;
    // Owned by the window, which was given as its parent.
    QVBoxLayout* column;
};

// A binding over a plain value that records every write.
template <class T>
struct Recorded {
    T value;
    // Holds repeated values too: writing "c" over "c" still adds an entry. Assigning to `value`
    // directly adds none, which one accessibility test uses.
    std::vector<T> writes = {};
    // Both functions capture `this`, so the record must stay where it is and outlive each control
    // bound to it. That is why the tests declare it before their Host.
    Binding<T> binding() {
        return {[this] { return value; }, [this](const T& next) {
                    writes.push_back(next);
                    value = next;
                }};
    }
};

// Records the key presses that reach a widget.
class KeyWatch final : public QObject {
public:
    std::vector<int> keys;

protected:
    // Returns false so that the event goes on as if nobody watched. Installed on a window, the
    // filter sees a key pressed in a child only when the child leaves the event unaccepted and Qt
    // passes it up to the parent, so an empty list means the child consumed the key.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

// Labels and values differ on purpose, so a control that wrote its label in place of its value
// would be caught.
std::vector<DesignChoice<QString>> letters() {
    return {{"Alpha", "a"}, {"Beta", "b"}, {"Gamma", "c"}};
}

// Source-over blending of a translucent colour on an opaque one; the result is opaque. Black with
// alpha 26 over white gives 255 * (1 - 26/255) = 229 in each channel.
QColor over(const QColor& top, const QColor& bottom) {
    const float a = top.alphaF();
    const auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

// The tolerance absorbs rounding to 8 bits in blending and painting. Alpha is not compared, so
// callers check it separately where it matters.
void expectNear(const QColor& seen, const QColor& expected, int tolerance = 2) {
    EXPECT_NEAR(seen.red(), expected.red(), tolerance) << seen.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(seen.green(), expected.green(), tolerance) << seen.name().toStdString();
    EXPECT_NEAR(seen.blue(), expected.blue(), tolerance) << seen.name().toStdString();
}

// ---- geometry ----

TEST(DesignGeometry, SwitchesAndButtonsHaveTheirSizes) {
    struct Case {
        bool compact;
        QSize track;
        int knob;
    };
    // The knob is 4 less than the track's height, which leaves 2 above and 2 below: 24 - 20 and 20
    // - 16.
    for (const Case& c : {Case{false, {42, 24}, 20}, Case{true, {36, 20}, 16}}) {
        Recorded<bool> on{false};
        DesignSwitch control("Sounds", on.binding(), {.compact = c.compact});
        EXPECT_EQ(control.sizeHint(), c.track);
        EXPECT_EQ(control.knobRect().size(), QSizeF(c.knob, c.knob));
        EXPECT_EQ(control.knobRect().topLeft(), QPointF(2, 2)) << "off: at the leading end, 2 clear";
        // The position is read on the next line with no event loop in between, so the knob must
        // have arrived when this call returns.
        control.knobMotion().animateTo(1, true);
        // The knob's rectangle is a QRectF, whose right() is x plus width. In the regular size the
        // knob sits at x 20, so 42 - (20 + 20) = 2, without the extra 1 that a QRect would need.
        EXPECT_EQ(c.track.width() - control.knobRect().right(), 2) << "on: at the trailing end, 2 clear";
        EXPECT_EQ(c.track.height() - control.knobRect().bottom(), 2);
    }
    DesignButton primary("Save", {DesignButtonStyle::Kind::primary});
    DesignButton secondary("Save", {DesignButtonStyle::Kind::secondary});
    EXPECT_EQ(primary.sizeHint(), secondary.sizeHint()) << "the outline lies inside the edge";
    EXPECT_GE(primary.sizeHint().height(), 28);
    EXPECT_GT(primary.sizeHint().width(), 20);
}

TEST(DesignGeometry, ARowPutsItsControlsUnderTheTitleOnlyWhenTheyDoNotFitBeside) {
    // One pixel to either side of the threshold, so a change of a single point in any inset or
    // spacing of the row makes one of the two cases fail.
    for (int extra : {1, -1}) {
        auto* button = new DesignButton("Choose folder", {DesignButtonStyle::Kind::secondary});
        const int ideal = button->sizeHint().width();
        // The narrowest width by this sum that holds the title at its minimum, the gap, the
        // controls at their ideal width and the inset on both sides. The button's hint is read
        // before the row takes the button over.
        const int threshold = DesignRow::titleWidth + DesignRow::spacing + ideal + 2 * DesignRow::sideInset;
        Host host(threshold + extra);
        auto* row = host.add(new DesignRow("Audio folder", QString("Where takes are kept"), builderOf({button})));
        host.show();
        // The title sits in a block of its own inside the row, so the block's geometry is what
        // compares with that of the controls.
        const QRect title = row->title().parentWidget()->geometry();
        const QRect controls = row->controls().geometry();
        if (extra > 0) {
            EXPECT_TRUE(row->isWide());
            EXPECT_EQ(controls.width(), ideal);
            // QRect::right() is the last pixel inside, x + width - 1. In a row 400 wide with an
            // inset of 16, for example, that is 383.
            EXPECT_EQ(controls.right(), row->width() - DesignRow::sideInset - 1) << "at the trailing edge";
            EXPECT_GE(title.width(), DesignRow::titleWidth);
        } else {
            EXPECT_FALSE(row->isWide());
            EXPECT_EQ(controls.left(), DesignRow::sideInset) << "under the title, at the leading edge";
            // bottom() is the title block's last pixel row, so this asks for at least 7 clear rows
            // between the block and the controls.
            EXPECT_GE(controls.top(), title.bottom() + 8);
        }
    }
}

TEST(DesignGeometry, ARowOfShortContentIsStill48High) {
    Host host;
    auto* row = host.add(new DesignRow("Sounds", std::nullopt, {}));
    auto* withEmptyDetail = host.add(new DesignRow("Sounds", QString(""), {}));
    host.show();
    EXPECT_EQ(row->height(), 48);
    EXPECT_EQ(withEmptyDetail->detail(), nullptr) << "an empty detail is no detail";
    // The title's geometry is relative to its block; moving it by the block's position gives
    // coordinates in the row, whose middle is at 48 / 2 = 24.
    const QRect title = row->title().geometry().translated(row->title().parentWidget()->pos());
    EXPECT_NEAR(title.center().y(), 24, 1) << "content centred";
}

TEST(DesignGeometry, ACardDrawsAHairlineBetweenEachTwoRows) {
    struct Case {
        int single;
        int repeated;
        int hairlines;
    };
    // Rows come singly, from a list or from both, and hairlines are one fewer than the rows in
    // total: 3 give 2, 5 give 4, and 1 + 2 give 2. A lone row has none.
    for (const Case& c : {Case{3, 0, 2}, Case{1, 0, 0}, Case{0, 5, 4}, Case{1, 2, 2}}) {
        Host host;
        std::vector<QWidget*> singles;
        std::vector<DesignRow*> list;
        for (int i = 0; i < c.single; ++i) singles.push_back(new DesignRow(QString("Row %1").arg(i), {}, {}));
        for (int i = 0; i < c.repeated; ++i) list.push_back(new DesignRow(QString("Item %1").arg(i), {}, {}));
        // The builder joins both kinds into one flat sequence, so the card cannot tell where the
        // list begins. It reads the vectors by reference; they live until the end of this pass of
        // the loop, as the card does.
        auto* card = host.add(new DesignCard([&] { return designViews(singles, list); }));
        host.show();
        EXPECT_EQ(card->hairlineCount(), c.hairlines);
        const auto& rows = card->rows();
        // Stops the test on a wrong count, since the rows are indexed and front() is taken below.
        ASSERT_EQ(static_cast<int>(rows.size()), c.single + c.repeated);
        for (size_t i = 1; i < rows.size(); ++i) {
            // Uses y plus height, the first pixel below the upper row. If that row is 48 high and
            // starts at 0, the next must start at 49, which leaves one point for the hairline.
            EXPECT_EQ(rows[i]->y() - (rows[i - 1]->y() + rows[i - 1]->height()), 1) << "one point between rows";
        }
        EXPECT_EQ(rows.front()->y(), 0) << "no hairline above the first";
    }
}

TEST(DesignGeometry, ANavRowIsItsHeightUnlessALongTitleWraps) {
    Host wide(220);
    auto* shortRow = wide.add(new DesignNavRow("Home", "house", true, 36, {}));
    wide.show();
    EXPECT_EQ(shortRow->height(), 36);

    Host narrow(120);
    auto* longRow = narrow.add(new DesignNavRow("Dictionary and saved spellings", "book.closed", false, 36, {}));
    narrow.show();
    EXPECT_GT(longRow->height(), 36);
    // The column must have asked the row for its height at the real width. A height taken from the
    // size hint alone would belong to the unwrapped title.
    EXPECT_EQ(longRow->height(), longRow->heightForWidth(120));
    EXPECT_EQ(longRow->width(), 120);
}

TEST(DesignGeometry, APopupKeepsItsIdealWidthAndGrowsWithItsLabel) {
    Recorded<QString> selection{"a"};
    auto* popup = new DesignPopup<QString>("Letter", selection.binding(),
                                           {{"A", "a"}, {"A much longer label", "b"}});
    Host host(600);
    host.add(new DesignRow("Letter", {}, builderOf({popup})));
    host.show();
    // Taken while "A" is selected, as the baseline for the wider label.
    const int shortWidth = popup->width();
    EXPECT_EQ(shortWidth, popup->sizeHint().width());
    EXPECT_LT(shortWidth, 100);

    // Triggering the second action picks "b" without opening the menu, so the test needs no popup
    // window or mouse.
    popup->buildMenu()->actions().at(1)->trigger();
    // The new width is awaited, since the popup need not have grown when trigger() returns.
    // Activating the column on each turn applies a changed size hint to the geometry.
    ASSERT_TRUE(quillbox::testing::spinUntil([&] {
        host.column->activate();
        return popup->width() > shortWidth;
    }));
    EXPECT_EQ(popup->width(), popup->sizeHint().width());
}

TEST(DesignGeometry, SegmentWidthsFollowTheirLabels) {
    Recorded<QString> selection{"a"};
    Host host(600);
    // Aligned left so that the control keeps its own width; stretched to the window's 600 it could
    // not be compared with the sum of its parts.
    auto* control = host.add(new DesignSegmented<QString>("Size", selection.binding(),
                                                          {{"S", "a"}, {"Medium", "b"}, {"Extra large", "c"}}),
                             Qt::AlignLeft);
    host.show();
    const auto& segments = control->segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_LT(segments[0]->width(), segments[1]->width());
    EXPECT_LT(segments[1]->width(), segments[2]->width());
    // 4 for the insets at both ends plus 2 for each of the two gaps between three segments: 8
    // points that belong to no segment.
    int total = 4 + 2 * 2;
    for (const auto* segment : segments) {
        EXPECT_EQ(segment->width(), segment->sizeHint().width());
        EXPECT_GE(segment->height(), 24);
        total += segment->width();
    }
    EXPECT_EQ(control->width(), total) << "as wide as its segments, the spacing and the insets";
}

// A dot of nearly the background's own colour (the readout's cool white on
// light) still shows: a hairline ring stands out at its edge.
TEST(DesignGeometry, ALightSegmentDotIsRingedOnLight) {
    // The red segment is the current one, so the dot under test lies on the plain background and
    // not on the fill of a selection.
    Recorded<QString> selection{"b"};
    Host host;
    const DynamicColor coolWhite(Rgba::hex(0xe8f1ff), Rgba::hex(0xe8f1ff));
    auto* control = host.add(new DesignSegmented<QString>("Color", selection.binding(),
                                                          {{"Cool white", "a", coolWhite}, {"Red", "b"}}),
                             Qt::AlignLeft);
    host.show();
    QWidget& segment = *control->segments()[0];
    // The canvas is painted beneath, since a segment that is not current may leave its background
    // transparent and its lightness would then mean nothing.
    const QImage shot = render(segment, 1.0, DesignPalette::canvas.resolve({}));
    const int middle = segment.height() / 2;
    // Column 6 lies before the dot and column 12 on its edge, both at half height. The edge has to
    // be darker than the background by more than 0.05 in lightness.
    const QColor background = quillbox::testing::pixelAt(shot, 6, middle);
    const QColor edge = quillbox::testing::pixelAt(shot, 12, middle);
    EXPECT_GT(background.lightnessF() - edge.lightnessF(), 0.05)
        << "edge " << edge.name().toStdString() << " on " << background.name().toStdString();
}

// ---- behaviour ----

// A segmented control over `selection` in a window that records the keys
// reaching it.
struct SegmentedHost {
    explicit SegmentedHost(Recorded<QString>& selection) {
        control = host.add(new DesignSegmented<QString>("Letter", selection.binding(), letters()), Qt::AlignLeft);
        // The watch sits on the window, the segmented control's parent, so it records the keys
        // that the control passes up. It is installed before the window is shown.
        host.window.installEventFilter(&parent);
        host.show();
    }
    // Declared first and so destroyed last: the watch goes before the window it filters, and Qt
    // drops a filter object that has been destroyed.
    Host host;
    KeyWatch parent;
    DesignSegmentedControl* control;
};

TEST(DesignBehaviour, ArrowKeysStepTheSegmentsAndStopAtTheEnds) {
    Recorded<QString> selection{"c"};
    SegmentedHost fixture(selection);
    auto* control = fixture.control;
    const KeyWatch& parent = fixture.parent;

    // "c" is the last of three, so a step to the right is held at index 2 and writes the same
    // value again. Wrapping around would write "a".
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(selection.value, "c");
    EXPECT_EQ(selection.writes, std::vector<QString>{"c"}) << "the last value is written again";
    EXPECT_TRUE(parent.keys.empty()) << "the key was consumed";

    // From index 2 to index 1, which also shows that the key held at the end did not move the
    // starting point.
    QTest::keyClick(control, Qt::Key_Left);
    EXPECT_EQ(selection.value, "b");
    EXPECT_TRUE(parent.keys.empty());
}

TEST(DesignBehaviour, WithNoOptionCurrentTheArrowsReachTheParent) {
    // No choice has the value "z", so there is no index to step from. The control must then leave
    // the arrows unaccepted rather than pick a first or last segment.
    Recorded<QString> selection{"z"};
    SegmentedHost fixture(selection);
    auto* control = fixture.control;
    const KeyWatch& parent = fixture.parent;
    for (const auto* segment : control->segments()) EXPECT_FALSE(segment->isCurrent());
    QTest::keyClick(control, Qt::Key_Left);
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(parent.keys, (std::vector<int>{Qt::Key_Left, Qt::Key_Right}));
    EXPECT_TRUE(selection.writes.empty());
}

TEST(DesignBehaviour, ClickingTheCurrentSegmentWritesItsValueOnceMore) {
    Recorded<QString> selection{"b"};
    Host host;
    auto* control = host.add(new DesignSegmented<QString>("Letter", selection.binding(), letters()), Qt::AlignLeft);
    host.show();
    // Clicking what is already chosen goes through the binding like any other click. An owner that
    // reacts to writes therefore hears it again, and the control must not filter out equal values.
    QTest::mouseClick(control->segments()[1], Qt::LeftButton);
    EXPECT_EQ(selection.writes, std::vector<QString>{"b"});
    QTest::mouseClick(control->segments()[0], Qt::LeftButton);
    EXPECT_EQ(selection.writes, (std::vector<QString>{"b", "a"}));
}

TEST(DesignBehaviour, EqualValuesAreAllCurrentAndTheFirstDecides) {
    Recorded<int> selection{2};
    // Two and Deux share the value 2. As the selection is a value and not an index, nothing can
    // tell which of them was clicked.
    const std::vector<DesignChoice<int>> choices{{"One", 1}, {"Two", 2}, {"Deux", 2}, {"Three", 3}};
    Host host;
    auto* control = host.add(new DesignSegmented<int>("Number", selection.binding(), choices), Qt::AlignLeft);
    auto* popup = host.add(new DesignPopup<int>("Number", selection.binding(), choices), Qt::AlignLeft);
    host.show();
    std::vector<bool> current;
    for (const auto* segment : control->segments()) current.push_back(segment->isCurrent());
    EXPECT_EQ(current, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(popup->choices().currentLabel(), "Two");
    // The start is index 1, the first match, and the step lands on Deux, which writes 2 again. The
    // selection still resolves to index 1.
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(selection.value, 2) << "stepping starts from the first of them: Two to Deux keeps the value";
    // From index 1 again, not from Deux at index 2, so the step lands on One. Starting from Deux
    // would have given 2.
    QTest::keyClick(control, Qt::Key_Left);
    EXPECT_EQ(selection.value, 1);
}

TEST(DesignBehaviour, ThePopupMenuChecksTheSelectionAndWritesAChoice) {
    Recorded<QString> selection{"b"};
    Host host;
    auto* popup = host.add(new DesignPopup<QString>("Letter", selection.binding(), letters()), Qt::AlignLeft);
    host.show();
    const auto menu = popup->buildMenu();
    const auto items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    std::vector<QString> labels;
    // Counted besides testing the middle item, so a menu that checks further items fails as well.
    int checked = 0;
    for (const QAction* item : items) {
        labels.push_back(item->text());
        EXPECT_TRUE(item->isCheckable());
        checked += item->isChecked() ? 1 : 0;
    }
    EXPECT_EQ(labels, (std::vector<QString>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(items[1]->isChecked());
    // The menu is not shown: triggering the action stands for choosing it, and the write must
    // carry the value "c", not the label "Gamma".
    items[2]->trigger();
    EXPECT_EQ(selection.writes, std::vector<QString>{"c"});

    // A label such as a device's name is shown as it is, "&" and all.
    DesignPopup<QString> devices("Microphone", selection.binding(), {{"Mic & Line In", "c"}});
    // With no icon text set, QAction derives it from the text by removing mnemonic marks and
    // turning "&&" into "&". The ampersand survives only if the menu item was given it doubled.
    EXPECT_EQ(devices.buildMenu()->actions().at(0)->iconText(), "Mic & Line In") << "not a mnemonic mark";
}

TEST(DesignBehaviour, AnUnmatchedPopupShowsOnlyTheChevron) {
    Recorded<QString> selection{"z"};
    DesignPopup<QString> popup("Letter", selection.binding(), letters());
    // 36 in all, with no label width included. The popup has no window here; its hint alone is
    // measured.
    EXPECT_EQ(popup.sizeHint().width(), 10 + 8 + 10 + 8) << "insets, spacing and the chevron";
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&popup);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Letter");
    EXPECT_EQ(element->text(QAccessible::Value), "");
    const auto menu = popup.buildMenu();
    for (const QAction* item : menu->actions()) EXPECT_FALSE(item->isChecked());
}

TEST(DesignBehaviour, ASwitchClickFlipsTheBindingOnceAndTheKnobFollows) {
    // Both ways through the knob's motion: a jump when motion is reduced, an animation otherwise.
    // The binding must be written once in either case.
    for (bool reduceMotion : {true, false}) {
        Recorded<bool> on{false};
        Host host;
        host.appearance.set({.reduceMotion = reduceMotion});
        auto* control = host.add(new DesignSwitch("Play sounds", on.binding()), Qt::AlignLeft);
        host.show();
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(on.writes, std::vector<bool>{true});
        EXPECT_TRUE(control->isChecked());
        if (reduceMotion) {
            EXPECT_EQ(control->knobPosition(), 1) << "at its end at once";
        } else {
            auto& animation = control->knobMotion().animation();
            // Paused and then moved by hand, so the result does not depend on how fast the test
            // runs. At 60 ms the knob must be under way, past 0.3 and short of 1, and at 120 ms it
            // must have arrived.
            animation.pause();
            animation.setCurrentTime(60);
            EXPECT_GT(control->knobPosition(), 0.3);
            EXPECT_LT(control->knobPosition(), 1);
            animation.setCurrentTime(120);
            EXPECT_EQ(control->knobPosition(), 1);
        }
    }
}

TEST(DesignBehaviour, ASwitchFollowsItsModelProperty) {
    // Declared before the Host, so the property outlives the switch bound to it.
    Observable<bool> property(false);
    Host host;
    host.appearance.set({.reduceMotion = true});
    auto* control = host.add(new DesignSwitch("Play sounds", Binding<bool>::to(property)), Qt::AlignLeft);
    host.show();
    // The property changes from outside, with no click on the switch. The wait allows the switch
    // to hear of it through the event loop, and reduced motion lets the knob arrive without an
    // animation.
    property.set(true);
    EXPECT_TRUE(quillbox::testing::spinUntil([&] { return control->isChecked() && control->knobPosition() == 1; }));
}

TEST(DesignBehaviour, DisabledControlsAreFadedAndIgnoreClicks) {
    Recorded<bool> on{false};
    Host host;
    auto* control = host.add(new DesignSwitch("Play sounds", on.binding()), Qt::AlignLeft);
    auto* button = host.add(new DesignButton("Save", {DesignButtonStyle::Kind::primary}), Qt::AlignLeft);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    host.show();
    // The track is 42 wide and the knob, when off, covers 2 to 22, so x 34 is bare track. On the
    // button, x 4 lies in the fill before the label.
    const QPoint trackPoint(34, 12);
    const QPoint buttonPoint(4, 14);
    // Both points are fully opaque while enabled, which shows that the lower alpha measured below
    // comes from disabling.
    EXPECT_EQ(pixelAt(render(*control), trackPoint.x(), trackPoint.y()).alpha(), 255);
    EXPECT_EQ(pixelAt(render(*button), buttonPoint.x(), buttonPoint.y()).alpha(), 255);

    // Disabling the window disables its children, so this covers controls that were not disabled
    // themselves. The expected alpha 115 is about 0.45 of 255.
    host.window.setEnabled(false);
    EXPECT_NEAR(pixelAt(render(*control), trackPoint.x(), trackPoint.y()).alpha(), 115, 2);
    EXPECT_NEAR(pixelAt(render(*button), buttonPoint.x(), buttonPoint.y()).alpha(), 115, 2);
    QTest::mouseClick(control, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(on.writes.empty());
    EXPECT_EQ(clicks, 0);
}

TEST(DesignBehaviour, APressedButtonIsDarkenedOnlyWhileTheMouseIsDown) {
    for (auto kind : {DesignButtonStyle::Kind::primary, DesignButtonStyle::Kind::secondary}) {
        Host host;
        auto* button = host.add(new DesignButton("Save", {kind}), Qt::AlignLeft);
        host.show();
        const QPoint inside(4, 14);
        const QColor resting = pixelAt(render(*button), inside.x(), inside.y());
        QTest::mousePress(button, Qt::LeftButton);
        const QColor pressed = pixelAt(render(*button), inside.x(), inside.y());
        // Pressing lays black at alpha 26 over the resting colour, so each channel keeps about 0.9
        // of its value: 200 becomes 180.
        expectNear(pressed, over(QColor(0, 0, 0, 26), resting));
        QTest::mouseRelease(button, Qt::LeftButton);
        // Compared exactly, because releasing must bring back the same painting and not merely a
        // similar shade.
        EXPECT_EQ(pixelAt(render(*button), inside.x(), inside.y()), resting);
    }
}

TEST(DesignBehaviour, AButtonKeepsTheFontItsCallerSet) {
    DesignButton plain("Save", {});
    EXPECT_EQ(plain.labelFont(), DesignFont::sans(DesignFont::Weight::medium, 12));
    // A font set by the caller has to win over the default label font, which the plain button
    // above shows to be medium sans at 12.
    DesignButton custom("Save", {});
    const QFont serif = DesignFont::serif(15);
    custom.setFont(serif);
    EXPECT_EQ(custom.labelFont(), serif);
}

TEST(DesignBehaviour, NavRowsAndCloseButtonsRunTheirActionOncePerPress) {
    int navigated = 0;
    int closed = 0;
    Host host(220);
    auto* row = host.add(new DesignNavRow("Stats", "chart.bar", false, 36, [&] { ++navigated; }));
    auto* close = host.add(new DesignCloseButton("Close", [&] { ++closed; }), Qt::AlignLeft);
    host.show();
    // A point near the top right corner, away from glyph and title.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, 4));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(navigated, 1) << "the whole rounded area is clickable, not only glyph and title";
    EXPECT_EQ(closed, 1);
    // The row shows the selection it was built with. A click runs the action and leaves it to the
    // owner to build or mark the selected row.
    EXPECT_FALSE(row->selected());
    EXPECT_EQ(close->size(), QSize(28, 28));
}

// ---- pixels, light and dark ----

TEST(DesignPixels, CardShadowKeyCapAndSelectedNavRow) {
    for (bool dark : {false, true}) {
        Host host;
        host.appearance.set({.dark = dark});
        // Read after the change above, so the expected colours are resolved for the same
        // appearance in which the widgets are painted.
        const AppearanceSettings now = host.appearance.current();
        auto* card = host.add(new DesignCard(builderOf({new DesignRow("Sounds", {}, {})})));
        auto* key = host.add(new DesignKbd("F19"), Qt::AlignLeft);
        auto* nav = host.add(new DesignNavRow("Home", "house", true, 36, {}));
        auto* other = host.add(new DesignNavRow("Stats", "chart.bar", false, 36, {}));
        host.show();

        const QImage cardImage = render(*card);
        // The last pixel row lies below the card's surface and holds just the shadow. No
        // background is rendered, so its opacity can be read as alpha: 0.3 * 255 is about 77 and
        // 0.05 * 255 about 13.
        const QColor shadow = pixelAt(cardImage, card->width() / 2, card->height() - 1);
        EXPECT_EQ(shadow.rgb() & 0xFFFFFF, 0u);
        EXPECT_NEAR(shadow.alpha(), dark ? 77 : 13, 2) << "shadow opacity " << (dark ? 0.3 : 0.05);
        // The middle of a card 480 wide is clear of the short title at its left, so this is bare
        // surface.
        expectNear(pixelAt(cardImage, card->width() / 2, card->height() / 2), DesignPalette::surface.resolve(now));

        const QImage keyImage = render(*key);
        expectNear(pixelAt(keyImage, 4, key->height() / 2), QColor(dark ? "#38383b" : "#ffffff"));
        const QColor edge = pixelAt(keyImage, key->width() / 2, key->height() - 1);
        // The edge is white in dark and black in light. The mask leaves red, green and blue, and
        // the alpha is checked on its own.
        EXPECT_EQ(edge.rgb() & 0xFFFFFF, dark ? 0xFFFFFFu : 0u);
        EXPECT_NEAR(edge.alpha(), dark ? 36 : 31, 2) << "the edge below the cap";

        const QColor canvas = DesignPalette::canvas.resolve(now);
        // Rendered on the canvas colour because the selection's fill may be translucent; the
        // expected value blends the same two colours.
        const QImage navImage = render(*nav, 1.0, canvas);
        expectNear(pixelAt(navImage, 5, nav->height() / 2), over(DesignPalette::controlFill.resolve(now), canvas));
        // Exact equality, since a row that draws no background must leave the canvas untouched at
        // a point before its glyph.
        EXPECT_EQ(pixelAt(render(*other, 1.0, canvas), 5, 18), canvas) << "an unselected row draws nothing behind";
    }
}

TEST(DesignPixels, APageDrawsItsSerifTitleOnTheCanvasAndItsFormsDoNotScroll) {
    auto* form = new QWidget;
    Host outside;
    // A child of the window but not of the page, so it is the contrast to the form: scrolling is
    // turned off by being inside a page, not by the window.
    auto* loose = new QWidget(&outside.window);
    auto* page = outside.add(new DesignPage("Home", QString("Your recent takes"), {}, builderOf({form})));
    outside.show();
    const DesignText& title = page->header().title();
    EXPECT_EQ(title.style().font.family(), DesignFont::serif(28).family());
    // qtPointSize converts the design's points into the point size Qt has to be given, so the raw
    // 28 is not compared.
    EXPECT_EQ(title.style().font.pointSizeF(), qtPointSize(28)) << "28 points";
    EXPECT_FALSE(DesignEnvironment::settingsFormScrolls(*form));
    EXPECT_TRUE(DesignEnvironment::settingsFormScrolls(*loose));
    EXPECT_EQ(title.mapTo(page, QPoint(0, 0)), QPoint(32, 40));
    for (bool dark : {false, true}) {
        outside.appearance.set({.dark = dark});
        // The lower left corner is clear of the title and the form, so it shows the page's own
        // background. The page is not rebuilt between the two appearances and must resolve its
        // colour when it paints.
        EXPECT_EQ(pixelAt(render(*page), 8, page->height() - 8), DesignPalette::canvas.resolve(outside.appearance.current()));
    }
}

// A one-line text kept to its width: it keeps its look while it fits; then
// it loses its tracking and shrinks, at its own size and at a quarter
// larger (the desktop's larger text), and only past three quarters of its
// size is it cut short, with its whole text as the tooltip.
TEST(DesignGeometry, AFittingTextShrinksBeforeItIsCutShort) {
    struct Case {
        const char* text;
        double points;
        bool cut;
    };
    // 12.5 is a quarter more than 10. The same text fits after shrinking at both sizes, while the
    // longest one has to be cut at the larger size.
    for (const Case& c : {Case{"NO MODEL", 10, false}, Case{"LOCAL MODEL · EXAMPLE", 10, false},
                          Case{"LOCAL MODEL · EXAMPLE", 12.5, false},
                          Case{"DOWNLOADED · LOADS WHEN NEEDED", 12.5, true}}) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.points));
        DesignText::Style style{DesignFont::mono(c.points), DesignPalette::textTertiary};
        style.tracking = 0.8;
        style.fitsWidth = true;
        DesignText text(c.text, style);
        // 118 is the width the text has to live with. It is set directly, without a layout, so the
        // size hint cannot widen it.
        text.resize(118, text.sizeHint().height());
        text.show();
        QApplication::processEvents();
        // The width the text would take untouched, tracking included. Fonts differ between
        // machines, so this measurement, and not the table, decides which of the two expectations
        // below applies.
        const double natural = QFontMetricsF(DesignDrawing::tracked(style.font, 0.8)).horizontalAdvance(c.text);
        const QFont shown = text.shownFont();
        EXPECT_LE(QFontMetricsF(shown).horizontalAdvance(text.shownText()), 118.0);
        EXPECT_LT(text.minimumSizeHint().width(), 118) << "the text leaves its card's width to the card";
        EXPECT_EQ(text.shownText() != c.text, c.cut);
        // The tooltip appears just when something is hidden, so a text that was merely shrunk must
        // have none.
        EXPECT_EQ(text.toolTip(), c.cut ? QString(c.text) : QString());
        if (natural <= 118) {
            EXPECT_EQ(shown, DesignDrawing::tracked(style.font, 0.8)) << "as it is while it fits";
        } else {
            EXPECT_LT(shown.pointSizeF(), style.font.pointSizeF());
            // The small allowance covers floating-point error at the lower limit. With the three
            // quarters named above, 12.5 may go down to 9.375.
            EXPECT_GE(shown.pointSizeF(), style.font.pointSizeF() * DesignText::shortestScale - 1e-9);
        }
        if (c.cut) {
            // U+2026, the single ellipsis character.
            EXPECT_TRUE(text.shownText().endsWith(QChar(0x2026)));
        }
    }
}

// ---- accessibility ----

TEST(DesignAccessibility, ControlsReportTheirRolesNamesAndStates) {
    Recorded<bool> on{true};
    Recorded<QString> selection{"b"};
    Host host;
    auto* control = host.add(new DesignSwitch("Play sounds", on.binding()), Qt::AlignLeft);
    auto* segmented = host.add(new DesignSegmented<QString>("Letter", selection.binding(), letters()), Qt::AlignLeft);
    auto* section = host.add(new DesignSection("Storage", std::nullopt, {}));
    auto* page = host.add(new DesignPage("Home", std::nullopt, {}, {}));
    auto* nav = host.add(new DesignNavRow("Home", "house", true, 36, {}));
    host.show();

    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->role(), QAccessible::CheckBox);
    EXPECT_EQ(toggle->text(QAccessible::Name), "Play sounds");
    EXPECT_TRUE(toggle->state().checkable);
    EXPECT_TRUE(toggle->state().checked);
    // Changed behind the binding's back, so nothing is recorded and the switch is not told. The
    // state must still be right, which means it is read from the binding when asked and not kept
    // from before.
    on.value = false;
    EXPECT_FALSE(toggle->state().checked);

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(segmented);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), "Letter");
    // The segments are exposed as children of the control, in the order of the choices. The count
    // is asserted because they are indexed next.
    ASSERT_EQ(group->childCount(), 3);
    std::vector<QString> names;
    std::vector<bool> selected;
    for (int i = 0; i < group->childCount(); ++i) {
        names.push_back(group->child(i)->text(QAccessible::Name));
        selected.push_back(group->child(i)->state().selected);
    }
    EXPECT_EQ(names, (std::vector<QString>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(selected, (std::vector<bool>{false, true, false}));

    QAccessibleInterface* eyebrow = QAccessible::queryAccessibleInterface(&section->eyebrow());
    EXPECT_EQ(eyebrow->role(), QAccessible::Heading);
    EXPECT_EQ(eyebrow->text(QAccessible::Name), "Storage");
    // The capitals are a matter of display: the accessible name above keeps "Storage" as it was
    // written.
    EXPECT_EQ(section->eyebrow().shownText(), "STORAGE");
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(&page->header().title());
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), "Home");

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(nav);
    EXPECT_EQ(row->text(QAccessible::Name), "Home");
    EXPECT_TRUE(row->state().selected);
}

// An "&" in a label is a character, never an Alt mnemonic: Alt+D must not
// press "R&D", and assistive technologies hear the label as it reads.
TEST(DesignAccessibility, AnAmpersandInALabelStaysACharacter) {
    // As Qt mnemonics, these would bind Alt+D, Alt+Space and Alt+H, while "A&&B" would be
    // displayed with one ampersand instead of two.
    for (const QString& label : {QString("R&D"), QString("Save & Quit"), QString("A&&B"), QString("&Home")}) {
        SCOPED_TRACE(label.toStdString());
        // Makes the labelled segment the current one. A press on it would still write its value,
        // so an empty list of writes proves that it was not pressed.
        Recorded<QString> selection{"x"};
        int pressed = 0;
        Host host;
        std::vector<QAbstractButton*> buttons;
        auto* button = host.add(new DesignButton(label, {}), Qt::AlignLeft);
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++pressed; });
        buttons.push_back(button);
        buttons.push_back(host.add(new DesignNavRow(label, "house", false, 36, [&] { ++pressed; })));
        buttons.push_back(host.add(new DesignCloseButton(label, [&] { ++pressed; }), Qt::AlignLeft));
        auto* segmented = host.add(
            new DesignSegmented<QString>("Letter", selection.binding(), {{label, "x"}, {"Other", "y"}}), Qt::AlignLeft);
        buttons.push_back(segmented->segments().front());
        host.show();
        // Qt matches shortcuts against the active window, so the window is activated before the
        // keys are sent.
        host.window.activateWindow();
        // The three letters that the labels above would have turned into shortcuts; all are tried
        // with each label.
        for (QChar key : {QChar('D'), QChar('H'), QChar(' ')}) {
            QTest::keyClick(&host.window, static_cast<Qt::Key>(key.unicode()), Qt::AltModifier);
        }
        EXPECT_EQ(pressed, 0);
        EXPECT_TRUE(selection.writes.empty());
        for (QAbstractButton* each : buttons) {
            // A button derives its shortcut from a mnemonic in its text, so an empty one shows
            // that none was recognised. literalText must then give back the label character for
            // character.
            EXPECT_TRUE(each->shortcut().isEmpty()) << each->shortcut().toString().toStdString();
            EXPECT_EQ(literalText(*each), label);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(each);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->text(QAccessible::Name), label);
        }
        // It is measured as it is drawn: one "&" per "&" of the label.
        const QFontMetricsF metrics(button->labelFont());
        // Taking the width of "x" from an "x" button leaves the padding, to which the label's own
        // width is added. With an "x" 7 wide in a button of 31, the padding is 24, and a label 20
        // wide must give 44. Measuring a doubled ampersand would come out wider.
        EXPECT_EQ(button->sizeHint().width(), DesignButton("x", {}).sizeHint().width() -
                                                  DesignDrawing::wholePoints(metrics.horizontalAdvance("x")) +
                                                  DesignDrawing::wholePoints(metrics.horizontalAdvance(label)));
    }
}

// What assistive technologies can do with the buttons: the action Qt gives
// its own buttons, once per request, and none while disabled.
TEST(DesignAccessibility, ButtonsCanBeOperatedThroughTheirAction) {
    Recorded<bool> on{false};
    int navigated = 0;
    Host host;
    auto* control = host.add(new DesignSwitch("Play sounds", on.binding()), Qt::AlignLeft);
    auto* nav = host.add(new DesignNavRow("Stats", "chart.bar", false, 36, [&] { ++navigated; }));
    host.show();

    QAccessibleActionInterface* toggle = QAccessible::queryAccessibleInterface(control)->actionInterface();
    ASSERT_NE(toggle, nullptr);
    // value(0) gives an empty string for an empty list, so a missing action fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(toggle->actionNames().value(0), QAccessibleActionInterface::toggleAction());
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(on.writes, std::vector<bool>{true});
    QAccessibleActionInterface* press = QAccessible::queryAccessibleInterface(nav)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->actionNames().value(0), QAccessibleActionInterface::pressAction());
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(navigated, 1);

    // The interfaces obtained above are used again on purpose: one held from before the change
    // must notice that its control is now disabled. Both counts stay at 1.
    host.window.setEnabled(false);
    EXPECT_FALSE(toggle->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(on.writes.size(), 1u);
    EXPECT_EQ(navigated, 1);
}

// With assistive technology on, Qt sends accessibility events while widgets
// are still being built; the interface made then must still be ours.
TEST(DesignAccessibility, RolesHoldWhenAssistiveTechnologyIsOnDuringConstruction) {
    // Switched on before any widget is built, since the events in question are sent during
    // construction.
    QAccessible::setActive(true);
    // An empty handler takes the events in place of the platform's. The previous one is kept
    // because it is global to the process.
    const auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    Recorded<bool> on{true};
    Host host;
    auto* control = host.add(new DesignSwitch("Play sounds", on.binding()), Qt::AlignLeft);
    auto* eyebrow = host.add(new DesignEyebrow("Storage"));
    auto* nav = host.add(new DesignNavRow("Home", "house", true, 36, {}));
    host.show();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->role(), QAccessible::CheckBox);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(eyebrow)->role(), QAccessible::Heading);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(nav)->state().selected);
    // Put back for the tests that follow. The checks above are EXPECTs, which do not leave the
    // function on failure, so these two lines are reached even then.
    QAccessible::installUpdateHandler(previous);
    QAccessible::setActive(false);
}

}  // namespace
}  // namespace quillbox
