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
    QSizePolicy policy(style_.wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       style_.wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(style_.wraps);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DesignText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QString DesignText::shownText() const { return style_.upperCase ? DesignDrawing::upperCased(text_) : text_; }

QFont DesignText::shownFont() const {
    return style_.tracking != 0 ? DesignDrawing::tracked(style_.font, style_.tracking) : style_.font;
}

int DesignText::textFlags() const {
    return static_cast<int>(style_.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
           (style_.wraps ? Qt::TextWordWrap : 0);
}

QSize DesignText::sizeHint() const {
    const QFontMetricsF metrics(shownFont());
    const QMargins& in = style_.insets;
    const qreal width = shownText().isEmpty() ? 0 : metrics.horizontalAdvance(shownText());
    return {wholePoints(width) + in.left() + in.right(), wholePoints(metrics.height()) + in.top() + in.bottom()};
}

QSize DesignText::minimumSizeHint() const {
    if (!style_.wraps) return sizeHint();
    // A wrapping text can narrow down to its widest word.
    const QFontMetricsF metrics(shownFont());
    qreal widest = 0;
    for (const QString& word : shownText().split(' ', Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    const QMargins& in = style_.insets;
    return {wholePoints(widest) + in.left() + in.right(), sizeHint().height()};
}

int DesignText::heightForWidth(int width) const {
    if (!style_.wraps) return sizeHint().height();
    const QMargins& in = style_.insets;
    const QFontMetricsF metrics(shownFont());
    const qreal inner = std::max(1, width - in.left() - in.right());
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, inner, 1e6), textFlags(), shownText());
    return std::max(wholePoints(bounds.height()), wholePoints(metrics.height())) + in.top() + in.bottom();
}

void DesignText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(shownFont());
    painter.setPen(style_.colour.resolve(DesignEnvironment::settings(*this)));
    painter.drawText(QRectF(rect()).marginsRemoved(QMarginsF(style_.insets)), textFlags(), shownText());
}

QAccessible::Role DesignText::accessibleRole() const {
    return style_.heading ? QAccessible::Heading : QAccessible::StaticText;
}

QString DesignText::accessibleText(QAccessible::Text kind) const { return kind == QAccessible::Name ? text_ : QString(); }

QAccessible::State DesignText::accessibleState() const {
    QAccessible::State state;
    state.invisible = style_.accessibilityHidden;
    return state;
}

}  // namespace quillbox
