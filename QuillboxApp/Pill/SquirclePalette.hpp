#pragma once

// The colours of the Squircle skin (the Matrix and Minimal choices) in light
// and dark appearance. The Matrix and Minimal delivery cards take theirs from
// the same table.

#include <optional>

#include <QColor>

namespace quillbox {

enum class SquircleFlavor { matrix, minimal };

struct SquirclePalette {
    struct Window {
        QColor top;
        QColor bottom;
        bool operator==(const Window&) const = default;
    };

    QColor bodyTop;
    QColor bodyBottom;
    QColor hairline;      // the rim just inside the outline
    QColor highlight;     // the band along the top edge, fading to clear
    double ambientShadow = 0;
    double contactShadow = 0;
    QColor ink;           // lamp, meter, processing dots, labels
    QColor rec;           // lamp while the key is held
    QColor error;         // lamp and headline of an error, alert readouts
    QColor text;          // message lines and the lips picture
    double ghostAlpha = 0;  // the unlit dot grid of the Matrix meter (0: none)
    std::optional<QColor> glow;
    std::optional<Window> window;  // the recessed display window
    QColor controlForeground;  // base of the cancel disc's fill
    QColor cancelGlyph;
    QColor finishFill;
    QColor finishGlyph;

    bool operator==(const SquirclePalette&) const = default;

    SquirclePalette(SquircleFlavor flavor, bool dark);

    // The body gradients: both dark palettes share one, both light ones the other.
    static const SquirclePalette::Window& darkBody();
    static const SquirclePalette::Window& lightBody();
    // The bottom colour of a light Minimal pill while it hosts a card.
    static const QColor& minimalCardBottom();
};

}  // namespace quillbox
