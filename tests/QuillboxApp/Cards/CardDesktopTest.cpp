// The delivery card on a real X server with a window manager and the real
// pill: the card sits above the pill, never takes the focus, acts on the
// first click, and the copied text is there for another client to read.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "../Pill/DesktopQtMain.hpp"
#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "Platform/Screens/Qt/QtScreens.hpp"
#include "Platform/Screens/X11/X11OverlayWindowing.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Cards/HiFiCardView.hpp"
#include "QuillboxApp/Cards/SystemClipboard.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

std::string displayName;
using desktop::WindowBelow;

using desktop::pause;

// Preferences that name the pill's skin, or the default's.
InMemoryPreferences preferencesWith(std::optional<PillSkinKind> skin) {
    InMemoryPreferences defaults;
    if (skin) defaults.set(std::string(prefs::keys::pillSkin), std::string(rawValue(*skin)));
    return defaults;
}

// Clicks there as a user does: the pointer moves there first.
void clickAt(QPoint global) {
    desktop::movePointer(global.x(), global.y());
    pause(200);
    desktop::clickPrimary();
}

struct DesktopCards {
    InMemoryPreferences defaults;
    QtScreens screens;
    X11OverlayWindowing windowing{displayName};
    FakeAppearance appearance;
    QtPillTiming pillTiming;
    QtPillTiming cardTiming;
    std::shared_ptr<PillController> pill = PillController::make(
        [] { return LevelReading(-30); },
        {defaults, screens, appearance, pillTiming,
         [this] { return std::make_unique<PillPanel>(screens, &windowing); }, nullptr, {}});
    std::shared_ptr<DeliveryCardController> cards = DeliveryCardController::make(
        {defaults, screens, appearance, cardTiming,
         [this] { return std::make_unique<PillPanel>(screens, &windowing); }, {}});
    std::shared_ptr<DeliveryCardPresenter> presenter = DeliveryCardPresenter::make(
        cards, std::make_shared<SystemClipboard>(
                   std::make_shared<X11Pasteboard>(X11Pasteboard::Configuration{displayName})));

    explicit DesktopCards(std::optional<CardStyle> style = std::nullopt, std::optional<PillSkinKind> skin = std::nullopt)
        : defaults(preferencesWith(skin)) {
        std::weak_ptr<PillController> weakPill = pill;
        cards->anchor = [weakPill, style]() -> std::optional<DeliveryCardAnchor> {
            auto pill = weakPill.lock();
            auto anchor = pill ? pill->cardAnchor() : std::nullopt;
            if (anchor && style) anchor->style = *style;
            return anchor;
        };
        std::weak_ptr<DeliveryCardPresenter> weak = presenter;
        cards->setOnAction([weak](CardAction action) {
            if (auto presenter = weak.lock()) presenter->handle(action);
        });
    }
    // A copy's confirmation clears the card a moment later on the system
    // clock: the test waits for it, so that no sleep of the presenter is
    // left suspended when the program ends.
    ~DesktopCards() {
        if (presenter->state() && presenter->state()->copied) {
            EXPECT_TRUE(testing::spinUntil([this] { return !presenter->state(); })) << "the confirmation ends";
        }
    }
    PillPanel& cardPanel() { return dynamic_cast<PillPanel&>(cards->panel()); }
    PillPanel& pillPanel() { return dynamic_cast<PillPanel&>(pill->panel()); }
    bool cardOnScreen() { return cardPanel().isVisible() && cardPanel().windowHandle()->isExposed(); }
    // Clicks the action's button as a user does.
    void click(CardAction action) {
        auto point = cards->screenPoint(action);
        ASSERT_TRUE(point);
        clickAt(QPoint(static_cast<int>(point->x), static_cast<int>(screens.flipOrigin() - point->y)));
    }
};

TEST(CardDesktop, ACopyClickActsAtOnceAndLeavesTheTextOnTheClipboard) {
    ASSERT_FALSE(displayName.empty());
    WindowBelow below;
    below.takeFocus();
    ASSERT_TRUE(testing::spinUntil([&] { return below.focused(); }));

    DesktopCards d;
    d.pill->showRecording();
    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words that did not land",
                            std::nullopt, {CardAction::copy}, std::nullopt};
    d.presenter->show(card, {});
    ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen(); }));
    pause(400);  // the fade and the rise

    auto anchor = d.pill->cardAnchor();
    ASSERT_TRUE(anchor);
    const PillRect frame = d.cardPanel().frame();
    EXPECT_EQ(frame.y + 16, anchor->top + 8);  // the face 8 above the pill
    EXPECT_NEAR(frame.midX(), anchor->midX, 1);

    d.click(CardAction::copy);
    ASSERT_TRUE(testing::spinUntil([&] { return d.presenter->state() && d.presenter->state()->copied; }));
    EXPECT_TRUE(below.focused());
    EXPECT_FALSE(QApplication::activeWindow());
    X11Pasteboard other(X11Pasteboard::Configuration{displayName});
    EXPECT_EQ(other.readString(), "the words that did not land");
    for (const auto& item : other.snapshot().items)
        for (const auto& representation : item) EXPECT_NE(representation.type, kPasswordManagerHintType);
}

