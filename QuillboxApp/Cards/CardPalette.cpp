/*
 * Builds the colour set for each card style and works out the primary button's fill for hover and
 * press. CardPalette::make picks a builder by style: the glass sets start from the classic one and
 * override parts of it, while the squircle sets start from an empty palette. The appearance and
 * the pill's own colours matter only to the squircle sets. The results are plain values that views
 * copy.
 */
#include "QuillboxApp/Cards/CardPalette.hpp"

namespace quillbox {

namespace {

QColor hex(unsigned rgb, double alpha = 1.0) {
    QColor colour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QColor grey(double white, double alpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white),
                            static_cast<float>(alpha));
}

const QColor kClear = grey(0, 0);
const QColor kCream = hex(0xf4f3e8);
const QColor kPaper = hex(0xf1f0e6);
const QColor kCharcoal = hex(0x1d1d1f);
const QColor kAmber = hex(0xffb327);
const QColor kRed = hex(0xff453a);

CardPalette makeClassic() {
    CardPalette p;
    p.ink = p.emphasis = p.quiet = p.question = p.primaryFill = kCream;
    p.body = p.secondaryText = kPaper;
    p.warn = kRed;
    p.primaryText = kCharcoal;
    p.secondary = {grey(0.5), 0.18, 0.30, 0.42};
    p.dismiss = {grey(0.5), 0.16, 0.30, 0.42};
    p.dismissGlyph = grey(1, 0.85);
    p.squircleControls = false;
    p.chips = false;
    p.showsDot = true;
    p.bodyFill = hex(0x1a1a1a, 0.96);
    p.border = hex(0x4d4a42);
    p.shadowFill = hex(0x1a1a1a);
    p.rowShade = p.rowRule = kClear;
    p.primaryLightens = false;
    return p;
}

// Works in layers with early returns: solid keeps the classic body fill and border, smoked drops
// both, and clear goes on to dark ink. A change placed above a return therefore reaches the later
// variants too.
CardPalette makeGlass(CardGlass glass) {
    CardPalette p = makeClassic();
    p.chips = true;
    p.question = kAmber;
    p.secondary = p.dismiss = {grey(1), 0.14, 0.22, 0.32};
    if (glass == CardGlass::solid) return p;
    p.bodyFill.reset();
    p.border.reset();
    if (glass == CardGlass::smoked) return p;
    p.ink = p.emphasis = p.quiet = p.primaryFill = p.secondaryText = p.dismissGlyph = kCharcoal;
    p.body = hex(0x2c2c2e);
    p.warn = hex(0xd70015);
    p.primaryText = kCream;
    p.secondary = p.dismiss = {grey(0), 0.07, 0.12, 0.18};
    return p;
}

// Body fill and border are never set here, so they stay empty as in a default palette.
CardPalette makeSquircle(bool minimal, bool dark, const SquircleInk& squircle) {
    CardPalette p;
    p.ink = p.emphasis = squircle.text;
    p.warn = squircle.error;
    p.quiet = p.question = squircle.ink;
    p.body = p.secondaryText = dark ? kPaper : hex(0x2c2c2e);
    p.primaryFill = !minimal ? kAmber : dark ? hex(0xa6cd52) : hex(0x76a11a);
    p.primaryText = minimal && dark ? hex(0x1f1f21) : kCharcoal;
    // Overrides the shared assignment above for light cards only: button text becomes charcoal
    // while body keeps its slightly lighter grey.
    if (!dark) p.secondaryText = kCharcoal;
    p.secondary = p.dismiss = dark ? CardTint{grey(1), 0.10, 0.16, 0.24} : CardTint{grey(0), 0.07, 0.12, 0.18};
    p.dismissGlyph = dark ? grey(1) : kCharcoal;
    p.squircleControls = true;
    p.chips = false;
    p.showsDot = false;
    p.shadowFill = kClear;
    p.rowShade = grey(0, dark ? 0.25 : 0.04);
    p.rowRule = dark ? grey(1, 0.12) : grey(0, 0.08);
    p.primaryLightens = minimal;
    return p;
}

}  // namespace

const CardPalette& CardPalette::classic() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CardPalette palette = makeClassic();
    return palette;
}

CardPalette CardPalette::make(CardStyle style, bool dark, CardGlass glass, const SquircleInk& squircle) {
    switch (style) {
    case CardStyle::classic:
    case CardStyle::hifi: return classic();
    case CardStyle::glass: return makeGlass(glass);
    case CardStyle::matrix: return makeSquircle(false, dark, squircle);
    case CardStyle::minimal: return makeSquircle(true, dark, squircle);
    }
    // Reached only by a value outside the enum. Leaving out a default case lets compilers warn
    // when a new style is not handled.
    return classic();
}

QColor blend(const QColor& colour, const QColor& toward, double amount) {
    // An invalid QColor still has channel values, so mixing it would produce a real colour out of
    // an unset one.
    if (!colour.isValid() || !toward.isValid()) return colour;
    // An amount of 0 keeps the first colour and 1 gives the second; a channel at 0.6 moved toward
    // white by 0.5 becomes 0.8. Alpha is mixed too.
    auto mix = [amount](float from, float to) { return static_cast<float>(from * (1 - amount) + to * amount); };
    return QColor::fromRgbF(mix(colour.redF(), toward.redF()), mix(colour.greenF(), toward.greenF()),
                            mix(colour.blueF(), toward.blueF()), mix(colour.alphaF(), toward.alphaF()));
}

QColor CardPalette::primaryFillFor(bool hovered, bool pressed) const {
    const QColor white = grey(1);
    // These looks lighten further on press, from 0.25 to 0.4. The others lighten on hover but
    // darken on press. In both cases press wins over hover.
    if (primaryLightens) return blend(primaryFill, white, pressed ? 0.4 : hovered ? 0.25 : 0.0);
    if (pressed) return blend(primaryFill, grey(0), 0.18);
    if (hovered) return blend(primaryFill, white, 0.5);
    return primaryFill;
}

}  // namespace quillbox
