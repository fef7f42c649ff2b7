/*
 * Fills the colour table of the Squircle skin from two inputs, the flavour and the appearance.
 * Body, rim and shadow values depend on the appearance alone, while the lamp, meter, text and
 * finish colours also depend on the flavour. The optional entries stay empty where a combination
 * has no glow or no display window, and drawing code has to test them.
 */
#include "QuillboxApp/Pill/SquirclePalette.hpp"

namespace quillbox {

namespace {

QColor paletteRgb(int r, int g, int b, double alpha = 1) {
    QColor colour(r, g, b);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}
QColor paletteWhite(double alpha) { return paletteRgb(255, 255, 255, alpha); }
QColor paletteBlack(double alpha) { return paletteRgb(0, 0, 0, alpha); }

}  // namespace

// Built on the first call and returned by reference, so callers share one gradient that lives
// until the program ends.
const SquirclePalette::Window& SquirclePalette::darkBody() {
    static const Window body{paletteRgb(37, 37, 40), paletteRgb(25, 25, 27)};
    return body;
}

const SquirclePalette::Window& SquirclePalette::lightBody() {
    static const Window body{paletteRgb(251, 251, 252), paletteRgb(230, 230, 234)};
    return body;
}

const QColor& SquirclePalette::minimalCardBottom() {
    static const QColor bottom = paletteRgb(240, 240, 243);
    return bottom;
}

SquirclePalette::SquirclePalette(SquircleFlavor flavor, bool dark) {
    const bool matrix = flavor == SquircleFlavor::matrix;
    const Window& body = dark ? darkBody() : lightBody();
    bodyTop = body.top;
    bodyBottom = body.bottom;
    hairline = dark ? paletteWhite(0.15) : paletteBlack(0.16);
    highlight = dark ? paletteWhite(0.07) : paletteWhite(0.9);
    ambientShadow = dark ? 0.5 : 0.2;
    contactShadow = dark ? 0.35 : 0.2;
    const QColor paper = paletteRgb(244, 243, 232);
    const QColor charcoal = paletteRgb(29, 29, 31);
    const QColor olive = paletteRgb(29, 40, 21);
    if (matrix) {
        ink = dark ? paletteRgb(255, 179, 39) : olive;
        rec = dark ? paletteRgb(255, 74, 60) : olive;
        error = dark ? paletteRgb(255, 74, 60) : paletteRgb(110, 35, 18);
        text = dark ? paper : olive;
        ghostAlpha = dark ? 0.11 : 0.09;
        // Only dark Matrix has a glow and only light Matrix a window. The window's top colour is
        // also the light finish glyph, so the two should be changed together.
        if (dark) glow = paletteRgb(255, 154, 16);
        if (!dark) window = Window{paletteRgb(191, 202, 166), paletteRgb(170, 182, 145)};
        finishFill = dark ? paletteRgb(255, 179, 39) : olive;
        finishGlyph = dark ? paletteRgb(25, 25, 27) : paletteRgb(191, 202, 166);
    } else {
        ink = dark ? paper : charcoal;
        rec = dark ? paletteRgb(255, 69, 58) : paletteRgb(224, 40, 28);
        error = dark ? paletteRgb(255, 107, 94) : paletteRgb(215, 0, 21);
        text = dark ? paper : charcoal;
        // Minimal has no dot grid, so its ghost alpha is zero.
        ghostAlpha = 0;
        finishFill = dark ? paper : charcoal;
        finishGlyph = dark ? paletteRgb(25, 25, 27) : paletteWhite(1);
    }
    controlForeground = dark ? paper : charcoal;
    cancelGlyph = dark ? paper : paletteRgb(29, 29, 31, 0.72);
}

}  // namespace quillbox