TEST(CardDesktop, ASecureCardsCopyOffersThePasswordManagerHint) {
    ASSERT_FALSE(displayName.empty());
    WindowBelow below;
    below.takeFocus();
    DesktopCards d;
    d.pill->showRecording();
    DeliveryResult result;
    result.method = DeliveryResult::Method::paste;
    result.outcome = DeliveryResult::Outcome::secureDiscard();
    result.finalText = "correct horse";
    d.presenter->show(*DeliveryCard::forDelivery(result, ""), {});
    ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen(); }));
    pause(400);
    d.click(CardAction::copy);
    ASSERT_TRUE(testing::spinUntil([&] { return d.presenter->state() && d.presenter->state()->copied; }));
    X11Pasteboard other(X11Pasteboard::Configuration{displayName});
    EXPECT_EQ(other.readString(), "correct horse");
    bool hinted = false;
    for (const auto& item : other.snapshot().items)
        for (const auto& representation : item)
            if (representation.type == kPasswordManagerHintType) hinted = representation.data == "secret";
    EXPECT_TRUE(hinted);
    EXPECT_TRUE(below.focused());
}

// A card shown again where the pointer rests, with nothing else on the
// screen moving: once it has faded in, it is drawn and a click without a
// move lands on it, not on the window below.
TEST(CardDesktop, ACardShownAgainUnderTheRestingPointerTakesItsClick) {
    ASSERT_FALSE(displayName.empty());
    WindowBelow below;
    below.takeFocus();
    ASSERT_TRUE(testing::spinUntil([&] { return below.focused(); }));
    DesktopCards d;  // the pill stays hidden: only the card draws
    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words that did not land",
                            std::nullopt, {CardAction::copy}, std::nullopt};
    d.presenter->show(card, {});
    ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen(); }));
    pause(400);
    const auto copy = d.cards->screenPoint(CardAction::copy);
    ASSERT_TRUE(copy);
    desktop::movePointer(static_cast<int>(copy->x), static_cast<int>(d.screens.flipOrigin() - copy->y));
    d.presenter->clear();
    ASSERT_TRUE(testing::spinUntil([&] { return !d.cardPanel().isVisible(); }));

    d.presenter->show(card, {});
    pause(800);  // the fade in, then stillness
    const auto at = d.cardPanel().mapFromGlobal(
        QPoint(static_cast<int>(copy->x), static_cast<int>(d.screens.flipOrigin() - copy->y)));
    const double ratio = d.cardPanel().devicePixelRatioF();
    EXPECT_TRUE(desktop::boundingShapeContains(d.cardPanel().windowNumber(), static_cast<int>(at.x() * ratio),
                                               static_cast<int>(at.y() * ratio)))
        << "the card is drawn where the pointer rests";
    const int before = below.presses();
    desktop::clickPrimary();
    EXPECT_TRUE(testing::spinUntil([&] { return d.presenter->state() && d.presenter->state()->copied; }));
    EXPECT_EQ(below.presses(), before);
}

// The card's window and the pill's tell the window manager that they never
// take the keyboard focus: no input, and no WM_TAKE_FOCUS offered. With the
// offer (the toolkit's default), a window manager that focuses on click
// (openbox) took the focus from the terminal in front when the card was
// clicked, and the click itself was lost: Undo did nothing, and its next
// click found nothing in front to paste into.
TEST(CardDesktop, TheCardAndThePillOfferTheWindowManagerNoFocus) {
    ASSERT_FALSE(displayName.empty());
    DesktopCards d;
    d.pill->showRecording();
    const DeliveryCard card{DeliveryCard::Kind::cancelled, "Cancelled", std::nullopt, std::nullopt,
                            {CardAction::undo}, 5.0};
    d.presenter->show(card, {});
    ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen() && d.pillPanel().isVisible(); }));
    for (PillPanel* panel : {&d.cardPanel(), &d.pillPanel()}) {
        const desktop::FocusModel model = desktop::focusModel(panel->windowNumber());
        EXPECT_FALSE(model.input) << panel->windowTitle().toStdString();
        EXPECT_FALSE(model.offersToTakeFocus) << panel->windowTitle().toStdString();
    }
}

