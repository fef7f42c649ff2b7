/*
 * Lays out and paints one card, with its header, text, buttons and countdown bar, or hands all of
 * that to a Hi-Fi face when that one is active. configure() picks the style and palette, apply()
 * then measures the card, places the child widgets and returns the whole size with the shadow
 * margin, and tick() refreshes only what depends on time. The layout in frames_ links these steps:
 * painting, face size and ticking read it, and it is empty while the Hi-Fi face draws. Time comes
 * from environment_.mediaTime, so a countdown start passed in must be on that same clock.
 */
#include "QuillboxApp/Cards/DeliveryCardView.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include "QuillboxApp/Cards/CardReadouts.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"

namespace quillbox {

namespace {

using Role = Typography::Role;

// The content holder: the dot and the header are painted on it, the controls
// and the body area are its children.
class CardContent final : public QWidget {
public:
    using QWidget::QWidget;
    // Filled in by the owning view, which holds the state and the layout that the drawing needs.
    std::function<void(QPainter&)> paint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (paint) paint(painter);
    }
};

// Multiplies the alpha the colour already has: 0.5 scaled by 0.6 gives 0.3.
QColor withAlphaScaled(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

// Rounded up to a whole unit, and includes the font's own leading.
double lineHeight(const QFont& font) {
    QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

QRectF toQt(const CardLayout::Rect& r) { return {r.x, r.y, r.width, r.height}; }

// A steady clock does not jump when the system time is set, so a running countdown is not
// disturbed.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Typography standardTypography() {
    Typography typography;
    typography.isInstalled = isFamilyInstalled;
    typography.designFaces = designFacesAvailable;
    return typography;
}

// The texts a button may show; the first is shown, all are measured so that
// the button keeps its size when its label changes.
std::vector<QString> variants(CardAction action, bool copied, const QString& undo) {
    switch (action) {
    case CardAction::copy: return copied ? std::vector<QString>{"Copied"} : std::vector<QString>{"Copy", "Copied"};
    case CardAction::insert: return {"Insert"};
    case CardAction::undo: return {undo, undo};
    case CardAction::save: return copied ? std::vector<QString>{"Saved"} : std::vector<QString>{"Save", "Saved"};
    case CardAction::notNow: return {"Not now"};
    case CardAction::forget:
        return copied ? std::vector<QString>{"Forgotten"} : std::vector<QString>{"Forget", "Forgotten"};
    case CardAction::keep: return {"Keep"};
    case CardAction::recover: return {"Recover"};
    case CardAction::discard: return {"Discard"};
    }
    return {""};
}

// The header wraps at word boundaries, and breaks a word wider than the
// header where it reaches the edge: cut there, a long name in an error
// message would lose its end.
QTextOption headerWrapping() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The header's text laid out as it is drawn, at most `width` wide.
QRectF headerBounds(const QFont& font, double width, const QString& text) {
    // The tiny image only gives the painter something to measure on; nothing is drawn. The height
    // of 1e6 is in effect unlimited, so the result shows how tall the wrapped text gets. Font and
    // wrapping must match the painting code, or the header would not fit its box.
    QImage surface(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&surface);
    painter.setFont(font);
    return painter.boundingRect(QRectF(0, 0, width, 1e6), text, headerWrapping());
}

}  // namespace

DeliveryCardView::DeliveryCardView(CardEnvironment environment, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      content_(new CardContent(this)),
      dismiss_(new CardDismissView(content_)),
      body_(new QTextEdit(content_)),
      typography_(standardTypography()) {
    // Unset answers become "no", so the rest of the class can call them without checking.
    for (auto* answer : {&environment_.materialAvailable, &environment_.reduceTransparency,
                         &environment_.reduceMotion, &environment_.dark})
        if (!*answer) *answer = [] { return false; };
    if (!environment_.mediaTime) environment_.mediaTime = steadySeconds;
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    static_cast<CardContent*>(content_)->paint = [this](QPainter& painter) {
        // Nothing to paint before the first apply(), and the Hi-Fi face draws its own header.
        if (!state_ || !frames_ || hifiActive()) return;
        const TextFont header = typography_.font(Role::header, k());
        if (palette_.showsDot && frames_->dot.width > 0) {
            painter.setPen(Qt::NoPen);
            const QRectF dot = toQt(frames_->dot);
            // A soft glow in the dot's own colour.
            painter.setBrush(withAlphaScaled(statusColour(), 0.12));
            // The rings overlap and each adds the same faint colour, so the glow is strongest
            // beside the dot. For an opaque colour three layers of 0.12 come to about 0.32 there,
            // and one layer is left at the outer edge.
            for (int ring = 3; ring >= 1; --ring)
                painter.drawEllipse(dot.adjusted(-ring * k(), -ring * k(), ring * k(), ring * k()));
            painter.setBrush(statusColour());
            painter.drawEllipse(dot);
        }
        painter.setFont(header.font);
        painter.setPen(withAlphaScaled(palette_.ink, 0.85));
        painter.drawText(toQt(frames_->header), QString::fromStdString(state_->card.header), headerWrapping());
    };
    dismiss_->setGeometry(0, 0, 24, 24);
    // Looked up at the click, so a callback set after construction still works.
    dismiss_->onClick = [this] {
        if (onDismiss) onDismiss();
    };
    body_->setReadOnly(true);
    body_->setTextInteractionFlags(Qt::NoTextInteraction);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setFocusPolicy(Qt::NoFocus);
    body_->setAcceptRichText(false);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->setLineWrapMode(QTextEdit::WidgetWidth);
    // Without a margin the text wraps at exactly the width given to the document, which keeps the
    // measured height right.
    body_->document()->setDocumentMargin(0);
    body_->viewport()->setAutoFillBackground(false);
    body_->setStyleSheet(
        "QTextEdit { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px; min-height: 16px; }"
        "QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page"
        " { background: none; height: 0; }");
    body_->hide();
    restyle();
}

// Changes only the settings and the palette. The layout and the existing buttons keep their old
// look until apply() runs, so call that next.
void DeliveryCardView::configure(CardStyle style, PillScale scale, bool embedded, PillReadoutColour readout) {
    style_ = style;
    pillScale_ = scale;
    embedded_ = embedded;
    hifiReadout_ = readout;
    // The Hi-Fi face is built the first time its style is asked for, and then kept. If the assets
    // are not there, hifi_ stays null and the next configure() tries again.
    if (style == CardStyle::hifi && !hifi_)
        if (const auto& assets = HiFiCardAssets::shared()) installHiFiFace(*assets);
    restyle();
}

void DeliveryCardView::installHiFiFace(const HiFiCardAssets& assets) {
    delete hifi_;
    hifi_ = new HiFiCardView(assets, content_);
    // The guarded pointer turns these callbacks into no-ops once this view is gone.
    QPointer<DeliveryCardView> self(this);
    hifi_->onAction = [self](CardAction action) {
        if (self && self->onAction) self->onAction(action);
    };
    hifi_->onDismiss = [self] {
        if (self && self->onDismiss) self->onDismiss();
    };
    hifi_->hide();
}

// The share of the countdown still left, from 1 down to 0. With 3.2 s left of 5 this is 0.64.
// Under Reduce Motion the seconds are rounded up first, giving 4 / 5 = 0.8, so the bar moves in
// whole-second steps.
std::optional<double> DeliveryCardView::countdownFraction() const {
    const auto left = remaining();
    if (!left) return std::nullopt;
    const double r = environment_.reduceMotion() ? std::ceil(*left) : *left;
    const double countdown = *state_->card.countdown;
    return countdown > 0 ? std::clamp(r / countdown, 0.0, 1.0) : 0.0;
}

QSize DeliveryCardView::applyHiFi(const CardViewState& state) {
    const QSize face = hifi_->update(state, pillScale_, hifiReadout_, remaining(), countdownFraction());
    // Emptied so that no code uses a plain layout that no longer matches the card.
    frames_.reset();
    // The room for the shadows on each side. At k = 1 a face of 200 by 100 gives a view of 232 by
    // 132.
    const int v = static_cast<int>(16 * k());
    const QSize size(face.width() + 2 * v, face.height() + 2 * v);
    resize(size);
    content_->setGeometry(v, v, face.width(), face.height());
    hifi_->move(0, 0);
    // The Hi-Fi face has buttons of its own, so those of the plain face are removed.
    for (auto& [action, button] : buttons_) delete button;
    buttons_.clear();
    body_->hide();
    update();
    return size;
}

void DeliveryCardView::restyle() {
    glass_ = CardGlass::solid;
    // Glass needs a panel of its own, an available material and transparency allowed; otherwise it
    // stays solid. A backdrop of 0.7 picks clear glass, while 0.5 or an unknown backdrop picks
    // smoked. This must come before the palette is made, which depends on it.
    if (style_ == CardStyle::glass && !embedded_ && environment_.materialAvailable() &&
        !environment_.reduceTransparency())
        glass_ = backdrop_ && *backdrop_ >= 0.62 ? CardGlass::clear : CardGlass::smoked;
    const bool dark = environment_.dark();
    SquircleInk ink;
    if (environment_.squircleInk) ink = environment_.squircleInk(style_, dark);
    palette_ = CardPalette::make(style_, dark, glass_, ink);
}

// None means that no countdown applies, while a finished one gives 0. A 5 s card started at 100
// has 1.8 s left at 103.2, and 0 from 105 on.
std::optional<double> DeliveryCardView::remaining() const {
    if (!state_ || !state_->card.countdown || !countdownStart_) return std::nullopt;
    return std::max(0.0, *state_->card.countdown - (environment_.mediaTime() - *countdownStart_));
}

QColor DeliveryCardView::statusColour() const {
    // The warning colour also stands in while there is no card.
    if (!state_) return palette_.warn;
    switch (cardTone(state_->card.kind)) {
    case CardReadout::Tone::question: return palette_.question;
    case CardReadout::Tone::quiet: return palette_.quiet;
    case CardReadout::Tone::alert: return palette_.warn;
    }
    return palette_.warn;
}

// Two pieces in one colour but different fonts, so the seconds can use the readout face.
CardLabel DeliveryCardView::undoLabel(double seconds, bool primary) const {
    const QColor colour = primary ? palette_.primaryText : palette_.secondaryText;
    return {{"Undo ", typography_.font(Role::button, k()).font, colour},
            {QString::fromStdString(CardLayout::secondsText(seconds)), typography_.font(Role::readout, k()).font,
             colour}};
}

// Takes in a state and rebuilds the layout from it. The order matters: the countdown start is
// settled before anything asks for the time left, the texts are measured before CardLayout places
// them, and the widgets are placed last.
QSize DeliveryCardView::apply(const CardViewState& state, const Typography& typography,
                              std::optional<double> countdownStart) {
    // An equal card given a countdown start of its own is a new showing (a
    // second cancel after the first card went): it counts down afresh.
    const bool restarted = countdownStart && countdownStart_ && *countdownStart != *countdownStart_;
    // A missing start is not a restart, so appearanceChanged() can apply the same state again
    // while the countdown goes on. Equal cards with starts of 100 and then 107 do count as a
    // restart.
    const bool sameCard = state_ && state_->card == state.card && !restarted;
    state_ = state;
    typography_ = typography;
    const DeliveryCard& card = state.card;
    if (!sameCard) {
        countdownStart_.reset();
        // Without a start from the caller the countdown begins now, on this view's clock.
        if (card.countdown) countdownStart_ = countdownStart ? *countdownStart : environment_.mediaTime();
    }
    // Asked again on every apply(), because the next card may be one that the Hi-Fi face can or
    // cannot render. With no such face installed the answer is true.
    hifiCanDraw_ = !hifi_ || HiFiCardView::canRender(card, hifi_->face().assets());
    dismiss_->setVisible(!hifiActive());
    if (hifi_) hifi_->setVisible(hifiActive());
    if (hifiActive()) return applyHiFi(state);

    const double k = this->k();
    const TextFont headerFont = typography_.font(Role::header, k);
    const TextFont bodyFont = typography_.font(Role::body, k);
    const TextFont buttonFont = typography_.font(Role::button, k);

    // At k = 1 the header gets 156 units beside a dot and 169 without one.
    const double headerWidth = (200 - 31 - (palette_.showsDot ? 13 : 0)) * k;
    const QRectF headerBox = headerBounds(headerFont.font, headerWidth, QString::fromStdString(card.header));

    // The body: the kept text, or the pair with the corrected spelling emphasised.
    const double points = bodyFont.points;
    // The extra space that brings the line step to 1.38 times the point size. At 13 points the
    // step is 17.94, rounded to 18; a font line of 16 then needs 2 more. A font that is already
    // taller gets none, not a negative distance.
    const double spacing = std::max(0.0, std::round(points * 1.38) - lineHeight(bodyFont.font));
    QTextDocument* document = body_->document();
    // Read before the document is emptied, which would lose the scroll position.
    const int scrolled = body_->verticalScrollBar()->value();
    document->clear();
    document->setDefaultFont(bodyFont.font);
    document->setDocumentMargin(0);
    bool hasBody = card.transcript.has_value() || card.pair.has_value();
    if (hasBody) {
        QTextCursor cursor(document);
        QTextBlockFormat block;
        block.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(block);
        QTextCharFormat plain;
        plain.setFont(bodyFont.font);
        plain.setForeground(palette_.body);
        // A transcript wins when the card carries a pair as well.
        if (card.transcript) {
            cursor.insertText(QString::fromStdString(*card.transcript), plain);
        } else {
            cursor.insertText(QString::fromStdString(card.pair->heard) + " \u2192 ", plain);
            QTextCharFormat emphasis = plain;
            // The emphasised word borrows the button font's face but is set back to the body's
            // size.
            QFont emphasised = buttonFont.font;
            emphasised.setPointSizeF(bodyFont.font.pointSizeF());
            emphasis.setFont(emphasised);
            emphasis.setForeground(palette_.emphasis);
            cursor.insertText(QString::fromStdString(card.pair->corrected), emphasis);
        }
    }
    // The width must be set before the size is read, or the height would not be that of the
    // wrapped text.
    document->setTextWidth(200 * k);
    const double bodyHeight = std::ceil(document->size().height());

    // Every label variant is measured; the first is shown.
    const double total = card.countdown.value_or(5.0);
    const double left = remaining().value_or(total);
    std::vector<double> widths;
    std::vector<CardLabel> shown;
    for (std::size_t i = 0; i < card.actions.size(); ++i) {
        const CardAction action = card.actions[i];
        const bool primary = i == 0;
        const QColor colour = primary ? palette_.primaryText : palette_.secondaryText;
        double widest = 0;
        if (action == CardAction::undo) {
            // Measured with the full time but shown with the time left, so the button keeps its
            // width while the number runs down.
            widest = labelWidth(undoLabel(total, primary));
            shown.push_back(undoLabel(left, primary));
        } else {
            auto texts = variants(action, state.copied, {});
            for (const QString& text : texts)
                widest = std::max(widest, labelWidth({{text, buttonFont.font, colour}}));
            // Goes in at the same index as its action and its width; the button loop below relies
            // on all three lists lining up.
            shown.push_back({{texts.front(), buttonFont.font, colour}});
        }
        widths.push_back(widest);
    }

    CardLayout::Measure measure;
    measure.headerHeight = headerBox.height();
    measure.titleLineHeight = lineHeight(headerFont.font);
    if (hasBody) measure.transcriptHeight = bodyHeight;
    // The distance from one text line to the next, 16 + 2 = 18 in the example above.
    measure.lineStep = lineHeight(bodyFont.font) + spacing;
    measure.buttonWidths = widths;
    // The bar belongs to a card in its own panel, while the height limit applies only inside a
    // pill.
    measure.hasBar = !embedded_ && card.countdown.has_value();
    if (embedded_) measure.maxFaceHeight = maxFaceHeight_;
    frames_ = CardLayout::frames(measure, palette_.showsDot, k);

    const double v = inset();
    // Rounded up, so that a fractional layout is not cut off at the right or bottom edge.
    const QSize size(static_cast<int>(std::ceil(frames_->width + 2 * v)),
                     static_cast<int>(std::ceil(frames_->height + 2 * v)));
    resize(size);
    content_->setGeometry(QRectF(v, v, frames_->width, frames_->height).toRect());
    dismiss_->setGeometry(toQt(frames_->dismiss).toRect());
    dismiss_->setPalette(palette_);
    dismiss_->setK(k);
    dismiss_->update();

    if (hasBody && frames_->transcript) {
        body_->setGeometry(toQt(*frames_->transcript).toRect());
        body_->setVerticalScrollBarPolicy(frames_->transcriptScrolls ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
        // Set after the geometry and the scroll bar policy, since the allowed range depends on
        // them. The same card keeps the reader's place, for example when its copied flag changes;
        // a new one starts at the top.
        body_->verticalScrollBar()->setValue(sameCard ? scrolled : 0);
        body_->show();
    } else {
        body_->hide();
    }

    // Buttons are replaced on every apply(), so no pointer to one may be kept across this call.
    for (auto& [action, button] : buttons_) delete button;
    buttons_.clear();
    // Stops at the shorter list, so an action for which the layout has no box gets no button.
    for (std::size_t i = 0; i < card.actions.size() && i < frames_->buttons.size(); ++i) {
        auto* button = new CardButtonView(content_);
        button->setGeometry(toQt(frames_->buttons[i]).toRect());
        button->setPalette(palette_);
        button->setK(k);
        button->setPrimary(i == 0);
        // Once the card's action has been done, its buttons go inactive.
        button->setActive(!state.copied);
        button->setLabel(shown[i]);
        const CardAction action = card.actions[i];
        // The action is captured by value, as the button outlives this loop.
        button->onClick = [this, action] {
            if (onAction) onAction(action);
        };
        button->show();
        buttons_.emplace_back(action, button);
    }
    // Sets the bar and the undo label for the present moment, so the first paint already shows the
    // right time.
    tick();
    update();
    content_->update();
    return size;
}

// Refreshes the time-dependent parts without a new layout, so positions and sizes stay as apply()
// set them.
void DeliveryCardView::tick() {
    if (hifiActive()) {
        hifi_->tick(remaining(), countdownFraction());
        return;
    }
    auto left = remaining();
    if (!state_ || !frames_ || !left) {
        barFraction_ = 0;
        return;
    }
    // After the action is done the undo label stops counting; the bar goes on.
    if (!state_->copied) {
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            if (buttons_[i].first != CardAction::undo) continue;
            buttons_[i].second->setLabel(undoLabel(*left, i == 0));
            buttons_[i].second->update();
        }
    }
    if (frames_->bar) {
        // Rounds up under Reduce Motion, in the same way as countdownFraction().
        double r = environment_.reduceMotion() ? std::ceil(*left) : *left;
        const double countdown = *state_->card.countdown;
        barFraction_ = countdown > 0 ? std::clamp(r / countdown, 0.0, 1.0) : 0.0;
        // The bar is painted by this view and not by a child, so the view itself has to repaint.
        update();
    }
}

std::optional<CardReadout> DeliveryCardView::readout() const {
    std::optional<double> elapsed;
    // This is the time gone by, not the time left, and it is not capped at the countdown's length.
    if (countdownStart_) elapsed = environment_.mediaTime() - *countdownStart_;
    return cardReadout(state_, elapsed, environment_.reduceMotion());
}

// The face alone, without the shadow margin around it. It is empty until a layout exists.
PillExtent DeliveryCardView::faceSize() const {
    if (hifiActive()) {
        if (!hifi_->face().frames()) return {};
        // The Hi-Fi layout is held unscaled and is multiplied here; the plain layout below was
        // already made with k.
        return {hifi_->face().frames()->width * k(), hifi_->face().frames()->height * k()};
    }
    if (!frames_) return {};
    return {frames_->width, frames_->height};
}

// The result is in this view's own coordinates, margin included.
std::optional<QPointF> DeliveryCardView::buttonCenter(CardAction action) const {
    if (hifiActive()) {
        const auto buttons = hifi_->buttonsByAction();
        const auto found = buttons.find(action);
        if (found == buttons.end()) return std::nullopt;
        // Mapped from the button itself, so this holds however deep the button sits in the Hi-Fi
        // face.
        return found->second->mapTo(this, QRectF(found->second->rect()).center());
    }
    // Plain buttons are direct children of the content widget, so their geometry is in its
    // coordinates.
    for (const auto& [each, button] : buttons_)
        if (each == action) return content_->mapTo(this, QRectF(button->geometry()).center());
    return std::nullopt;
}

QPointF DeliveryCardView::dismissButtonCenter() const {
    if (hifiActive()) return hifi_->closeView()->mapTo(this, QRectF(hifi_->closeView()->rect()).center());
    return content_->mapTo(this, QRectF(dismiss_->geometry()).center());
}

// Paints what lies behind the child widgets: the shadows, the body and the bar. Header, text and
// buttons draw themselves on top.
void DeliveryCardView::paintEvent(QPaintEvent*) {
    if (hifiActive() && hifi_->face().frames()) {
        // The Hi-Fi face's shadows: a near-black body of radius 3k, wide and tight.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double k = this->k();
        const QRectF face(content_->geometry());
        // Drawn from the widest layer inwards, so the overlap darkens towards the face. The widest
        // grows by 6k and moves down 4k, reaching 10k below the face and 2k above it, which fits
        // the 16k margin.
        for (int step = 6; step >= 1; --step) {
            const double grow = step * k;
            // 0.5 * 255 / 10 is 12.75, cut to an alpha of 12. Six layers on top of each other come
            // to about a quarter black.
            painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.5 * 255 / 10)));
            painter.drawRoundedRect(face.adjusted(-grow, -grow + 4 * k, grow, grow + 4 * k), 3 * k + grow, 3 * k + grow);
        }
        painter.setBrush(QColor(5, 5, 6));
        painter.drawRoundedRect(face.translated(0, 0.8 * k).adjusted(-k, -k, k, k), 4 * k, 4 * k);
        return;
    }
    if (!frames_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double k = this->k();
    const QRectF face(inset(), inset(), frames_->width, frames_->height);
    const double radius = 16 * k;
    const QPainterPath outline = DesignDrawing::continuousRoundedRect(face, radius);
    // An embedded card paints no shadow, fill or border here, only its content.
    if (!embedded_) {
        // The wide ambient shadow, then the tight contact one.
        painter.setPen(Qt::NoPen);
        for (int step = 6; step >= 1; --step) {
            const double grow = step * k;
            painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.5 * 255 / 10)));
            painter.drawPath(DesignDrawing::continuousRoundedRect(
                face.adjusted(-grow, -grow + 4 * k, grow, grow + 4 * k), radius + grow));
        }
        // The contact shadow is one darker layer, with an alpha of 89, only k wider than the face
        // and moved down by 0.8k.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.35 * 255)));
        painter.drawPath(DesignDrawing::continuousRoundedRect(face.translated(0, 0.8 * k).adjusted(-k, -k, k, k),
                                                              radius + k));
        // Covers the shadow layers that lie under the face; a palette without a body fill uses its
        // shadow fill.
        painter.fillPath(outline, palette_.bodyFill.value_or(palette_.shadowFill));
        if (palette_.border)
            DesignDrawing::strokeInside(painter, face, radius, *palette_.border, k);
    }
    if (frames_->bar && state_) {
        painter.save();
        // Clipped to the face's outline, so the bar's ends follow the rounded corners.
        painter.setClipPath(outline);
        const CardLayout::Rect& bar = *frames_->bar;
        // Only the width shrinks: a bar of 200 at a fraction of 0.5 is painted 100 wide from the
        // left edge.
        painter.fillRect(QRectF(face.x(), face.y() + bar.y, barFraction_ * bar.width, bar.height),
                         withAlphaScaled(statusColour(), 0.6));
        painter.restore();
    }
}

void DeliveryCardView::appearanceChanged() {
    restyle();
    // Laying out again is needed because the buttons and the text hold colours from the old
    // palette. Passing no start leaves the countdown alone.
    if (state_) apply(*state_, typography_, std::nullopt);
}

void DeliveryCardView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ThemeChange) appearanceChanged();
}

// Accepting the press keeps Qt from passing it on to the parent widget, which matters while the
// view sits inside the pill.
void DeliveryCardView::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace quillbox
