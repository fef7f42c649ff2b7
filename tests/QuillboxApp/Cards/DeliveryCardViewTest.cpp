/*
 * Lays out and paints a real DeliveryCardView and checks its sizes, button labels, pixels,
 * scrolling, glass choice and clicks. The fixture hands the view its clock and display settings as
 * functions that read the fixture's own fields, so a test changes a field and then calls show() or
 * tick() to let the view act on it. Showing a card means configuring style and scale first and
 * applying the card second, which returns the laid-out size. Several tests also write screenshots
 * along the way.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "QuillboxApp/Cards/DeliveryCardView.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;
using quillbox::testing::writeScreenshots;

// A card view on a clock the test moves, its screenshots following a fake
// appearance.
struct CardFixture {
    // The labels depend on the time since a card was first shown, so tests add to this value and
    // the starting point does not matter.
    double now = 1000;
    FakeAppearance appearance;
    bool reduceMotion = false;
    bool material = false;
    bool reduceTransparency = false;
    // The functions capture this, so a fixture must not be copied or moved. The fields they read
    // are declared above the view and therefore exist before it is constructed.
    DeliveryCardView view{CardEnvironment{
        [this] { return material; }, [this] { return reduceTransparency; }, [this] { return reduceMotion; },
        [this] { return appearance.current().dark; }, [this] { return now; },
        [](CardStyle, bool dark) {
            return dark ? SquircleInk{QColor("#e8f0dc"), QColor("#ff5b4f"), QColor("#9bd44a")}
                        : SquircleInk{QColor("#1d1d1f"), QColor("#d70015"), QColor("#4a7a10")};
        }}};
    Typography typography{TextFontChoice{}, TextFontOverrides{}, isFamilyInstalled, designFacesAvailable};
    // The view follows the appearance as its controller makes it, so the dark
    // screenshots show the dark palette.
    Observation following = appearance.observe(MainQueue::shared(), [this](const AppearanceSettings&) {
        view.appearanceChanged();
    });

    QSize show(const DeliveryCard& card, bool copied = false, CardStyle style = CardStyle::classic,
               PillScale scale = PillScale::standard) {
        // Has to come before apply(), whose layout depends on the style and scale. The false means
        // not embedded, so the face keeps its margin for the shadow.
        view.configure(style, scale, false, PillReadoutColour::amber);
        return view.apply(CardViewState{card, copied}, typography, std::nullopt);
    }
    // Gives an empty text when the card has no such button, so a missing button shows up as a
    // failed comparison.
    QString label(CardAction action) const {
        for (const auto& [each, button] : view.buttons())
            if (each == action) return labelText(button->label());
        return {};
    }
    void shoot(const char* name) { writeScreenshots(view, appearance, "DeliveryCard", name); }
};

// Goes through forDelivery() so that the view gets the header and actions of a real secure-field
// result. The dereference relies on that outcome producing a card.
DeliveryCard secureCard() {
    DeliveryResult result;
    result.method = DeliveryResult::Method::paste;
    result.outcome = DeliveryResult::Outcome::secureDiscard();
    result.finalText = "correct horse battery staple";
    return *DeliveryCard::forDelivery(result, "");
}

DeliveryCard cancelCard() {
    return {DeliveryCard::Kind::cancelled, "Dictation cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0};
}

TEST(DeliveryCardView, CopiedKeepsEveryButtonSizeAndMakesThemInert) {
    CardFixture f;
    DeliveryCard card = secureCard();
    QSize first = f.show(card);
    EXPECT_EQ(f.label(CardAction::copy), "Copy");
    // Taken while the label is still the shorter "Copy". "Copied" must fit the same rectangle, or
    // the button would jump under the pointer.
    const QRect before = f.view.buttons()[0].second->geometry();
    f.shoot("secure");
    f.now += 0.4;
    QSize second = f.show(card, true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.label(CardAction::copy), "Copied");
    EXPECT_EQ(f.view.buttons()[0].second->geometry(), before);
    EXPECT_FALSE(f.view.buttons()[0].second->isActive());
    // The face sits inset by 16 with the Copy button at the right margin.
    EXPECT_EQ(first.width(), 224 + 32);
    // QRect::right() is left + width - 1, hence the added 1 to get the true edge.
    EXPECT_EQ(before.right() + 1, 212);
    // The dark body is painted inside the inset, nothing outside the shadow.
    QImage image = render(f.view);
    // The corner is outside the painted shadow. The point (40, 30) is 24 across and 14 down from
    // the face's corner at (16, 16), so it hits the body, which must be dark and nearly opaque.
    EXPECT_EQ(pixelAt(image, 0, 0).alpha(), 0);
    EXPECT_LT(pixelAt(image, 40, 30).lightness(), 40);
    EXPECT_GT(pixelAt(image, 40, 30).alpha(), 230);
}

// The undo label counts down and the bar shrinks, at both pill sizes and in
// every look drawn the classic way.
TEST(DeliveryCardView, UndoCountdownAndBar) {
    for (PillScale scale : {PillScale::standard, PillScale::large})
        for (CardStyle style : {CardStyle::classic, CardStyle::glass}) {
            SCOPED_TRACE(scale == PillScale::large ? "large" : "standard");
            SCOPED_TRACE(style == CardStyle::glass ? "glass" : "classic");
            const int k = scale == PillScale::large ? 2 : 1;
            CardFixture f;
            f.show(cancelCard(), false, style, scale);
            EXPECT_EQ(f.label(CardAction::undo), "Undo 5s");
            const int height = f.view.height();
            auto barWidth = [&] {
                QImage image = render(f.view);
                // The face starts 16k down, so this row lies 2k above its bottom edge, where the
                // bar is drawn.
                const int y = 16 * k + static_cast<int>(f.view.faceSize().height) - 2 * k;
                int width = 0;
                // Scans the width of the face and counts strongly red pixels, which the dark body
                // does not have. The fixture leaves material off, so the glass look is painted
                // solid and the same threshold serves both styles.
                for (int x = 16 * k; x < 16 * k + 224 * k; ++x)
                    if (pixelAt(image, x, y).red() > 150) ++width;
                return width;
            };
            const int full = barWidth();
            EXPECT_GT(full, 200 * k);
            if (style == CardStyle::classic && k == 1) f.shoot("cancel-5s");
            // One of five seconds gone leaves 4 / 5 of the bar, so the check below accepts widths
            // between 0.7 of the full one and the full one.
            f.now += 1.0;
            f.view.tick();
            EXPECT_EQ(f.label(CardAction::undo), "Undo 4s");
            const int partial = barWidth();
            EXPECT_LT(partial, full);
            EXPECT_GT(partial, full * 0.7);
            if (style == CardStyle::classic) f.shoot(k == 1 ? "cancel-4s" : "cancel-4s-large");
            // 11 s in all, well past the end: the label holds at 0s and the bar is gone, while the
            // card keeps its height.
            f.now += 10;
            f.view.tick();
            EXPECT_EQ(f.label(CardAction::undo), "Undo 0s");
            EXPECT_EQ(barWidth(), 0);
            EXPECT_EQ(f.view.height(), height);
        }

    // A new card restarts the countdown; the same card keeps it.
    CardFixture f;
    f.show(cancelCard());
    f.now += 11;
    f.view.tick();
    // The card is equal and only its copied flag is new, so the 11 s already spent still count.
    f.show(cancelCard(), true);
    EXPECT_EQ(f.label(CardAction::undo), "Undo 0s");
    DeliveryCard other = cancelCard();
    // A different header is enough to make it another card, and the countdown starts over.
    other.header = "Cancelled again";
    f.show(other);
    EXPECT_EQ(f.label(CardAction::undo), "Undo 5s");
    // Without a countdown the undo button reads for five seconds.
    other.countdown.reset();
    f.show(other);
    EXPECT_EQ(f.label(CardAction::undo), "Undo 5s");
    EXPECT_FALSE(f.view.frames()->bar);
}

TEST(DeliveryCardView, RecoveryOfferAndRecoveredCardShowTheirTextAndActions) {
    CardFixture f;
    // One hour old with one older recording, which gives a header of three lines and no body text.
    const QSize offer = f.show(DeliveryCard::recoverOffer(45, 3600, 1));
    EXPECT_EQ(f.label(CardAction::recover), "Recover");
    EXPECT_EQ(f.label(CardAction::discard), "Discard");
    EXPECT_EQ(f.view.buttons().size(), 2u);
    f.shoot("recover-offer");
    DeliveryCard recovered{DeliveryCard::Kind::recovered, "Recovered a dictation",
                           std::string("he was not until this blows young man"), std::nullopt, {CardAction::copy},
                           std::nullopt};
    const QSize shown = f.show(recovered);
    EXPECT_EQ(f.label(CardAction::copy), "Copy");
    EXPECT_EQ(shown.width(), offer.width()) << "both faces are the standard width";
    f.shoot("recovered");
}

TEST(DeliveryCardView, SpellingOfferShowsThePairWithTheCorrectionEmphasised) {
    CardFixture f;
    DeliveryCard offer{DeliveryCard::Kind::rememberSpelling, "Remember this spelling?", std::nullopt,
                       SpellingPair{"kwil box", "Quillbox"}, {CardAction::save, CardAction::notNow}, 8.0};
    f.show(offer);
    QTextDocument* document = f.view.bodyArea()->document();
    EXPECT_EQ(document->toPlainText(), "kwil box \u2192 Quillbox");
    QTextCursor heard(document);
    // At position 1 the format is that of the first character, part of the misheard words.
    heard.setPosition(1);
    QTextCursor corrected(document);
    // characterCount() includes the closing paragraph separator. Here it is 20 for 19 visible
    // characters, so the cursor stands at 18 and reads the "o" near the end of "Quillbox".
    corrected.setPosition(document->characterCount() - 2);
    EXPECT_GT(corrected.charFormat().font().weight(), heard.charFormat().font().weight());
    EXPECT_NE(corrected.charFormat().foreground().color(), heard.charFormat().foreground().color());
    EXPECT_EQ(f.label(CardAction::save), "Save");
    f.shoot("offer");
    f.show(offer, true);
    EXPECT_EQ(f.label(CardAction::save), "Saved");
    auto readout = f.view.readout();
    ASSERT_TRUE(readout);
    // The clock has not moved since the offer was first shown, so all 8 seconds are left, and
    // marking it as saved has not changed that.
    EXPECT_EQ(readout->label, "0:08");
}

TEST(DeliveryCardView, LongTextsWrapAndScroll) {
    CardFixture f;
    std::string longText;
    // 40 characters 40 times over, 1600 in all, which is more than the body can show without
    // scrolling.
    for (int i = 0; i < 40; ++i) longText += "every word of this dictation stays safe ";
    DeliveryCard card{DeliveryCard::Kind::pasteFailed,
                      "Paste failed\nThe application refused the text and it was kept for you to copy later",
                      longText, std::nullopt, {CardAction::copy}, std::nullopt};
    f.show(card);
    // Refers to the layout of the card just shown and is read before the next show lays it out
    // again.
    const auto& frames = *f.view.frames();
    EXPECT_GT(frames.header.height, 40);  // several lines
    EXPECT_TRUE(frames.transcriptScrolls);
    EXPECT_GT(frames.transcript->y, frames.header.y + frames.header.height);
    EXPECT_GT(f.view.bodyArea()->verticalScrollBar()->maximum(), 0);
    // A position away from the top, so that a body rebuilt by the second show would be noticed by
    // its return to 0.
    f.view.bodyArea()->verticalScrollBar()->setValue(30);
    f.show(card, true);
    EXPECT_EQ(f.view.bodyArea()->verticalScrollBar()->value(), 30);  // the same card keeps its place
    f.shoot("long");

    // Merged into the pill: no margins and a body capped by the room left.
    f.view.configure(CardStyle::matrix, PillScale::standard, true, PillReadoutColour::amber);
    // The cap is set before apply(), because that is where the layout uses it.
    f.view.setMaxFaceHeight(120);
    // A header of one line leaves room for some body text under the cap of 120.
    card.header = "Paste failed";
    QSize merged = f.view.apply(CardViewState{card, false}, f.typography, std::nullopt);
    // Embedded faces have no margin, so the width is 224 and not 256, and the long text brings the
    // height to the cap exactly.
    EXPECT_EQ(merged, QSize(224, 120));
    EXPECT_TRUE(f.view.frames()->transcriptScrolls);
    EXPECT_FALSE(f.view.frames()->bar);
    f.shoot("embedded");
}

// Clear or smoked glass needs the glass style, a material, a card that is not merged and reduce
// transparency off; failing one of these, the card is solid even over a bright backdrop. Between
// the two, a luminance of 0.62 is enough for clear, while 0.61 or no measurement gives smoked.
TEST(DeliveryCardView, GlassFollowsTheMaterialTheBackdropAndReduceTransparency) {
    struct Case {
        const char* name;
        CardStyle style;
        bool embedded, material, reduceTransparency;
        std::optional<double> backdrop;
        CardGlass expected;
    } cases[] = {
        {"light backdrop", CardStyle::glass, false, true, false, 0.62, CardGlass::clear},
        {"darker backdrop", CardStyle::glass, false, true, false, 0.61, CardGlass::smoked},
        {"backdrop not measured", CardStyle::glass, false, true, false, std::nullopt, CardGlass::smoked},
        {"reduce transparency", CardStyle::glass, false, true, true, 0.9, CardGlass::solid},
        {"no material", CardStyle::glass, false, false, false, 0.9, CardGlass::solid},
        {"merged", CardStyle::glass, true, true, false, 0.9, CardGlass::solid},
        {"classic", CardStyle::classic, false, true, false, 0.9, CardGlass::solid},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, so no setting carries over. The decision needs no card, just
        // the settings and a configure().
        CardFixture f;
        f.material = c.material;
        f.reduceTransparency = c.reduceTransparency;
        f.view.setBackdropLuminance(c.backdrop);
        f.view.configure(c.style, PillScale::standard, c.embedded, PillReadoutColour::amber);
        EXPECT_EQ(f.view.glassDecision(), c.expected) << c.name;
    }
}

TEST(DeliveryCardView, ClicksLeaveThroughTheCallbacks) {
    CardFixture f;
    std::vector<CardAction> actions;
    int dismissed = 0;
    f.view.onAction = [&](CardAction a) { actions.push_back(a); };
    f.view.onDismiss = [&] { ++dismissed; };
    f.show(DeliveryCard::micDisconnected(3));
    f.view.show();
    // Clicks in the opposite order to the card's own list of actions, so the recorded order proves
    // which button sent which action.
    for (CardAction a : {CardAction::discard, CardAction::insert}) {
        auto centre = f.view.buttonCenter(a);
        ASSERT_TRUE(centre);
        // Asks Qt which widget lies at the button's centre, so a button covered by something else
        // would not get the click.
        QWidget* target = f.view.childAt(centre->toPoint());
        ASSERT_NE(target, nullptr);
        // mouseClick() expects coordinates inside the clicked widget, hence the mapping from the
        // view.
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&f.view, centre->toPoint()));
    }
    QWidget* close = f.view.childAt(f.view.dismissButtonCenter().toPoint());
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, {12, 12});
    EXPECT_EQ(actions, (std::vector{CardAction::discard, CardAction::insert}));
    // One dismissal from three clicks: the two action buttons must not dismiss the card by
    // themselves.
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(f.view.buttonCenter(CardAction::copy));
    // The primary action sits rightmost.
    EXPECT_GT(f.view.buttonCenter(CardAction::insert)->x(), f.view.buttonCenter(CardAction::discard)->x());
}

}  // namespace
}  // namespace quillbox