// A card that waits for the user, once faded in with nothing else moving,
// is on the screen at full opacity: without a compositing manager the
// screen shows the window's pixels as they were last sent, and a frame of
// the fade left there draws the card dimmed, as if disabled.
TEST(CardDesktop, ACardThatStaysIsShownAtFullOpacityOnceSettled) {
    ASSERT_FALSE(displayName.empty());
    desktop::movePointer(2, 2);
    DesktopCards d;  // the pill stays hidden: only the card draws
    DeliveryResult result;
    result.method = DeliveryResult::Method::paste;
    result.outcome = DeliveryResult::Outcome::secureDiscard();
    result.finalText = "correct horse";
    d.presenter->show(*DeliveryCard::forDelivery(result, ""), {});
    ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen() && d.cards->opacity() >= 1.0; }));
    const auto& buttons = d.cards->view().buttons();
    ASSERT_FALSE(buttons.empty());
    const CardButtonView* copy = buttons.front().second;
    const QPoint inside = copy->mapToGlobal(QPoint(copy->height() / 2, copy->height() / 2));
    const QColor fill = d.cards->view().palette().primaryFillFor(false, false);
    std::uint32_t shown = 0;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    EXPECT_TRUE(testing::spinUntil([&] {
        shown = desktop::screenPixel(inside.x(), inside.y());
        return near(static_cast<int>(shown >> 16), fill.red()) &&
               near(static_cast<int>((shown >> 8) & 0xff), fill.green()) &&
               near(static_cast<int>(shown & 0xff), fill.blue());
    }, std::chrono::milliseconds(3000)))
        << "the Copy button shows " << std::hex << shown << " where it is drawn " << fill.name().toStdString();
}

// Without a compositing manager the screen shows the card window's pixels
// unblended wherever its shape lets them through: a soft shadow at half
// opacity shows as a black line, the empty canvas as a black box. Around the
// face only the desktop beneath may show.
TEST(CardDesktop, AroundTheFaceTheDesktopBeneathShows) {
    ASSERT_FALSE(displayName.empty());
    desktop::movePointer(2, 2);
    WindowBelow below;  // white, over the whole screen
    below.takeFocus();
    DesktopCards d;  // the pill stays hidden: only the card draws
    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words that did not land",
                            std::nullopt, {CardAction::copy}, std::nullopt};
    d.presenter->show(card, {});
    ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen() && d.cards->opacity() >= 1.0; }));
    const DeliveryCardView& view = d.cards->view();
    const PillExtent size = view.faceSize();
    const double inset = (view.width() - size.width) / 2;  // the face sits inset alike on every side
    const QPoint origin = view.mapToGlobal(QPoint(0, 0));
    const QRectF face(origin.x() + inset, origin.y() + inset, size.width, size.height);
    const int midX = static_cast<int>(face.center().x()), midY = static_cast<int>(face.center().y());
    const QPoint corner = d.cardPanel().mapToGlobal(QPoint(2, 2));
    const struct {
        const char* where;
        QPoint at;
    } probes[] = {
        {"just below the face", {midX, static_cast<int>(std::ceil(face.bottom()))}},
        {"just right of the face", {static_cast<int>(std::ceil(face.right())), midY}},
        {"just left of the face", {static_cast<int>(std::floor(face.left())) - 1, midY}},
        {"the window's corner", corner},
    };
    for (const auto& probe : probes) {
        std::uint32_t shown = 0;
        EXPECT_TRUE(testing::spinUntil([&] {
            shown = desktop::screenPixel(probe.at.x(), probe.at.y());
            return shown == 0xffffffu;
        }, std::chrono::milliseconds(3000)))
            << probe.where << " shows " << std::hex << shown << " over the white window below";
    }
}

