#pragma once

// The colours and drawing switches of a delivery card, one set per look.
// A card takes the look of its pill: the classic and Hi-Fi pills get the
// dark classic set, the glass pill one of three glass sets, the Matrix and
// Minimal pills their own colours in light and dark.

#include <optional>

#include <QColor>

#include "QuillboxApp/Pill/CardMerging.hpp"

namespace quillbox {

// A translucent control colour and its alphas at rest, hovered and pressed.
struct CardTint {
    QColor color;
    double rest = 0;
    double hover = 0;
    double press = 0;

    bool operator==(const CardTint&) const = default;
};

// How the glass pill is drawn now: glass of one of two variants, or solid
// (the material is unavailable or transparency is reduced).
enum class CardGlass { clear, smoked, solid };

// The three colours a Matrix or Minimal card takes from its pill's set.
struct SquircleInk {
    QColor text;
    QColor error;
    QColor ink;

    bool operator==(const SquircleInk&) const = default;
};

struct CardPalette {
    QColor ink;       // the header, drawn at alpha 0.85
    QColor body;      // the transcript and the heard spelling
    QColor emphasis;  // the corrected spelling
    QColor warn;      // status of alert kinds
    QColor quiet;     // status of a recovered card
    QColor question;  // status of offers
    QColor primaryFill;
    QColor primaryText;
    CardTint secondary;
    QColor secondaryText;
    CardTint dismiss;
    QColor dismissGlyph;
    bool squircleControls = false;
    bool chips = false;  // a light strip along the top of secondary buttons
    bool showsDot = true;
    std::optional<QColor> bodyFill;
    std::optional<QColor> border;
    QColor shadowFill;
    QColor rowShade;
    QColor rowRule;
    bool primaryLightens = false;

    bool operator==(const CardPalette&) const = default;

    // The palette every view starts with.
    static const CardPalette& classic();
    // `squircle` gives the Matrix or Minimal colours for the appearance; the
    // other styles ignore it.
    static CardPalette make(CardStyle style, bool dark, CardGlass glass, const SquircleInk& squircle);

    // The primary button's fill in a state.
    QColor primaryFillFor(bool hovered, bool pressed) const;
};

// `amount` of `toward` mixed with the rest of `colour`, channel by channel.
QColor blend(const QColor& colour, const QColor& toward, double amount);

}  // namespace quillbox
