#pragma once

#include <QPointF>
#include <QString>

#include "QuillboxApp/Design/FontRegistry.hpp"

class QPainter;

namespace quillbox {

// Text whose digits take one width: for a font with tabularDigits in a
// proportional family, every digit is laid out in a cell as wide as the widest
// digit (centred in it); other characters keep their own advance. Fixed-pitch
// families and fonts without the flag draw as plain text.
class TabularText {
public:
    static qreal width(const TextFont& font, const QString& text);
    // Draws with the left end of the baseline at `origin`, in the painter's pen.
    static void draw(QPainter& painter, QPointF origin, const TextFont& font, const QString& text);
};

}  // namespace quillbox