// A compositing manager may quit or start while the application runs: each
// time the card shows, its window is cut to the card without one and left
// whole with one, whatever ran when the window was made.
TEST(CardDesktop, TheCardsShapeFollowsTheCompositingManagerOfTheMoment) {
    ASSERT_FALSE(displayName.empty());
    desktop::movePointer(2, 2);
    auto compositor = std::make_unique<desktop::CompositorSelection>();
    DesktopCards d;  // the pill stays hidden: only the card draws
    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words that did not land",
                            std::nullopt, {CardAction::copy}, std::nullopt};
    const auto cornerShown = [&] {
        const double ratio = d.cardPanel().devicePixelRatioF();
        return desktop::boundingShapeContains(d.cardPanel().windowNumber(), static_cast<int>(2 * ratio),
                                              static_cast<int>(2 * ratio));
    };
    const struct {
        const char* when;
        bool compositing;
    } phases[] = {{"after the compositing manager quit", false}, {"after one started", true}};
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.when);
        if (phase.compositing) compositor = std::make_unique<desktop::CompositorSelection>();
        else compositor.reset();
        d.presenter->show(card, {});
        ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen() && d.cards->opacity() >= 1.0; }));
        EXPECT_TRUE(testing::spinUntil([&] { return cornerShown() == phase.compositing; }))
            << "the window's empty corner should be " << (phase.compositing ? "kept" : "cut away");
        d.presenter->clear();
        ASSERT_TRUE(testing::spinUntil([&] { return !d.cardPanel().isVisible(); }));
    }
}

// A card or pill window with nothing drawn yet shows nothing, not even a
// pixel, and takes no click, even where it asks for the pointer.
TEST(CardDesktop, AWindowThatDrawsNothingShowsNothingAndTakesNoClick) {
    ASSERT_FALSE(displayName.empty());
    desktop::movePointer(2, 2);
    WindowBelow below;  // white, over the whole screen
    below.takeFocus();
    QtScreens screens;
    X11OverlayWindowing windowing{displayName};
    PillPanel panel(screens, &windowing);
    panel.setContent(new QWidget);  // draws nothing
    panel.setFrame({300, 400, 120, 60});
    panel.setIgnoresMouseEvents(false, {{0, 0, 120, 60}});
    panel.orderFront();
    ASSERT_TRUE(testing::spinUntil([&] { return desktop::windowFrame(panel.windowNumber()).width == 120; }));
    const QPoint corner = panel.mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(testing::spinUntil([&] { return !desktop::boundingShapeContains(panel.windowNumber(), 0, 0); }))
        << "the window's shape holds its corner";
    EXPECT_EQ(desktop::screenPixel(corner.x(), corner.y()), 0xffffffu) << "the window's corner over the white below";
    const int before = below.presses();
    clickAt(corner);
    EXPECT_TRUE(testing::spinUntil([&] { return below.presses() == before + 1; })) << "the click reaches the window below";
}

TEST(CardDesktop, AHiFiCardTakesClicksOnItsButtonAndItsCloseSprite) {
    ASSERT_FALSE(displayName.empty());
    // The card art of the source tree, read once for this process.
    setenv("QUILLBOX_HIFI_CARD_RESOURCES", (std::string(std::getenv("QB_TEST_SOURCE_DIR")) + "/resources").c_str(), 1);
    ASSERT_TRUE(HiFiCardAssets::shared());
    WindowBelow below;
    below.takeFocus();
    DesktopCards d(CardStyle::hifi);
    int dismissed = 0;
    d.cards->setOnDismiss([&] { ++dismissed; });
    d.pill->showRecording();
    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words that did not land",
                            std::nullopt, {CardAction::copy}, std::nullopt};
    d.presenter->show(card, {});
    ASSERT_TRUE(testing::spinUntil([&] { return d.cardOnScreen(); }));
    pause(400);
    HiFiCardView* face = nullptr;  // (not a QObject class of its own: no findChild)
    for (QWidget* child : d.cardPanel().findChildren<QWidget*>())
        if (auto* each = dynamic_cast<HiFiCardView*>(child)) face = each;
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(face->isVisible());

    // The close sprite first: the presenter is not told, so the card stays.
    HiFiCloseView* close = face->closeView();
    clickAt(close->mapToGlobal(close->rect().center()));
    EXPECT_TRUE(testing::spinUntil([&] { return dismissed == 1; }));

    d.click(CardAction::copy);
    ASSERT_TRUE(testing::spinUntil([&] { return d.presenter->state() && d.presenter->state()->copied; }));
    X11Pasteboard other(X11Pasteboard::Configuration{displayName});
    EXPECT_EQ(other.readString(), "the words that did not land");
    EXPECT_TRUE(below.focused());
}

// The skins whose pill takes the card into its own body.
class MergedCardDesktop : public ::testing::TestWithParam<PillSkinKind> {
protected:
    // A card in the body of the pill at work, once it has faded in and the
    // body has sprung to its size.
    static void showMergedCard(DesktopCards& d) {
        d.pill->showProcessing();
        const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words that did not land",
                                std::nullopt, {CardAction::copy}, std::nullopt};
        d.presenter->show(card, {});
        ASSERT_TRUE(
            testing::spinUntil([&] { return d.cards->isMerged() && d.pillPanel().windowHandle()->isExposed(); }));
        pause(600);  // the fade and the body's spring
    }
};

