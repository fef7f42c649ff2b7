#pragma once

// The symbols the design components draw by name, painted by us: outlines in
// the given colour, scaled into a square box whose side is the symbol's point
// size. A name we do not draw paints nothing.

#include <string_view>

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "QuillboxApp/Design/DesignFont.hpp"

namespace quillbox::DesignSymbols {

// Whether `name` is one of the symbols we draw.
bool known(std::string_view name);
// Draws the symbol centred in `box` (its side the smaller of the box's two);
// returns whether anything was drawn.
bool draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour,
          DesignFont::Weight weight = DesignFont::Weight::regular);

}  // namespace quillbox::DesignSymbols
