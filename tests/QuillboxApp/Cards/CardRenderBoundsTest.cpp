// Every pill skin with each kind of delivery card, at both pill sizes, light
// and dark, drawn offscreen by the real pill and card controllers, the pill
// showing the card's readout as the dictation controller puts it there: the
// desktop as both panels leave it is written to PNGs to be looked at, and
// checked for text drawn past its card's bounds, a merged card reaching
// outside the pill's body or sharing the pill's row with a message, and a
// card leaving anything behind when it goes: no window over an otherwise
// empty pill, no pixel changed on a pill that shows a message meanwhile.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QBitmap>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Cards/HiFiCardView.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/HiFiPillView.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "QuillboxApp/Pill/PillFakes.hpp"
#include "QuillboxApp/Pill/SquirclePalette.hpp"
#include "QuillboxApp/Pill/SquirclePillView.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using Kind = DeliveryCard::Kind;
using testing::ManualPillTiming;

std::filesystem::path sourceRoot() {
    const char* source = std::getenv("QB_TEST_SOURCE_DIR");
    return source ? std::filesystem::path(source) : std::filesystem::path(".");
}

const std::string kTake =
    "Can you move the standup to three thirty and send Varnu the updated agenda before the end of the day, thanks.";
const std::string kLongTake =
    kTake + " Also remind everyone that the quarterly numbers are due Friday, and ask Ostrik whether the vendor "
            "call is still on for Monday morning or moved to the afternoon.";

const std::string kLongWord = "Pneumonoultramicroscopicsilicovolcanoconiosis";

