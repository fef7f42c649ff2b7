/*
 * Paints two kinds of sidebar backing: a slanted gradient, with or without an opaque base, and a
 * see-through fill in the same base colour. Both work out their colours inside the paint event,
 * the first from the appearance it was given and the second from its design environment.
 */
#include "QuillboxApp/Design/DesignSidebarBackground.hpp"

#include <QLinearGradient>
#include <QPainter>

#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/Repaint.hpp"

namespace quillbox {

// The appearance is held by reference and read at each paint, so it must outlive the widget.
DesignSidebarBackground::DesignSidebarBackground(Appearance& appearance, bool solid, QWidget* parent)
    : QWidget(parent), appearance_(appearance), solid_(solid), appearanceChanges_(repaintOnChange(appearance, this)) {
    setAttribute(Qt::WA_TranslucentBackground, !solid);
}

void DesignSidebarBackground::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = appearance_.current();
    QPainter painter(this);
    const QRectF area = rect();
    if (solid_) painter.fillRect(area, DesignPalette::Sidebar::fill.resolve(now));
    // From the unit point (0.37, 0) to (0.63, 1): top to bottom, slanted slightly right.
    QLinearGradient gradient(area.left() + 0.37 * area.width(), area.top(), area.left() + 0.63 * area.width(),
                             area.bottom());
    gradient.setColorAt(0, DesignPalette::Sidebar::top.resolve(now));
    gradient.setColorAt(1, DesignPalette::Sidebar::bottom.resolve(now));
    painter.fillRect(area, gradient);
}

DesignGlass::DesignGlass(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void DesignGlass::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode writes the colour together with its alpha instead of blending it over what the
    // buffer already holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), DesignPalette::Sidebar::fill.withOpacity(opacity).resolve(DesignEnvironment::settings(*this)));
}

}  // namespace quillbox
