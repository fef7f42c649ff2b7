/*
 * Drives the HiFi card's widgets and reads the results back from labels, scroll offsets and
 * rendered pixels. Most tests build a DeliveryCard, hand it to update on a HiFiCardView or a
 * HiFiCardFace, then send ticks, wheel events or clicks. The face supplies frames, lines and
 * image; the view adds buttons, callbacks and scale. The last test goes through DeliveryCardView,
 * which picks this face or the classic drawing for a card. Pixel checks take their positions from
 * the frames, and two tests also save screenshots under the working directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <QAccessible>
#include <QDir>
#include <QTest>
#include <QWheelEvent>

#include "QuillboxApp/Cards/DeliveryCardView.hpp"
#include "QuillboxApp/Cards/HiFiCardView.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

const HiFiCardAssets& hifiViewAssets() {
    // Loaded on the first call and shared by the tests after it. A static lives until the program
    // ends, so a view or button may keep a reference or pointer to it.
    static const HiFiCardAssets assets =
        HiFiCardAssets::load(std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources");
    return assets;
}

DeliveryCard hifiViewUndoCard() {
    return {DeliveryCard::Kind::cancelled, "Dictation cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0};
}

DeliveryCard hifiViewOffer() {
    // The first line of the text becomes the title; what follows the line break is shown as a
    // detail line above the spelling pair.
    return {DeliveryCard::Kind::rememberSpelling, "Remember this spelling?\nYou corrected it twice", std::nullopt,
            SpellingPair{"kwill box", "Quillbox"}, {CardAction::save, CardAction::notNow}, 8.0};
}

DeliveryCard hifiViewLongText(int words) {
    std::string text;
    // The words are numbered, so texts of different length are different cards, and the length
    // decides whether the text has to scroll.
    for (int i = 0; i < words; ++i) text += "word" + std::to_string(i) + " ";
    return {DeliveryCard::Kind::pasteFailed, "Paste failed", text, std::nullopt, {CardAction::copy}, std::nullopt};
}

std::uint32_t hifiViewRgba(const std::string& hex) {
    // Rounds each channel to a byte and packs it in the order of HiFiImage::pixel. Alpha is fixed
    // at 255, so the result matches opaque pixels only.
    const HiFiColor c = hifiCardColor(hex);
    const auto b = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return (b(c.r) << 24) | (b(c.g) << 16) | (b(c.b) << 8) | 255u;
}

std::uint32_t hifiViewRgba(const HiFiColor& c) {
    const auto b = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return (b(c.r) << 24) | (b(c.g) << 16) | (b(c.b) << 8) | 255u;
}

bool hifiViewRegionHas(const HiFiImage& image, const PillLayout::Rect& r, std::uint32_t pixel) {
    // The right and bottom edges are exclusive. Finding one pixel is enough, which lets a test
    // look for a text colour without knowing the shapes of the glyphs.
    for (std::int64_t y = r.y; y < r.y + r.h; ++y)
        for (std::int64_t x = r.x; x < r.x + r.w; ++x)
            if (image.pixel(static_cast<int>(x), static_cast<int>(y)) == pixel) return true;
    return false;
}

TEST(HiFiCardView, UndoCountsDownWithTheSameWidthAndTheBarFalls) {
    HiFiCardView view(hifiViewAssets());
    view.update({hifiViewUndoCard(), false}, PillScale::standard, PillReadoutColour::amber, std::nullopt, 1.0);
    HiFiButtonView* undo = view.buttonsByAction().at(CardAction::undo);
    EXPECT_EQ(undo->label, "UNDO 5S");  // the card's countdown without a remaining time
    EXPECT_EQ(undo->accessibleName(), "Undo 5s");
    const int width = undo->width();
    // Seconds are rounded up: 4.2 left still reads 5, and 4.0 reads 4. The width is compared
    // afterwards because a button that changed size with its label would move during the
    // countdown.
    view.tick(4.2, 0.84);
    EXPECT_EQ(undo->label, "UNDO 5S");
    view.tick(4.0, 0.8);
    EXPECT_EQ(undo->label, "UNDO 4S");
    EXPECT_EQ(undo->width(), width);

    const auto& f = *view.face().frames();
    ASSERT_TRUE(f.bar);
    const auto& m = hifiViewAssets().spec.metrics;
    // The last segment has no gap after it, so one gap is added before dividing: a bar of 198 with
    // segments of 3 and gaps of 1 holds 199 / 4 = 49.
    const std::int64_t step = m.vfd.barSegW + m.vfd.barSegGap, n = (f.bar->w + m.vfd.barSegGap) / step;
    const auto litCount = [&] {
        std::int64_t lit = 0;
        // Samples the top left pixel of each segment; one that is not lit has another colour there
        // and adds 0.
        for (std::int64_t i = 0; i < n; ++i)
            lit += view.face().face()->pixel(static_cast<int>(f.bar->x + i * step), static_cast<int>(f.bar->y)) ==
                   hifiViewRgba(hifiViewAssets().pill.layout.colors.segmentNormal);
        return lit;
    };
    EXPECT_EQ(litCount(), HiFiCardLayout::litSegments(n, 0.8));
    view.tick(2.0, 0.4);
    EXPECT_EQ(litCount(), HiFiCardLayout::litSegments(n, 0.4));
    // Makes sure the two checks above expected different counts, since a bar that stood still
    // could otherwise pass both.
    EXPECT_LT(HiFiCardLayout::litSegments(n, 0.4), HiFiCardLayout::litSegments(n, 0.8));
}

TEST(HiFiCardView, CopiedShowsTheDoneLabelAndInertButtons) {
    HiFiCardView view(hifiViewAssets());
    int actions = 0;
    view.onAction = [&](CardAction) { ++actions; };
    DeliveryCard card = hifiViewLongText(3);
    card.actions = {CardAction::copy, CardAction::undo};
    card.countdown = 5;
    // The true marks the card as copied: the copy button changes its label, and every button goes
    // inactive until an update without the mark.
    view.update({card, true}, PillScale::standard, PillReadoutColour::amber, 5.0, 1.0);
    view.show();
    const auto buttons = view.buttonsByAction();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons.at(CardAction::copy)->label, "COPIED");
    for (const auto& [action, button] : buttons) EXPECT_FALSE(button->isActive());
    view.tick(3.0, 0.6);
    EXPECT_EQ(buttons.at(CardAction::undo)->label, "UNDO 5S");  // ticks leave the labels alone
    QTest::mouseClick(buttons.at(CardAction::copy), Qt::LeftButton, Qt::NoModifier, {5, 5});
    EXPECT_EQ(actions, 0);
    // A press can come from the mouse, from accessiblePress or from the accessibility interface.
    // An inactive button has to refuse it on each of these paths, so each is tried.
    EXPECT_FALSE(buttons.at(CardAction::copy)->accessiblePress());
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(buttons.at(CardAction::copy));
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->text(QAccessible::Name), "Copied");
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(actions, 0);
    // Active again on the next card, the press goes through.
    view.update({card, false}, PillScale::standard, PillReadoutColour::amber, 5.0, 1.0);
    // The button is looked up again after update, so the test does not depend on the earlier
    // pointers still being valid.
    QAccessibleInterface* fresh = QAccessible::queryAccessibleInterface(view.buttonsByAction().at(CardAction::copy));
    fresh->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(actions, 1);
}

void hifiViewWheel(HiFiCardView& view, QPoint pixel, QPoint angle, bool* accepted = nullptr) {
    // Qt gives the angle in eighths of a degree, 120 for a usual wheel notch, so -360 is three
    // notches. A pixel delta that is not null marks a precise device such as a touchpad.
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixel, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&view, &event);
    // sendEvent delivers before it returns, so the accepted flag already holds the view's answer
    // here.
    if (accepted) *accepted = event.isAccepted();
}

TEST(HiFiCardView, ScrollingByNotchesAndPreciseDeltas) {
    HiFiCardView view(hifiViewAssets());
    view.update({hifiViewLongText(60), false}, PillScale::standard, PillReadoutColour::amber, std::nullopt, std::nullopt);
    const std::int64_t lines = static_cast<std::int64_t>(view.face().lines().size());
    // The largest offset, at which the last line stands at the bottom of the window.
    const std::int64_t last = lines - hifiViewAssets().spec.metrics.maxLines;
    ASSERT_GT(last, 4);
    hifiViewWheel(view, {}, {0, -360});
    EXPECT_EQ(view.face().scrollOffset(), 3);
    hifiViewWheel(view, {}, {0, -360});
    // Asks for 30 more lines; the offset stops at the last place and does not run past the text.
    hifiViewWheel(view, {}, {0, -360 * 10});
    EXPECT_EQ(view.face().scrollOffset(), last);
    hifiViewWheel(view, {}, {0, 360 * 20});
    EXPECT_EQ(view.face().scrollOffset(), 0);
    hifiViewWheel(view, {0, -4}, {0, -4});  // half a line at k = 1... almost: -4 / 9
    EXPECT_EQ(view.face().scrollOffset(), 0);
    // The part of a line left over from the event before is kept: 4 + 5 = 9 pixels make one line.
    // Without that carry, slow touchpad movement would not scroll at all.
    hifiViewWheel(view, {0, -5}, {0, -5});  // -9 in all: one line
    EXPECT_EQ(view.face().scrollOffset(), 1);

    // The same card again keeps the place; another starts at the top.
    view.update({hifiViewLongText(60), true}, PillScale::standard, PillReadoutColour::amber, std::nullopt, std::nullopt);
    EXPECT_EQ(view.face().scrollOffset(), 1);
    view.update({hifiViewLongText(61), false}, PillScale::standard, PillReadoutColour::amber, std::nullopt, std::nullopt);
    EXPECT_EQ(view.face().scrollOffset(), 0);

    // Short text passes the wheel on.
    view.update({hifiViewLongText(2), false}, PillScale::standard, PillReadoutColour::amber, std::nullopt, std::nullopt);
    bool accepted = true;
    // The event has to be left unaccepted, because Qt hands an ignored wheel event on to the
    // parent widget.
    hifiViewWheel(view, {}, {0, -360}, &accepted);
    EXPECT_FALSE(accepted);
}

TEST(HiFiCardFace, PreciseHalfLinesAndTheScrollMark) {
    HiFiCardFace face(hifiViewAssets());
    // Ten lines: a header of one line and nine details.
    DeliveryCard card{DeliveryCard::Kind::recovered, "T\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10", std::nullopt, std::nullopt, {},
                      std::nullopt};
    face.update({card, false}, PillReadoutColour::amber, std::nullopt, std::nullopt);
    ASSERT_EQ(face.lines().size(), 10u);
    // The arguments are the distance, whether it is precise, and the scale. A line takes 9 pixels,
    // so each call is half a line and the second completes it.
    face.scrollWheel(-4.5, true, 1);
    EXPECT_EQ(face.scrollOffset(), 0);
    face.scrollWheel(-4.5, true, 1);
    EXPECT_EQ(face.scrollOffset(), 1);

    const auto& f = *face.frames();
    const auto& m = hifiViewAssets().spec.metrics;
    ASSERT_EQ(m.maxLines, 4);
    ASSERT_EQ(hifiViewAssets().font5.metrics.cellHeight + m.vfd.lineGap, 9);
    // A column 2 pixels inside the ring at the window's right edge, where the scroll mark is
    // drawn.
    const int x = static_cast<int>(f.vfd->x + f.vfd->w - m.vfd.ring - 2);
    const auto markColour = hifiViewRgba(HiFiCanvas::mix(hifiViewAssets().pill.layout.colors.segmentNormal,
                                                         hifiViewAssets().spec.colors.vfdBg, 0.45));
    const auto markTop = [&] {
        // Gives the first row with the mark's colour, or -1 if the column has none.
        for (int y = 0; y < f.height; ++y)
            if (face.face()->pixel(x, y) == markColour) return y;
        return -1;
    };
    const auto markHeight = [&](int top) {
        int h = 0;
        while (face.face()->pixel(x, top + h) == markColour) ++h;
        return h;
    };
    face.scroll(-1);
    const int top0 = markTop();
    EXPECT_EQ(top0, static_cast<int>(f.textOrigin.y));
    // The text area is 4 * 9 - 2 = 34 high and shows 4 of 10 lines, so the mark is 34 * 4 / 10 =
    // 13.6, cut to 13.
    EXPECT_EQ(markHeight(top0), 13);
    // Offset 6 is the last one, 10 - 4, and there the mark touches the bottom of the text area: 34
    // - 13 = 21 below its first place.
    face.scroll(6);
    EXPECT_EQ(markTop(), top0 + 21);
}

TEST(HiFiCardFace, ReadoutColoursOfTheLedTitleAndText) {
    const auto& pill = hifiViewAssets().pill.layout.colors;
    const auto& card = hifiViewAssets().spec.colors;
    struct Case {
        DeliveryCard card;
        PillReadoutColour readout;
        std::string led, title;
    };
    DeliveryCard failed = hifiViewLongText(2);
    // A failed card colours lamp and title alike, with the error colour under amber and a pale one
    // under the red readout. For the offer the readout changes the lamp, while the title keeps the
    // engraving colour.
    const std::vector<Case> cases = {
        {failed, PillReadoutColour::red, "#e8f1ff", "#e8f1ff"},
        {hifiViewOffer(), PillReadoutColour::coolWhite, "#9cc0ff", card.engraveHi},
        {hifiViewOffer(), PillReadoutColour::amber, pill.segmentHot, card.engraveHi},
        {failed, PillReadoutColour::amber, pill.error, pill.error},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        HiFiCardFace face(hifiViewAssets());
        face.update({cases[i].card, false}, cases[i].readout, std::nullopt, std::nullopt);
        const auto& f = *face.frames();
        // (1, 0) of the lamp is lit at full coverage; (1, 1) is the highlight.
        EXPECT_EQ(face.face()->pixel(static_cast<int>(f.led.x + 1), static_cast<int>(f.led.y)), hifiViewRgba(cases[i].led))
            << i;
        EXPECT_EQ(face.face()->pixel(static_cast<int>(f.led.x + 1), static_cast<int>(f.led.y + 1)),
                  hifiViewRgba(HiFiCanvas::mix(cases[i].led, "#ffffff", 0.55)))
            << i;
        // The box is as wide as the title measures in font3 and 5 high, that font's line height,
        // so a colour found in it belongs to the title.
        const PillLayout::Rect title{static_cast<std::int64_t>(f.titleOrigin.x), static_cast<std::int64_t>(f.titleOrigin.y),
                                     HiFiCardText::textWidth(face.title(), hifiViewAssets().font3), 5};
        EXPECT_TRUE(hifiViewRegionHas(*face.face(), title, hifiViewRgba(cases[i].title))) << i;
    }
    // The offer's words: heard in the text role, corrected (emphasis) hot, details normal.
    HiFiCardFace face(hifiViewAssets());
    face.update({hifiViewOffer(), false}, PillReadoutColour::amber, std::nullopt, std::nullopt);
    ASSERT_EQ(face.lines().size(), 2u);
    EXPECT_EQ(face.lines()[0], (HiFiCardText::Line{{"YOU CORRECTED IT TWICE", HiFiCardText::Style::detail}}));
    const auto& pair = face.lines()[1];
    ASSERT_EQ(pair.size(), 2u);
    // The second run begins with the space, because wrapping moves the space at a join into the
    // run that follows.
    EXPECT_EQ(pair[1], (HiFiCardText::Run{" QUILLBOX", HiFiCardText::Style::emphasis}));
    const auto& f = *face.frames();
    const std::int64_t pitch = 9, tx = static_cast<std::int64_t>(f.textOrigin.x), ty = static_cast<std::int64_t>(f.textOrigin.y);
    // The rows are 9 apart and 7 high, so each box stays within one line. The narrow box of 50 on
    // the second line begins at the heard words and looks for their colour there.
    EXPECT_TRUE(hifiViewRegionHas(*face.face(), {tx, ty, 100, 7}, hifiViewRgba(pill.segmentNormal)));
    EXPECT_TRUE(hifiViewRegionHas(*face.face(), {tx, ty + pitch, 200, 7}, hifiViewRgba(pill.segmentHot)));
    EXPECT_TRUE(hifiViewRegionHas(*face.face(), {tx, ty + pitch, 50, 7}, hifiViewRgba(pill.text)));
}

TEST(HiFiCardView, ButtonArtSizesAndThePressedLabel) {
    HiFiButtonView button(&hifiViewAssets());
    button.setK(2);
    // Points are divided by the scale and go up to whole art pixels: 47 x 27 at scale 2 is 23.5 x
    // 13.5 and gives 24 x 14, the same as 48 x 28.
    for (QSize points : {QSize(48, 28), QSize(47, 27)}) {
        button.resize(points);
        EXPECT_EQ(button.artSize(), (std::pair<std::int64_t, std::int64_t>{24, 14})) << points.width();
    }
    button.resize(1, 1);
    // Half a pixel still gives 1, so the art does not shrink to an empty image.
    EXPECT_EQ(button.artSize(), (std::pair<std::int64_t, std::int64_t>{1, 1}));

    // Pressed, the label moves down by labelPressedDy.
    button.setK(1);
    button.resize(40, 14);
    button.label = "I";
    // A colour picked for the label so that its rows can be told from the button's art.
    button.litHex = "#00ff00";
    button.show();
    const auto firstGreenRow = [&] {
        const HiFiImage image = *button.renderImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == hifiViewRgba("#00ff00")) return y;
        return -1;
    };
    const int atRest = firstGreenRow();
    // Without this check, -1 for "not found" would go into the sum below as if it were a row.
    ASSERT_GE(atRest, 0);
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, {5, 5});
    ASSERT_TRUE(button.isPressed());
    EXPECT_EQ(firstGreenRow(), atRest + hifiViewAssets().spec.metrics.button.labelPressedDy);
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, {5, 5});
}

TEST(HiFiCardView, ClicksReachTheCallbacksAndTheOfferIsKeptAsAPicture) {
    // Held by a pointer so that the view can be destroyed in the middle of the test while copies
    // of its click handlers live on.
    auto view = std::make_unique<HiFiCardView>(hifiViewAssets());
    std::vector<CardAction> actions;
    int dismissed = 0;
    view->onAction = [&](CardAction a) { actions.push_back(a); };
    view->onDismiss = [&] { ++dismissed; };
    view->update({hifiViewOffer(), false}, PillScale::large, PillReadoutColour::amber, 8.0, 1.0);
    view->show();
    const auto buttons = view->buttonsByAction();
    EXPECT_EQ(buttons.size(), 2u);
    QTest::mouseClick(buttons.at(CardAction::notNow), Qt::LeftButton, Qt::NoModifier, {10, 10});
    QTest::mouseClick(view->closeView(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    EXPECT_EQ(actions, (std::vector{CardAction::notNow}));
    EXPECT_EQ(dismissed, 1);
    // The large size draws each art pixel as 2 x 2 points, so the card's 224 becomes 448.
    EXPECT_EQ(view->width(), 2 * 224);
    EXPECT_EQ(view->closeView()->accessibleName(), "Dismiss");

    const QDir folder(QString::fromStdString(std::filesystem::current_path().string()) + "/screenshots/HiFiCard");
    // Created first, because saving an image does not make missing folders and would return false.
    QDir().mkpath(folder.path());
    EXPECT_TRUE(testing::render(*view).save(folder.filePath("spelling-offer@2x.png")));

    // A click handler that outlives the view does nothing.
    auto handler = buttons.at(CardAction::save)->onClick;
    auto close = view->closeView()->onClick;
    view.reset();
    handler();
    close();
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_EQ(dismissed, 1);
}

// The face shows every letter as a capital without its accents: a
// correction of case or of accents alone is named, not shown as the same
// word twice; any other shows what was heard beside what was written.
TEST(HiFiCardView, ACaseOrAccentOnlyCorrectionIsNamedNotShownAsNoChange) {
    struct Case {
        SpellingPair pair;
        std::string shown;
    };
    // The pair is compared by what differs. Case alone or accents alone give a named label with
    // the word once, and both together give both names. As soon as a letter differs, as in
    // "cafés", heard and written stand side by side with an arrow.
    const std::vector<Case> cases{
        {{"varnu", "Varnu"}, "CAPITALIZATION: VARNU"},
        {{"Nasa", "NASA"}, "CAPITALIZATION: NASA"},
        {{"cafe", "caf\u00e9"}, "ACCENTS: CAFE"},
        {{"na\u00efve", "naive"}, "ACCENTS: NAIVE"},
        {{"CAFE", "CAF\u00c9"}, "ACCENTS: CAFE"},
        {{"cafe", "Caf\u00e9"}, "ACCENTS, CAPITALIZATION: CAFE"},
        {{"cafe", "caf\u00e9s"}, "CAFE \u2192 CAFES"},
        {{"kwill box", "Quillbox"}, "KWILL BOX \u2192 QUILLBOX"},
        {{"Varnoo", "Varnu"}, "VARNOO \u2192 VARNU"},
    };
    for (const Case& c : cases) {
        DeliveryCard card = hifiViewOffer();
        card.pair = c.pair;
        HiFiCardFace face(hifiViewAssets());
        face.update({card, false}, PillReadoutColour::amber, std::nullopt, std::nullopt);
        ASSERT_FALSE(face.lines().empty()) << c.shown;
        // The body's lines, after the header's detail, as one text (a line
        // ends where a space was).
        std::string shown;
        for (const HiFiCardText::Line& line : face.lines()) {
            std::string text;
            for (const HiFiCardText::Run& run : line)
                if (run.style != HiFiCardText::Style::detail) text += run.text;
            if (!text.empty()) shown += (shown.empty() ? "" : " ") + text;
        }
        EXPECT_EQ(shown, c.shown);
        // The last run is the corrected word, and it keeps the emphasis in the named form as well
        // as beside the heard word.
        EXPECT_EQ(face.lines().back().back().style, HiFiCardText::Style::emphasis) << c.shown;
    }

    const QDir folder(QString::fromStdString(std::filesystem::current_path().string()) + "/screenshots/HiFiCard");
    QDir().mkpath(folder.path());
    for (const auto& [pair, file] : {std::pair{SpellingPair{"varnu", "Varnu"}, "spelling-offer-case-only@2x.png"},
                                     std::pair{SpellingPair{"cafe", "caf\u00e9"}, "spelling-offer-accent-only@2x.png"}}) {
        DeliveryCard card = hifiViewOffer();
        card.pair = pair;
        HiFiCardView view(hifiViewAssets());
        view.update({card, false}, PillScale::large, PillReadoutColour::amber, 8.0, 1.0);
        view.show();
        EXPECT_TRUE(testing::render(view).save(folder.filePath(file)));
    }
}

TEST(HiFiCardView, CardsTheFaceCannotShowAreDrawnClassic) {
    DeliveryCardView view{CardEnvironment{}};
    view.installHiFiFace(hifiViewAssets());
    view.configure(CardStyle::hifi, PillScale::standard, false, PillReadoutColour::amber);
    const Typography typography{TextFontChoice{}, TextFontOverrides{}, isFamilyInstalled, designFacesAvailable};
    DeliveryCard unshowable = hifiViewLongText(2);
    // The font has no glyphs for these characters and no replacement for them, so the whole card
    // falls back to the classic drawing.
    unshowable.transcript = "\u65e5\u672c\u8a9e";
    view.apply({unshowable, false}, typography, std::nullopt);
    EXPECT_FALSE(view.hifiActive());
    // Frames exist only while the classic drawing is in use, so this and hifiActive have to give
    // opposite answers for both cards.
    EXPECT_TRUE(view.frames());
    // isVisibleTo tells whether the face would show if its parent did, which works before the view
    // itself has been shown.
    EXPECT_FALSE(view.hifiFace()->isVisibleTo(&view));

    // The same view gets a card the face can show, so this also checks the way back from the
    // classic drawing.
    const QSize size = view.apply({hifiViewOffer(), false}, typography, std::nullopt);
    EXPECT_TRUE(view.hifiActive());
    EXPECT_FALSE(view.frames());
    EXPECT_TRUE(view.hifiFace()->isVisibleTo(&view));
    // The view is 32 wider than the face it holds; faceSize gives the face alone.
    EXPECT_EQ(size.width(), 224 + 32);
    EXPECT_EQ(view.faceSize().width, 224);
    ASSERT_TRUE(view.buttonCenter(CardAction::save));
    view.show();
    // The reported centres are in the outer view's coordinates. Looking up the child there proves
    // that the offset of the face is included and that nothing covers the button.
    EXPECT_EQ(view.childAt(view.buttonCenter(CardAction::save)->toPoint()), view.hifiFace()->buttonsByAction().at(CardAction::save));
    EXPECT_EQ(view.childAt(view.dismissButtonCenter().toPoint()), view.hifiFace()->closeView());
}

}  // namespace
}  // namespace quillbox
