/*
 * Draws and measures scroll bars in place of Qt's stock look. One helper turns the slider option
 * into the thumb's rectangle, and both the sub-control geometry and the painting call it, so the
 * part that the mouse grabs and the part on screen move together. Requests about other controls or
 * metrics go on to the proxy's base style. Colours are looked up during each paint, so nothing
 * about light or dark is kept in the style.
 */
#include "QuillboxApp/Design/DesignScrollBars.hpp"

#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"

namespace quillbox {

namespace {

// Taken off in painting alone: a bar 10 points thick shows a thumb 6 thick, while the full 10
// still answer the mouse.
constexpr int thumbInset = 2;
constexpr int shortestThumb = 24;

// The thumb's span along the groove: as long as the page is of the whole,
// never shorter than a finger's width, at the value's place.
QRect thumbRect(const QStyleOptionSlider& bar) {
    const bool across = bar.orientation == Qt::Horizontal;
    const QRect groove = bar.rect;
    const int length = across ? groove.width() : groove.height();
    const int range = bar.maximum - bar.minimum;
    int thumb = length;
    // With nothing to scroll the thumb keeps the full groove length, which also avoids dividing
    // zero by zero when the page step is 0 too.
    if (range > 0) {
        // For a 200-point groove, a range of 300 and a page step of 100, the share is 100 / 400
        // and the thumb is 50 long.
        const double share = double(bar.pageStep) / double(range + bar.pageStep);
        // The lower bound gives way to a groove shorter than 24 points, because std::clamp needs
        // its low bound to be no greater than its high one.
        thumb = std::clamp(int(length * share), std::min(shortestThumb, length), length);
    }
    // The thumb's start travels over what the thumb leaves free, so at the maximum its far end
    // meets the groove's end.
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                      length - thumb, bar.upsideDown);
    return across ? QRect(groove.left() + start, groove.top(), thumb, groove.height())
                  : QRect(groove.left(), groove.top() + start, groove.width(), thumb);
}

// The widget's appearance; a bar outside any design window follows the
// toolkit palette's scheme.
AppearanceSettings appearanceOf(const QWidget* widget, const QStyleOption& option) {
    if (widget && DesignEnvironment::appearance(*widget)) return DesignEnvironment::settings(*widget);
    AppearanceSettings settings;
    settings.dark = option.palette.color(QPalette::Window).lightness() < 128;
    return settings;
}

}  // namespace

int DesignScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) return thickness;
    if (metric == PM_ScrollBarSliderMin) return shortestThumb;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect DesignScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                           SubControl part, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect thumb = thumbRect(*bar);
    const bool across = bar->orientation == Qt::Horizontal;
    switch (part) {
    case SC_ScrollBarGroove: return bar->rect;
    case SC_ScrollBarSlider: return thumb;
    case SC_ScrollBarSubPage:
        // QRect's corner points are inclusive, hence the 1 taken off: the page area stops just
        // before the thumb and is empty when the thumb sits at the start.
        return across ? QRect(bar->rect.topLeft(), QPoint(thumb.left() - 1, bar->rect.bottom()))
                      : QRect(bar->rect.topLeft(), QPoint(bar->rect.right(), thumb.top() - 1));
    case SC_ScrollBarAddPage:
        return across ? QRect(QPoint(thumb.right() + 1, bar->rect.top()), bar->rect.bottomRight())
                      : QRect(QPoint(bar->rect.left(), thumb.bottom() + 1), bar->rect.bottomRight());
    default: return {};  // no step arrows, no first and last buttons
    }
}

void DesignScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                              QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum) return;
    const AppearanceSettings now = appearanceOf(widget, *option);
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                        (bar->state & (State_MouseOver | State_Sunken));
    const QRectF thumb = QRectF(thumbRect(*bar)).adjusted(thumbInset, thumbInset, -thumbInset, -thumbInset);
    const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    DesignDrawing::fillRounded(*painter, thumb, radius,
                               (active ? DesignPalette::textTertiary : DesignPalette::controlTrack).resolve(now));
    painter->restore();
}

namespace DesignScrollBars {

void apply(QAbstractScrollArea& area) {
    for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
        // QWidget::setStyle does not take ownership, so the parent set below is what deletes the
        // style along with its bar.
        auto* style = new DesignScrollBarStyle;
        style->setParent(bar);
        bar->setStyle(style);
    }
}

}  // namespace DesignScrollBars

}  // namespace quillbox