// The merged card's window, as the X server has it, lies on the screen's work
// area, and the card's button acts on the first click.
TEST_P(MergedCardDesktop, TheMergedCardLiesOnTheWorkAreaAndActsOnTheFirstClick) {
    ASSERT_FALSE(displayName.empty());
    WindowBelow below;
    below.takeFocus();
    ASSERT_TRUE(testing::spinUntil([&] { return below.focused(); }));
    desktop::movePointer(2, 2);
    DesktopCards d(std::nullopt, GetParam());
    ASSERT_NO_FATAL_FAILURE(showMergedCard(d));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const desktop::WindowFrame shown = desktop::windowFrame(d.pillPanel().windowNumber());
    const QRect window(shown.x, shown.y, shown.width, shown.height);
    EXPECT_TRUE(work.contains(window)) << "the window " << window.x() << "," << window.y() << " " << window.width()
                                       << "x" << window.height() << " on the work area " << work.width() << "x"
                                       << work.height();

    d.click(CardAction::copy);
    EXPECT_TRUE(testing::spinUntil([&] { return d.presenter->state() && d.presenter->state()->copied; },
                                   std::chrono::milliseconds(2000)))
        << "the first click copies";
    EXPECT_TRUE(below.focused());
}

// While the card goes, the pill's body shrinks back frame by frame. Without
// a compositing manager the screen shows the window's unblended pixels
// wherever its shape lets them through: a shape that lags behind the drawn
// body, even for a frame, shows the empty canvas around it as a black rim.
TEST_P(MergedCardDesktop, NothingOutsideTheBodyShowsWhileItShrinks) {
    ASSERT_FALSE(displayName.empty());
    desktop::movePointer(2, 2);
    WindowBelow below;  // white, over the whole screen
    below.takeFocus();
    DesktopCards d(std::nullopt, GetParam());
    ASSERT_NO_FATAL_FAILURE(showMergedCard(d));
    // The screen's black pixels over the window (the empty canvas's, and the
    // card's title's) as points on the screen; the look as a picture.
    const auto look = [&](QImage* picture = nullptr) {
        const desktop::WindowFrame shown = desktop::windowFrame(d.pillPanel().windowNumber());
        const std::vector<std::uint32_t> pixels = desktop::screenPixels(shown.x, shown.y, shown.width, shown.height);
        std::set<std::pair<int, int>> black;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (std::max({pixels[i] >> 16, (pixels[i] >> 8) & 0xffu, pixels[i] & 0xffu}) <= 8)
                black.emplace(shown.x + static_cast<int>(i) % shown.width, shown.y + static_cast<int>(i) / shown.width);
        if (picture != nullptr && !pixels.empty()) {
            *picture = QImage(shown.width, shown.height, QImage::Format_RGB32);
            std::copy(pixels.begin(), pixels.end(), reinterpret_cast<std::uint32_t*>(picture->bits()));
        }
        return black;
    };
    // Black shows only in the text then: the card's title is drawn near black.
    const std::set<std::pair<int, int>> text = look();

    d.presenter->clear();
    int looks = 0, blackLooks = 0;
    std::size_t most = 0;
    QImage firstBlack;
    testing::spinUntil([&] {
        QImage picture;
        std::set<std::pair<int, int>> black = look(&picture);
        std::erase_if(black, [&](const auto& at) { return text.contains(at); });
        ++looks;
        if (!black.empty() && blackLooks++ == 0) firstBlack = picture;
        most = std::max(most, black.size());
        return false;
    }, std::chrono::milliseconds(1500));
    EXPECT_EQ(most, 0u) << blackLooks << " of " << looks << " looks while the body shrank showed black outside it";
    EXPECT_FALSE(d.cards->isMerged());
    if (!firstBlack.isNull()) {
        const QDir folder(QString::fromUtf8(QB_SCREENSHOT_ROOT) + "/desktop");
        folder.mkpath(".");
        const std::string_view skin = rawValue(GetParam());
        firstBlack.save(folder.filePath(
            QString("merged-card-shrinking-%1.png").arg(QString::fromUtf8(skin.data(), static_cast<qsizetype>(skin.size())))));
    }
}

INSTANTIATE_TEST_SUITE_P(, MergedCardDesktop, ::testing::Values(PillSkinKind::matrix, PillSkinKind::minimal),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) { return quillbox::desktop::runDesktopTests(argc, argv, quillbox::displayName); }