// One card of each kind, with the texts the application gives them.
std::vector<std::pair<std::string, DeliveryCard>> cardsOfEachKind() {
    DeliveryResult secure;
    secure.method = DeliveryResult::Method::paste;
    secure.outcome = DeliveryResult::Outcome::secureDiscard();
    secure.finalText = kTake;
    DeliveryResult unreadable;
    unreadable.outcome = DeliveryResult::Outcome::unreadableField();
    unreadable.finalText = kTake;
    DeliveryCard recovered{Kind::recovered, "Recovered a dictation", kTake, std::nullopt, {CardAction::copy},
                           std::nullopt};
    return {
        {"secure", *DeliveryCard::forDelivery(secure, "")},
        {"unreadable", *DeliveryCard::forDelivery(unreadable, "")},
        {"failed", {Kind::pasteFailed, "Paste failed\nNot saved to history: the disk is full", kLongTake,
                    std::nullopt, {CardAction::copy}, std::nullopt}},
        {"cancelled", {Kind::cancelled, "Cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0}},
        {"recovered", recovered},
        {"recover-offer", DeliveryCard::recoverOffer(83, 600, 2)},
        {"mic-lost", DeliveryCard::micDisconnected(42)},
        {"limit", DeliveryCard::limitWarning(60)},
        {"remember", {Kind::rememberSpelling, "Remember this spelling?", std::nullopt, SpellingPair{"varnu", "Varnu"},
                      {CardAction::save, CardAction::notNow}, 8.0}},
        {"not-saved", DeliveryCard::notSaved("the disk is full", kTake)},
        // Words longer than any line.
        {"long-words", {Kind::pasteFailed, "Paste failed in Supercalifragilisticexpialidociousness\n" + kLongWord,
                        kLongWord + " " + kLongWord, std::nullopt, {CardAction::copy}, std::nullopt}},
        {"remember-long", {Kind::rememberSpelling, "Remember this spelling?", std::nullopt,
                           SpellingPair{kLongWord, kLongWord + "s"}, {CardAction::save, CardAction::notNow}, 8.0}},
    };
}

// The pixels of `part`, placed at `at` on `whole`, for which `counts` holds
// of the part's pixel and the one of `whole` beneath it.
int countPlaced(const QImage& part, const QImage& whole, QPoint at, const std::function<bool(QRgb, QRgb)>& counts) {
    int found = 0;
    for (int y = 0; y < part.height(); ++y) {
        if (y + at.y() < 0 || y + at.y() >= whole.height()) continue;
        const auto* own = reinterpret_cast<const QRgb*>(part.constScanLine(y));
        const auto* beneath = reinterpret_cast<const QRgb*>(whole.constScanLine(y + at.y()));
        for (int x = 0; x < part.width(); ++x)
            if (x + at.x() >= 0 && x + at.x() < whole.width() && counts(own[x], beneath[x + at.x()])) ++found;
    }
    return found;
}

// The real pill and card controllers on a fake 1440 x 900 screen, moved
// through time by hand, their windows shaped as on an X server without a
// compositing manager (cut to what they draw).
struct Stage {
    InMemoryPreferences defaults;
    FakeScreens screens;
    FakeOverlayWindowing windowing;
    FakeAppearance appearance;
    ManualPillTiming pillTiming;
    ManualPillTiming cardTiming;
    std::shared_ptr<PillController> pill;
    std::shared_ptr<DeliveryCardController> cards;

    Stage(PillSkinKind skin, PillScale scale, bool dark) {
        windowing.compositor = false;
        screens.list = {FakeScreens::display(0, 1440, 900, 40)};
        screens.location = {720, 400};
        AppearanceSettings settings = appearance.current();
        settings.dark = dark;
        appearance.set(settings);
        defaults.set(std::string(prefs::keys::pillSkin), std::string(rawValue(skin)));
        defaults.set(std::string(prefs::keys::pillSize), scale == PillScale::large ? "large" : "standard");
        auto panel = [this] { return std::make_unique<PillPanel>(screens, &windowing); };
        GlassPillEnvironment glass{[] { return false; }, [] { return false; },
                                   [](const GlassPillView&) { return std::optional<GlassPillPolicy::Backdrop>(); },
                                   [] {}, {}};
        pill = PillController::make(
            [] { return LevelReading(-30); },
            {defaults, screens, appearance, pillTiming, panel,
             [this](PillSkinKind kind, PillScale s, const PillRect& frame,
                    PillReadoutColour readout) -> std::unique_ptr<PillSkinView> {
                 PillSkinEnvironment environment{[this] { return pillTiming.now(); }, [] { return false; },
                                                 typographyFrom(defaults), nullptr};
                 const auto isDark = [this] { return appearance.current().dark; };
                 switch (kind) {
                 case PillSkinKind::matrix: return std::make_unique<MatrixPillView>(s, frame, environment, isDark);
                 case PillSkinKind::minimal: return std::make_unique<MinimalPillView>(s, frame, environment, isDark);
                 case PillSkinKind::hifi:
                     return std::make_unique<HiFiPillView>(PillAssets::load(sourceRoot() / "resources"), s, readout,
                                                           frame, environment);
                 default: return std::make_unique<ClassicPillView>(s, frame, environment);
                 }
             },
             glass});
        CardEnvironment environment;
        environment.squircleInk = [](CardStyle style, bool isDark) {
            const SquirclePalette palette(
                style == CardStyle::minimal ? SquircleFlavor::minimal : SquircleFlavor::matrix, isDark);
            return SquircleInk{palette.text, palette.error, palette.ink};
        };
        cards = DeliveryCardController::make({defaults, screens, appearance, cardTiming, panel, environment});
        std::weak_ptr<PillController> weak = pill;
        cards->anchor = [weak]() -> std::optional<DeliveryCardAnchor> {
            auto held = weak.lock();
            return held ? held->cardAnchor() : std::nullopt;
        };
        std::weak_ptr<DeliveryCardController> weakCards = cards;
        pill->onBodyChanged = [weakCards] {
            if (auto held = weakCards.lock()) held->followAnchor();
        };
    }

    // Both clocks on by `seconds` in steps of a tenth, a frame and the
    // event loop at each.
    void run(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            pillTiming.advance(0.1);
            cardTiming.advance(0.1);
            pillTiming.frame();
            cardTiming.frame();
            QApplication::processEvents();
        }
    }

    PillPanel& pillPanel() const { return dynamic_cast<PillPanel&>(pill->panel()); }

    // The pill's window once its drawing has come to rest: the same
    // pixels over several frames.
    QImage restingPill() {
        QImage last;
        int same = 0;
        testing::spinUntil([&] {
            run(0.1);
            QImage now = pillPanel().grab().toImage();
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            return same >= 5;
        });
        return last;
    }
    PillPanel& cardPanel() const { return dynamic_cast<PillPanel&>(cards->panel()); }

    // The card's opacity now: its panel's fade, or the merged card's own.
    double cardOpacity() const {
        if (!cards->isMerged()) return cards->opacity();
        const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(cards->mergedView().graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
    // Whether the merged card's fade still runs (on real time).
    bool mergedCardFading() const {
        if (!cards->isMerged()) return false;
        const QGraphicsEffect* effect = cards->mergedView().graphicsEffect();
        if (effect == nullptr) return false;
        const auto fades = effect->findChildren<QPropertyAnimation*>();
        return std::any_of(fades.begin(), fades.end(), [](const QPropertyAnimation* fade) {
            return fade->state() == QAbstractAnimation::Running;
        });
    }
    // On until the card has faded in, no fade of it runs on, and it no
    // longer rises.
    bool settle() {
        return testing::spinUntil([&] {
            run(0.1);
            return !mergedCardFading() && cardOpacity() >= 1.0 && cards->riseOffset() == 0;
        });
    }

    // The window that shows the card and the part of it the card may
    // cover: in its own panel the card's face and the dark edge of its
    // contact shadow (k around, 2k below), the pill's body when merged.
    std::pair<const PillPanel*, QRegion> cardWindow() {
        if (!cards->isMerged()) {
            const DeliveryCardView& view = cards->view();
            const PillExtent face = view.faceSize();
            const int inset = (view.width() - static_cast<int>(std::ceil(face.width))) / 2;
            const int k = inset / 16;
            const QRect drawn(inset, inset + static_cast<int>(std::lround(cards->riseOffset())),
                              static_cast<int>(std::ceil(face.width)), static_cast<int>(std::ceil(face.height)));
            return {&cardPanel(), QRegion(drawn.adjusted(-k, -k, k, 2 * k))};
        }
        QWidget& skin = const_cast<PillSkinView&>(pill->skin());
        const QImage body = skin.grab().toImage();
        QRegion drawn(QBitmap::fromImage(body.createAlphaMask()));
        return {&pillPanel(), drawn.translated(skin.mapTo(&pill->host(), QPoint(0, 0)))};
    }

    // Pixels of the card's window shape (what the screen shows of it) that
    // lie outside what the card may cover.
    int shapeOutsideCard() {
        const auto [panel, allowed] = cardWindow();
        const QRegion outside = panel->shape().subtracted(allowed);
        int pixels = 0;
        for (const QRect& r : outside) pixels += r.width() * r.height();
        return pixels;
    }

    // Pixels of the card that its window shows in other colours than the
    // card draws them at full opacity, where the card draws opaquely: a
    // fade's frame left there shows it dimmed (without a compositing
    // manager the screen shows the stored, premultiplied colour).
    int dimmedPixels() {
        const bool merged = cards->isMerged();
        auto& view = const_cast<DeliveryCardView&>(merged ? cards->mergedView() : cards->view());
        QWidget& window = merged ? static_cast<QWidget&>(pill->host()) : cardPanel();
        const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QGraphicsEffect* effect = view.graphicsEffect();
        if (effect) effect->setEnabled(false);
        const QImage full = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (effect) effect->setEnabled(true);
        const auto apart = [](QRgb a, QRgb b) {
            return std::abs(qAlpha(a) - qAlpha(b)) > 2 || std::abs(qRed(a) - qRed(b)) > 2 ||
                   std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2;
        };
        return countPlaced(full, shown, view.mapTo(&window, QPoint(0, 0)),
                           [&](QRgb drawn, QRgb seen) { return qAlpha(drawn) == 255 && apart(drawn, seen); });
    }

    // The screen's area around the pill as the two panels leave it, on a
    // neutral desktop colour; `where` gets the area's top left on the screen.
    QImage desktop(QPoint* where = nullptr) {
        QRect area;
        for (PillPanel* panel : {&pillPanel(), &cardPanel()})
            if (panel->isVisible()) area = area.united(panel->geometry());
        if (area.isEmpty()) area = QRect(0, 0, 1, 1);
        if (where) *where = area.topLeft();
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(128, 128, 132));
        QPainter painter(&image);
        for (PillPanel* panel : {&pillPanel(), &cardPanel()}) {
            if (!panel->isVisible()) continue;
            const QImage drawn = panel->grab().toImage();
            painter.drawImage(panel->geometry().topLeft() - area.topLeft(), drawn);
        }
        return image;
    }
};

// The rectangle of a widget in another's coordinates.
QRect rectIn(const QWidget& widget, const QWidget& ancestor) {
    return QRect(widget.mapTo(&ancestor, QPoint(0, 0)), widget.size());
}

// What of the card's drawn texts reaches past the rectangle it is given:
// the header (its text wrapped at the header's width in the card's header
// font), the body (unless it scrolls inside its area) and every button's
// label; "" when all fit.
std::string textOverflow(const DeliveryCardView& view, const Typography& typography, PillScale scale) {
    if (view.hifiActive() || !view.frames() || !view.state()) return {};
    const CardLayout::Frames& frames = *view.frames();
    const QRectF face(0, 0, frames.width, frames.height);
    std::string found;
    const auto inside = [&](const QRectF& part, const char* name) {
        if (!face.contains(part.adjusted(0.5, 0.5, -0.5, -0.5))) found += std::string(name) + " outside the face; ";
    };
    inside({frames.header.x, frames.header.y, frames.header.width, frames.header.height}, "header");
    const double k = scale == PillScale::large ? 2 : 1;
    // Wrapped at word boundaries, a word wider than the header broken there.
    QTextOption wrapping(Qt::AlignLeft);
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QImage measuring(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter measure(&measuring);
    measure.setFont(typography.font(Typography::Role::header, k).font);
    const QRectF title = measure.boundingRect(QRectF(0, 0, frames.header.width, 1e6),
                                              QString::fromStdString(view.state()->card.header), wrapping);
    if (title.width() > frames.header.width + 0.5) found += "header text wider than its rectangle; ";
    if (title.height() > frames.header.height + 0.5) found += "header text taller than its rectangle; ";
    inside({frames.dismiss.x, frames.dismiss.y, frames.dismiss.width, frames.dismiss.height}, "close control");
    for (const auto& button : frames.buttons) inside({button.x, button.y, button.width, button.height}, "button");
    if (frames.transcript) {
        const auto& t = *frames.transcript;
        inside({t.x, t.y, t.width, t.height}, "body");
        const QTextEdit* body = view.bodyArea();
        const double laidOut = body->document()->size().height();
        if (!frames.transcriptScrolls && laidOut > t.height + 0.5)
            found += "body text taller than its area; ";
    }
    for (const auto& [action, button] : view.buttons())
        if (labelWidth(button->label()) > button->width()) found += "button label wider than its button; ";
    return found;
}

// What of a Hi-Fi card's drawn texts reaches past its place, in art pixels:
// the title past its plate or under the close control, a line of the window
// past the display's inner edges, a button's label past its button (as the
// widget has it at the card's scale) or a button past the card; "" when all
// fit.
std::string hifiTextOverflow(const DeliveryCardView& view) {
    const HiFiCardView* hifi = view.hifiFace();
    const HiFiCardFace& face = hifi->face();
    if (!face.frames()) return "no layout; ";
    const HiFiCardLayout::Frames& f = *face.frames();
    const HiFiCardSpec::Metrics& m = face.assets().spec.metrics;
    const BitmapFont& font3 = face.assets().font3;
    const BitmapFont& font5 = face.assets().font5;
    std::string found;
    const auto right = [](const PillLayout::Rect& r) { return r.x + r.w; };
    const auto bottom = [](const PillLayout::Rect& r) { return r.y + r.h; };

    const auto titleX = static_cast<std::int64_t>(f.titleOrigin.x), titleY = static_cast<std::int64_t>(f.titleOrigin.y);
    if (titleX + HiFiCardText::textWidth(face.title(), font3) > f.led.x) found += "title past its plate; ";
    if (titleY + font3.metrics.cellHeight > bottom(f.plate)) found += "title below its plate; ";
    if (right(f.plate) > f.closeHit.x) found += "title plate under the close control; ";

    if (f.vfd) {
        const std::int64_t innerRight = right(*f.vfd) - m.vfd.ring - m.vfd.padX;
        const std::int64_t pitch = font5.metrics.cellHeight + m.vfd.lineGap;
        for (const HiFiCardText::Line& line : face.lines()) {
            std::string text;
            for (const HiFiCardText::Run& run : line) text += run.text;
            if (static_cast<std::int64_t>(f.textOrigin.x) + HiFiCardText::textWidth(text, font5) > innerRight)
                found += "window line wider than the window: " + text + "; ";
        }
        if (static_cast<std::int64_t>(f.textOrigin.y) + f.visibleLines * pitch - m.vfd.lineGap >
            bottom(*f.vfd) - m.vfd.ring)
            found += "window lines taller than the window; ";
    } else if (!face.lines().empty()) {
        found += "lines without a window; ";
    }

    for (const auto& [action, button] : hifi->buttonsByAction()) {
        const std::int64_t width = std::llround(button->width() / hifi->k());
        if (HiFiCardText::textWidth(button->label, font5) > width) found += "button label wider than its button; ";
    }
    for (const HiFiCardFace::Button& button : face.buttons())
        if (right(button.rect) > f.width - m.margin) found += "button past the card; ";
    if (hifi->width() < std::llround(f.width * hifi->k()) || hifi->height() < std::llround(f.height * hifi->k()))
        found += "face larger than its view; ";
    return found;
}

std::string scaleName(PillScale scale) { return scale == PillScale::large ? "large" : "standard"; }

class CardRenderBounds : public ::testing::TestWithParam<std::tuple<PillSkinKind, PillScale>> {
protected:
    static void SetUpTestSuite() {
        registerBundledFonts(sourceRoot() / "resources" / "Fonts");
        setenv("QUILLBOX_HIFI_CARD_RESOURCES", (sourceRoot() / "resources").c_str(), 1);
    }
};

TEST_P(CardRenderBounds, EachCardFitsItsFaceAndLeavesNothingBehind) {
    const auto [skin, scale] = GetParam();
    const char* root = std::getenv("QB_SCREENSHOT_DIR");
    QDir directory(QString::fromUtf8(root ? root : "") + "/cards");
    if (root) directory.mkpath(".");
    for (bool dark : {false, true}) {
        Stage stage(skin, scale, dark);
        for (const auto& [name, card] : cardsOfEachKind()) {
            const std::string label =
                std::string(rawValue(skin)) + "-" + scaleName(scale) + "-" + name + (dark ? "-dark" : "-light");
            SCOPED_TRACE(label);
            stage.cards->show(CardViewState{card, false});
            const std::optional<PillMessage> readout = card.readout();
            if (readout) stage.pill->showMessage(*readout);
            stage.run(0.6);
            ASSERT_TRUE(stage.cards->isShown());
            ASSERT_TRUE(stage.settle()) << "the card fades in and comes to rest, opacity " << stage.cardOpacity();
            const DeliveryCardView& view =
                stage.cards->isMerged() ? stage.cards->mergedView() : stage.cards->view();
            // Settled, the card shows in its own colours, not a fade's.
            EXPECT_EQ(stage.dimmedPixels(), 0) << "pixels of the card shown dimmed";
            EXPECT_EQ(view.hifiActive(), skin == PillSkinKind::hifi) << "the skin's own card";
            EXPECT_EQ(view.hifiActive() ? hifiTextOverflow(view) : textOverflow(view, typographyFrom(stage.defaults), scale),
                      "");
            // The window's shape, taken as each frame is painted, holds
            // nothing beside the card: a piece there shows black on the screen.
            int outside = 0;
            testing::spinUntil([&] {
                stage.run(0.1);
                outside = stage.shapeOutsideCard();
                return outside == 0;
            }, std::chrono::milliseconds(1500));
            EXPECT_EQ(outside, 0) << "pixels of the card's window shown outside the card";

            if (stage.cards->isMerged()) {
                // The pill's own row shows the card's status, not the
                // message that repeats a line of the card.
                const auto* squircle = dynamic_cast<const SquirclePillView*>(&stage.pill->skin());
                ASSERT_NE(squircle, nullptr);
                EXPECT_TRUE(std::holds_alternative<MatrixPillLayout::ReadoutMode>(squircle->mode()));
                // The card lies inside the pill's body, above the pill's own row.
                auto frame = stage.pill->skin().cardFrame();
                ASSERT_TRUE(frame);
                const QWidget& host = stage.pill->host();
                const QRect cardRect = rectIn(view, host);
                const QRect given(static_cast<int>(std::lround(frame->x)),
                                  static_cast<int>(std::lround(host.height() - frame->maxY())),
                                  static_cast<int>(std::lround(frame->width)),
                                  static_cast<int>(std::lround(frame->height)));
                EXPECT_EQ(cardRect, given);
                // Whatever the card draws lies on the body the skin draws.
                const QImage body = const_cast<PillSkinView&>(stage.pill->skin()).grab().toImage();
                const QImage drawn = const_cast<DeliveryCardView&>(view).grab().toImage();
                const QPoint skinAt = stage.pill->skin().mapTo(&host, QPoint(0, 0));
                const QImage shape = body.convertToFormat(QImage::Format_ARGB32);
                const QImage ink = drawn.convertToFormat(QImage::Format_ARGB32);
                const QPoint offset = cardRect.topLeft() - skinAt;
                int offBody = 0;
                for (int y = 0; y < ink.height(); ++y) {
                    const auto* row = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
                    const int sy = y + offset.y();
                    const auto* under = sy >= 0 && sy < shape.height()
                                            ? reinterpret_cast<const QRgb*>(shape.constScanLine(sy))
                                            : nullptr;
                    for (int x = 0; x < ink.width(); ++x) {
                        if (qAlpha(row[x]) == 0) continue;
                        const int sx = x + offset.x();
                        if (under == nullptr || sx < 0 || sx >= shape.width() || qAlpha(under[sx]) < 128) ++offBody;
                    }
                }
                EXPECT_EQ(offBody, 0) << "card pixels off the pill's body";
                for (const QWidget* child : view.findChildren<QWidget*>()) {
                    if (!child->isVisibleTo(&view) || child->parentWidget() == nullptr) continue;
                    const QRect inHost = rectIn(*child, host);
                    EXPECT_TRUE(given.contains(inHost))
                        << child->metaObject()->className() << " at " << inHost.x() << "," << inHost.y() << " "
                        << inHost.width() << "x" << inHost.height() << " outside the card " << given.x() << ","
                        << given.y() << " " << given.width() << "x" << given.height();
                }
            } else {
                EXPECT_TRUE(stage.cardPanel().isVisible());
                // The face rests above the pill's body as the message left it.
                if (readout) {
                    const auto anchor = stage.pill->cardAnchor();
                    ASSERT_TRUE(anchor);
                    const double k = scale == PillScale::large ? 2 : 1;
                    EXPECT_GE(stage.cardPanel().frame().y + 16 * k, anchor->top)
                        << "the card overlaps the pill's message";
                }
            }
            if (root) stage.desktop().save(directory.filePath(QString::fromStdString(label + ".png")));

            // Gone again, and the pill it held hidden: no window is left.
            stage.cards->hide();
            if (readout) stage.pill->hide();
            stage.run(0.3);
            EXPECT_FALSE(stage.cardPanel().isVisible());
            // The skins' layer frames come from a timer of real time.
            EXPECT_TRUE(testing::spinUntil([&] {
                stage.run(0.1);
                return !stage.pillPanel().isVisible();
            })) << "the pill's window stays after its card went";

            // Over a message the pill shows for a while, the card comes and
            // goes and leaves the pill drawn as it was before.
            stage.pill->showTimedMessage(PillMessage{"Ready", std::nullopt, false}, 60);
            const QImage bare = stage.restingPill();
            stage.cards->show(CardViewState{card, false});
            stage.run(0.6);
            stage.cards->hide();
            const QImage after = stage.restingPill();
            EXPECT_EQ(after.size(), bare.size());
            EXPECT_TRUE(after == bare) << "pixels the card left on the pill";
            if (after != bare && root) {
                bare.save(directory.filePath(QString::fromStdString(label + "-before.png")));
                after.save(directory.filePath(QString::fromStdString(label + "-left.png")));
            }
            stage.pill->hide();
            EXPECT_TRUE(testing::spinUntil([&] {
                stage.run(0.1);
                return !stage.pillPanel().isVisible();
            }));
        }
    }
}

// A card up while the skin or the pill's size changes is laid out again for
// the new one: in its own panel at the new size, or out of a pill that no
// longer hosts cards, with nothing of the old skin's window left.
TEST(CardRenderBoundsChange, ACardShownWhileTheSkinOrSizeChangesIsLaidOutAgain) {
    registerBundledFonts(sourceRoot() / "resources" / "Fonts");
    const DeliveryCard cancelled{Kind::cancelled, "Cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0};
    {
        Stage stage(PillSkinKind::matrix, PillScale::standard, false);
        stage.cards->show(CardViewState{cancelled, false});
        ASSERT_TRUE(stage.settle());
        ASSERT_TRUE(stage.cards->isMerged());
        stage.pill->pendingSkin = PillSkinKind::classic;  // as the settings window hands it over
        stage.defaults.set(std::string(prefs::keys::pillSkin), std::string("classic"));
        stage.run(0.3);
        ASSERT_TRUE(stage.settle());
        EXPECT_FALSE(stage.cards->isMerged());
        EXPECT_EQ(stage.cards->view().style(), CardStyle::classic);
        EXPECT_TRUE(stage.cardPanel().isVisible());
        EXPECT_TRUE(testing::spinUntil([&] {
            stage.run(0.1);
            return !stage.pillPanel().isVisible();
        })) << "the old skin's window stays";
        EXPECT_TRUE(stage.cards->tickerRunning()) << "the countdown runs on";
    }
    {
        Stage stage(PillSkinKind::classic, PillScale::standard, false);
        stage.cards->show(CardViewState{cancelled, false});
        ASSERT_TRUE(stage.settle());
        const double standard = stage.cards->view().faceSize().width;
        const QSize window = stage.cardPanel().size();
        stage.defaults.set(std::string(prefs::keys::pillSize), std::string("large"));
        stage.run(0.3);
        ASSERT_TRUE(stage.settle());
        EXPECT_DOUBLE_EQ(stage.cards->view().faceSize().width, 2 * standard);
        EXPECT_GT(stage.cardPanel().width(), window.width());
        EXPECT_EQ(stage.cardPanel().size(), stage.cards->view().size());
    }
}

// A card up while the pill changes size, in every skin, still shows its title, text and controls as it draws them, and a click on its
// Copy still copies: for a secure card it holds the only copy of the text.
TEST(CardRenderBoundsChange, ACardUpDuringASizeChangeStillShowsAndCopies) {
    registerBundledFonts(sourceRoot() / "resources" / "Fonts");
    const DeliveryCard secure = cardsOfEachKind().front().second;
    ASSERT_EQ(secure.kind, Kind::secure);
    for (PillSkinKind skin : {PillSkinKind::classic, PillSkinKind::glass, PillSkinKind::hifi, PillSkinKind::matrix,
                              PillSkinKind::minimal}) {
        for (const auto& [from, pillHides] : {std::pair{PillScale::standard, false}, std::pair{PillScale::large, false},
                                              std::pair{PillScale::standard, true}}) {
            const PillScale to = from == PillScale::standard ? PillScale::large : PillScale::standard;
            SCOPED_TRACE(std::string(rawValue(skin)) + " " + scaleName(from) + " to " + scaleName(to) +
                         (pillHides ? ", the pill hidden" : ", the pill showing the card's readout"));
            Stage stage(skin, from, false);
            std::vector<CardAction> actions;
            stage.cards->setOnAction([&](CardAction action) { actions.push_back(action); });
            // As a take ends: the card comes while the pill works, and the
            // pill shows the card's readout, or hides and leaves the card.
            stage.pill->showProcessing();
            stage.cards->show(CardViewState{secure, false});
            if (pillHides) {
                stage.pill->hide();
            } else if (const std::optional<PillMessage> readout = secure.readout()) {
                stage.pill->showMessage(*readout);
            }
            ASSERT_TRUE(stage.settle());
            const bool merged = stage.cards->isMerged();
            stage.defaults.set(std::string(prefs::keys::pillSize), scaleName(to));
            stage.run(0.3);
            ASSERT_TRUE(stage.settle()) << "the card does not come to rest at full opacity, opacity "
                                        << stage.cardOpacity();
            ASSERT_EQ(stage.cards->isMerged(), merged);

            const DeliveryCardView& view = merged ? stage.cards->mergedView() : stage.cards->view();
            ASSERT_TRUE(view.isVisible()) << "the card is gone from its window";
            EXPECT_EQ(stage.dimmedPixels(), 0) << "the window does not show the card as it draws";
            const auto [panel, allowed] = stage.cardWindow();
            ASSERT_TRUE(panel->isVisible());

            const std::optional<QPointF> copy = view.buttonCenter(CardAction::copy);
            ASSERT_TRUE(copy.has_value());
            const QPoint at = view.mapTo(panel, copy->toPoint());
            EXPECT_TRUE(panel->shape().isEmpty() || panel->shape().contains(at)) << "Copy lies outside the shape";
            QWidget* target = const_cast<PillPanel*>(panel)->childAt(at);
            ASSERT_NE(target, nullptr) << "nothing under Copy";
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(panel, at));
            EXPECT_EQ(actions, std::vector<CardAction>{CardAction::copy}) << "the click on Copy did nothing";
        }
    }
}

// Pixels of the merged card drawn past the pill's body: where the pill's
// window shows something else than the skin alone draws, and the skin draws
// no body.
int mergedCardOffBody(Stage& stage) {
    QWidget& host = stage.pill->host();
    QWidget& skin = const_cast<PillSkinView&>(stage.pill->skin());
    const QImage whole = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage body = skin.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return countPlaced(body, whole, skin.mapTo(&host, QPoint(0, 0)),
                       [](QRgb under, QRgb shown) { return qAlpha(under) < 128 && shown != under; });
}

// While the pill's body springs to a larger card's size, and while it
// shrinks as the card goes, the card's title, text and close control show
// only within the body as it is drawn in that frame.
TEST(CardRenderBoundsChange, AMergedCardShowsOnlyWithinTheBodyAsItGrowsAndShrinks) {
    registerBundledFonts(sourceRoot() / "resources" / "Fonts");
    const auto cards = cardsOfEachKind();
    const auto card = [&](const std::string& name) {
        for (const auto& [each, kind] : cards)
            if (each == name) return kind;
        return cards.front().second;
    };
    for (PillSkinKind skin : {PillSkinKind::matrix, PillSkinKind::minimal}) {
        SCOPED_TRACE(rawValue(skin));
        Stage stage(skin, PillScale::standard, false);
        stage.cards->show(CardViewState{card("cancelled"), false});
        ASSERT_TRUE(stage.settle());
        ASSERT_TRUE(stage.cards->isMerged());
        const auto framesOff = [&](const char* what) {
            // A frame's step of the pill's clock at a time: the body's spring
            // runs on it, the card's fade on real time.
            int worst = 0;
            for (int frame = 0; frame < 20; ++frame) {
                stage.pillTiming.advance(1.0 / 60);
                stage.cardTiming.advance(1.0 / 60);
                stage.pillTiming.frame();
                stage.cardTiming.frame();
                QApplication::processEvents();
                worst = std::max(worst, mergedCardOffBody(stage));
            }
            EXPECT_EQ(worst, 0) << "pixels of the card drawn past the body " << what;
        };
        stage.cards->show(CardViewState{card("failed"), false});
        ASSERT_TRUE(stage.cards->isMerged());
        framesOff("while it grows");
        stage.cards->hide();
        framesOff("while it shrinks");
    }
}

INSTANTIATE_TEST_SUITE_P(, CardRenderBounds,
                         ::testing::Combine(::testing::Values(PillSkinKind::classic, PillSkinKind::glass,
                                                              PillSkinKind::hifi, PillSkinKind::matrix,
                                                              PillSkinKind::minimal),
                                            ::testing::Values(PillScale::standard, PillScale::large)),
                         [](const auto& info) {
                             return std::string(rawValue(std::get<0>(info.param))) + "_" +
                                    scaleName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace quillbox
