/*
 * Measures and paints a run of text, optionally fitted to a width it cannot fill naturally. Size
 * hints work from the text at its own size, while painting, the tooltip and the reported text and
 * font go through one fitting step that depends on the widget's current width. That step is worked
 * out afresh on each call, so nothing needs clearing after a resize. The measuring and the
 * painting of wrapped text share the same flags, so the reserved height matches the lines drawn.
 */
#include "QuillboxApp/Design/DesignText.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"

namespace quillbox {

using DesignDrawing::wholePoints;

DesignText::DesignText(QString text, Style style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
    // A fixed vertical policy would cap the height at the one-line size hint,
    // so wrapping text takes its height from heightForWidth instead.
    QSizePolicy policy(style_.wraps || style_.fitsWidth ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       style_.wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(style_.wraps);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DesignText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The width may stay the same after a new text, in which case no resize event would bring the
    // tooltip up to date.
    refreshToolTip();
    updateGeometry();
    update();
}

QString DesignText::naturalText() const { return style_.upperCase ? DesignDrawing::upperCased(text_) : text_; }

QFont DesignText::naturalFont() const {
    return style_.tracking != 0 ? DesignDrawing::tracked(style_.font, style_.tracking) : style_.font;
}

// Tries the cheapest change first: the natural font, then no tracking, then a smaller size, then
// an ellipsis. Each step runs only if the one before is still too wide.
DesignText::Fitted DesignText::fitted() const {
    Fitted shown{naturalFont(), naturalText()};
    const qreal inner = width() - style_.insets.left() - style_.insets.right();
    const auto fits = [&](const QFont& font) { return QFontMetricsF(font).horizontalAdvance(shown.text) <= inner; };
    if (!style_.fitsWidth || style_.wraps || width() <= 0 || fits(shown.font)) return shown;
    shown.font = style_.font;
    if (fits(shown.font)) return shown;
    const qreal natural = QFontMetricsF(shown.font).horizontalAdvance(shown.text);
    // With 90 points of room for a text 100 wide the scale is 0.9 * 0.995 = 0.8955; the small
    // reduction leaves slack, since glyph widths need not shrink exactly in proportion. With room
    // for 60 it stops at 0.75 and the ellipsis takes over.
    const double scale = std::max(shortestScale, inner / natural * 0.995);
    shown.font.setPointSizeF(style_.font.pointSizeF() * scale);
    if (!fits(shown.font)) shown.text = QFontMetricsF(shown.font).elidedText(shown.text, Qt::ElideRight, inner);
    return shown;
}

QString DesignText::shownText() const { return fitted().text; }

QFont DesignText::shownFont() const { return fitted().font; }

void DesignText::refreshToolTip() {
    if (!style_.fitsWidth) return;
    // A text that was merely shrunk can still be read whole, so it gets no tooltip.
    setToolTip(shownText() != naturalText() ? text_ : QString());
}

void DesignText::resizeEvent(QResizeEvent* event) {
    refreshToolTip();
    QWidget::resizeEvent(event);
}

int DesignText::textFlags() const {
    // Only the horizontal part of the alignment is used; the lines start at the top whatever
    // vertical alignment the style holds.
    return static_cast<int>(style_.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
           (style_.wraps ? Qt::TextWordWrap : 0);
}

QSize DesignText::sizeHint() const {
    const QFontMetricsF metrics(naturalFont());
    const QMargins& in = style_.insets;
    // An empty text asks for no width but still for one line's height.
    const qreal width = text_.isEmpty() ? 0 : metrics.horizontalAdvance(naturalText());
    return {wholePoints(width) + in.left() + in.right(), wholePoints(metrics.height()) + in.top() + in.bottom()};
}

QSize DesignText::minimumSizeHint() const {
    const QMargins& in = style_.insets;
    if (style_.fitsWidth && !style_.wraps) {
        // Down to an ellipsis at the smallest size.
        QFont smallest = style_.font;
        smallest.setPointSizeF(style_.font.pointSizeF() * shortestScale);
        const qreal ellipsis = QFontMetricsF(smallest).horizontalAdvance(QString(QChar(0x2026)));
        // The height stays that of the natural font, so shrinking the text does not change the
        // row.
        return {wholePoints(ellipsis) + in.left() + in.right(), sizeHint().height()};
    }
    if (!style_.wraps) return sizeHint();
    // A wrapping text can narrow down to its widest word.
    const QFontMetricsF metrics(naturalFont());
    qreal widest = 0;
    for (const QString& word : naturalText().split(' ', Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    return {wholePoints(widest) + in.left() + in.right(), sizeHint().height()};
}

int DesignText::heightForWidth(int width) const {
    if (!style_.wraps) return sizeHint().height();
    const QMargins& in = style_.insets;
    const QFontMetricsF metrics(naturalFont());
    // Insets wider than the widget would leave a negative width, so at least 1 is kept for the
    // layout.
    const qreal inner = std::max(1, width - in.left() - in.right());
    // The very tall rectangle leaves the wrapping free to run to as many lines as it needs.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, inner, 1e6), textFlags(), shownText());
    // An empty text still takes one line.
    return std::max(wholePoints(bounds.height()), wholePoints(metrics.height())) + in.top() + in.bottom();
}

void DesignText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Fitted shown = fitted();
    painter.setFont(shown.font);
    painter.setPen(style_.colour.resolve(DesignEnvironment::settings(*this)));
    QRectF box = QRectF(rect()).marginsRemoved(QMarginsF(style_.insets));
    // A smaller font stands on the natural one's baseline.
    if (shown.font.pointSizeF() < style_.font.pointSizeF())
        box.moveTop(box.top() + QFontMetricsF(naturalFont()).ascent() - QFontMetricsF(shown.font).ascent());
    painter.drawText(box, textFlags(), shown.text);
}

QAccessible::Role DesignText::accessibleRole() const {
    return style_.heading ? QAccessible::Heading : QAccessible::StaticText;
}

// Reports the whole text as it was set, neither upper-cased nor cut short.
QString DesignText::accessibleText(QAccessible::Text kind) const { return kind == QAccessible::Name ? text_ : QString(); }

QAccessible::State DesignText::accessibleState() const {
    QAccessible::State state;
    state.invisible = style_.accessibilityHidden;
    return state;
}

}  // namespace quillbox
