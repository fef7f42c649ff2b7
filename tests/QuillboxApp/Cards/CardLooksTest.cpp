/*
 * Table-driven checks of the plain functions that decide how a delivery card looks: its palette,
 * the frames inside its face, the position of its panel over the pill, and the clock readout shown
 * for it. Each test builds its input by hand, calls the function and compares the returned value,
 * so no window, screen or timer is needed. The tests share one set of squircle colours and one
 * worked layout; the layout cases start from a fresh copy of that layout and change the field
 * under test. Expected numbers are written out or derived beside the case, so a changed spacing or
 * blend factor has to be changed here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QuillboxApp/Cards/CardLayout.hpp"
#include "QuillboxApp/Cards/CardPalette.hpp"
#include "QuillboxApp/Cards/CardPlacement.hpp"
#include "QuillboxApp/Cards/CardReadouts.hpp"

namespace quillbox {
namespace {

// In order text, error and ink. The three differ so that a palette taking the wrong one fails the
// comparison.
const SquircleInk kInk{QColor(10, 20, 30), QColor(200, 0, 0), QColor(40, 50, 60)};

// Four decimals are coarse enough to hide the rounding of QColor's 16-bit channels, so a colour
// can be compared as text.
std::string rgb(const QColor& c) {
    char text[40];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f %.2f", c.redF(), c.greenF(), c.blueF(), c.alphaF());
    return text;
}

// The first loop pins which inputs are ignored: hifi and classic give the one classic palette
// whatever the mode or glass, and the glass style does not depend on light or dark. The table then
// pins the values of each look.
TEST(CardPalette, EachStyleGetsItsPalette) {
    const CardPalette& classic = CardPalette::classic();
    for (bool dark : {false, true})
        for (CardGlass glass : {CardGlass::clear, CardGlass::smoked, CardGlass::solid}) {
            EXPECT_EQ(CardPalette::make(CardStyle::hifi, dark, glass, kInk), classic);
            EXPECT_EQ(CardPalette::make(CardStyle::classic, dark, glass, kInk), classic);
            EXPECT_EQ(CardPalette::make(CardStyle::glass, dark, glass, kInk),
                      CardPalette::make(CardStyle::glass, !dark, glass, kInk));
        }

    struct Case {
        const char* name;
        CardPalette palette;
        const char* ink;
        const char* primary;
        const char* secondary;  // colour; rest / hover / press
        // Empty when the look paints no fill of its own; the border is expected in exactly the
        // same rows, so it has no column.
        std::optional<QColor> bodyFill;
        bool chips, showsDot, squircle, lightens;
    } cases[] = {
        {"classic", classic, "#f4f3e8", "#f4f3e8", "0.5;0.18/0.30/0.42", QColor(26, 26, 26, 245), false, true,
         false, false},
        {"glass clear", CardPalette::make(CardStyle::glass, false, CardGlass::clear, kInk), "#1d1d1f", "#1d1d1f",
         "0.0;0.07/0.12/0.18", std::nullopt, true, true, false, false},
        {"glass smoked", CardPalette::make(CardStyle::glass, false, CardGlass::smoked, kInk), "#f4f3e8", "#f4f3e8",
         "1.0;0.14/0.22/0.32", std::nullopt, true, true, false, false},
        {"glass solid", CardPalette::make(CardStyle::glass, true, CardGlass::solid, kInk), "#f4f3e8", "#f4f3e8",
         "1.0;0.14/0.22/0.32", QColor(26, 26, 26, 245), true, true, false, false},
        {"matrix light", CardPalette::make(CardStyle::matrix, false, CardGlass::solid, kInk), "#0a141e", "#ffb327",
         "0.0;0.07/0.12/0.18", std::nullopt, false, false, true, false},
        {"matrix dark", CardPalette::make(CardStyle::matrix, true, CardGlass::solid, kInk), "#0a141e", "#ffb327",
         "1.0;0.10/0.16/0.24", std::nullopt, false, false, true, false},
        {"minimal light", CardPalette::make(CardStyle::minimal, false, CardGlass::solid, kInk), "#0a141e",
         "#76a11a", "0.0;0.07/0.12/0.18", std::nullopt, false, false, true, true},
        {"minimal dark", CardPalette::make(CardStyle::minimal, true, CardGlass::clear, kInk), "#0a141e", "#a6cd52",
         "1.0;0.10/0.16/0.24", std::nullopt, false, false, true, true},
    };
    for (const auto& c : cases) {
        const CardPalette& p = c.palette;
        EXPECT_EQ(p.ink.name(), c.ink) << c.name;
        EXPECT_EQ(p.primaryFill.name(), c.primary) << c.name;
        char tint[40];
        // Only the red channel stands for the tint: 0.0, 0.5 or 1.0 tells the dark, grey and light
        // tints of this table apart.
        std::snprintf(tint, sizeof tint, "%.1f;%.2f/%.2f/%.2f", p.secondary.color.redF(), p.secondary.rest,
                      p.secondary.hover, p.secondary.press);
        // Made a std::string so that the characters are compared, not two pointers.
        EXPECT_EQ(std::string(tint), c.secondary) << c.name;
        EXPECT_EQ(p.bodyFill.has_value(), c.bodyFill.has_value()) << c.name;
        // A fill present on one side only has already failed the check above; this keeps the empty
        // one from being dereferenced.
        if (p.bodyFill && c.bodyFill) {
            EXPECT_EQ(p.bodyFill->rgba(), c.bodyFill->rgba()) << c.name;
        }
        EXPECT_EQ(p.border.has_value(), c.bodyFill.has_value()) << c.name;
        EXPECT_EQ(p.chips, c.chips) << c.name;
        EXPECT_EQ(p.showsDot, c.showsDot) << c.name;
        EXPECT_EQ(p.squircleControls, c.squircle) << c.name;
        EXPECT_EQ(p.primaryLightens, c.lightens) << c.name;
    }
    // The squircle looks take their status colours from the pill's set.
    const CardPalette& matrix = cases[4].palette;
    // The checks from here pick rows by index (1 glass clear, 4 matrix light, 5 matrix dark, 7
    // minimal dark), so a row added to the table belongs at its end, or these indices must move.
    EXPECT_EQ(matrix.warn, kInk.error);
    EXPECT_EQ(matrix.question, kInk.ink);
    EXPECT_EQ(matrix.quiet, kInk.ink);
    EXPECT_EQ(cases[1].palette.warn.name(), "#d70015");
    EXPECT_EQ(cases[1].palette.question.name(), "#ffb327");
    EXPECT_EQ(classic.question.name(), "#f4f3e8");
    EXPECT_EQ(classic.dismiss.rest, 0.16);
    EXPECT_EQ(rgb(classic.dismissGlyph), "1.0000 1.0000 1.0000 0.85");
    EXPECT_EQ(cases[7].palette.primaryText.name(), "#1f1f21");
    // 0.12 has no exact 16-bit channel value, hence the tolerance.
    EXPECT_NEAR(cases[5].palette.rowRule.alphaF(), 0.12, 1e-4);
}

// Pressed wins over hovered. Minimal goes 40% towards white when pressed and 25% when hovered;
// classic goes 18% towards black when pressed but 50% towards white when hovered.
TEST(CardPalette, PrimaryButtonStates) {
    // Takes an 8-bit channel and moves it by the fraction f towards 0 or 1: mixed(118, 1, 0.4) is
    // 0.4627 * 0.6 + 0.4 = 0.6776.
    auto mixed = [](double from, double to, double f) { return from / 255 * (1 - f) + to * f; };
    CardPalette minimal = CardPalette::make(CardStyle::minimal, false, CardGlass::solid, kInk);
    const CardPalette& classic = CardPalette::classic();
    struct Case {
        // Points at palettes that outlive the table: a local of this test and the shared classic
        // one.
        const CardPalette* palette;
        bool hovered, pressed;
        double red, green, blue;  // expected, 0 to 1
    } cases[] = {
        {&minimal, false, true, mixed(118, 1, 0.4), mixed(161, 1, 0.4), mixed(26, 1, 0.4)},
        {&minimal, true, true, mixed(118, 1, 0.4), mixed(161, 1, 0.4), mixed(26, 1, 0.4)},
        {&minimal, true, false, mixed(118, 1, 0.25), mixed(161, 1, 0.25), mixed(26, 1, 0.25)},
        {&minimal, false, false, mixed(118, 1, 0), mixed(161, 1, 0), mixed(26, 1, 0)},
        {&classic, false, true, mixed(244, 0, 0.18), mixed(243, 0, 0.18), mixed(232, 0, 0.18)},
        {&classic, true, false, mixed(244, 1, 0.5), mixed(243, 1, 0.5), mixed(232, 1, 0.5)},
        {&classic, false, false, mixed(244, 0, 0), mixed(243, 0, 0), mixed(232, 0, 0)},
    };
    for (const auto& c : cases) {
        QColor fill = c.palette->primaryFillFor(c.hovered, c.pressed);
        EXPECT_NEAR(fill.redF(), c.red, 1e-4) << c.hovered << c.pressed;
        EXPECT_NEAR(fill.greenF(), c.green, 1e-4);
        EXPECT_NEAR(fill.blueF(), c.blue, 1e-4);
    }
}

// A one-line header (line and header both 16 high), a body of 40 in lines of 18, labels 30 and 45
// wide, a bar and no height cap, all multiplied by k.
CardLayout::Measure workedExample(double k) {
    return {16 * k, 16 * k, 40 * k, 18 * k, {30 * k, 45 * k}, true, std::nullopt};
}

// Works on its own copy, so the caller's frames stay at the single size. Whether the body scrolls
// does not depend on scale and is left alone.
CardLayout::Frames scaled(CardLayout::Frames f, double k) {
    auto grow = [k](CardLayout::Rect& r) { r = {r.x * k, r.y * k, r.width * k, r.height * k}; };
    f.width *= k;
    f.height *= k;
    grow(f.dot);
    grow(f.header);
    grow(f.dismiss);
    if (f.transcript) grow(*f.transcript);
    for (auto& b : f.buttons) grow(b);
    if (f.bar) grow(*f.bar);
    return f;
}

// Down the card: the header row runs from 11 to 31, the body starts 8 below at 39, the buttons 11
// below its end at 90, and 26 + 12 more give 128. Buttons run from the right edge 212 leftwards:
// 30 + 28 is under the minimum, so 64 at x 148; 45 + 28 = 73 at 148 - 6 - 73 = 69. Doubled
// measures with k = 2 must double every frame.
TEST(CardLayout, WorkedExampleAndItsDouble) {
    CardLayout::Frames expected{224,
                                128,
                                {12, 18, 6, 6},
                                {25, 13, 156, 16},
                                {188, 9, 24, 24},
                                CardLayout::Rect{12, 39, 200, 40},
                                false,
                                {{148, 90, 64, 26}, {69, 90, 73, 26}},
                                CardLayout::Rect{0, 125, 224, 3}};
    EXPECT_EQ(CardLayout::frames(workedExample(1), true, 1), expected);
    EXPECT_EQ(CardLayout::frames(workedExample(2), true, 2), scaled(expected, 2));
}

// The measure is rebuilt before the second and third parts, since each one alters it.
TEST(CardLayout, RowsThatAreMissingOrGrow) {
    CardLayout::Measure m = workedExample(1);
    m.buttonWidths.clear();
    m.hasBar = false;
    auto f = CardLayout::frames(m, true, 1);
    EXPECT_TRUE(f.buttons.empty());
    EXPECT_EQ(f.height, 39 + 40 + 12);
    EXPECT_FALSE(f.bar);

    m = workedExample(1);
    m.transcriptHeight.reset();
    f = CardLayout::frames(m, false, 1);
    EXPECT_FALSE(f.transcript);
    // With no body the buttons follow the header row directly, 11 below its end at 31.
    EXPECT_EQ(f.buttons[0].y, 31 + 11);
    // A hidden dot keeps its place on the line's centre but has no size; the header takes over its
    // 6 and the gap of 7, so it starts at 12 and widens from 156 to 169.
    EXPECT_EQ(f.dot, (CardLayout::Rect{12, 21, 0, 0}));
    EXPECT_EQ(f.header.x, 12);
    EXPECT_EQ(f.header.width, 169);

    // A tall header: the row grows, the dot and close control stay on line one.
    m = workedExample(1);
    m.headerHeight = 47.2;
    f = CardLayout::frames(m, true, 1);
    // 47.2 is rounded up to 48, more than the row's usual 20, so the header starts at the row's
    // top instead of being centred at 13.
    EXPECT_EQ(f.header, (CardLayout::Rect{25, 11, 156, 48}));
    EXPECT_EQ(f.dot.y, 18);
    EXPECT_EQ(f.dismiss.y, 9);
    EXPECT_EQ(f.transcript->y, 11 + 48 + 8);

    // Labels: a narrow one still gets 64, 45.2 rounds up to 46 and gives 74.
    m.buttonWidths = {20, 45.2};
    f = CardLayout::frames(m, true, 1);
    EXPECT_EQ(f.buttons[0].width, 64);
    EXPECT_EQ(f.buttons[1].width, 74);
    EXPECT_EQ(f.buttons[1].x, 148 - 6 - 74);
}

// The body may take the smaller of five lines and the room left under the cap, but never less than
// one line. The 39 is what lies above the body, the 49 is the gap, buttons and margin below it (11
// + 26 + 12). A cap of 60 leaves -28, so one line of 18 is shown, and even a body of 40 has to
// scroll.
TEST(CardLayout, BodyScrollsBeyondFiveLinesOrTheMergedCap) {
    struct Case {
        double height;
        std::optional<double> maxFace;
        bool scrolls;
        double area;
    } cases[] = {
        {90, std::nullopt, false, 90},     // exactly five lines of 18
        {90.5, std::nullopt, false, 91},   // within half a point
        {90.6, std::nullopt, true, 90},
        {300, 200, true, 90},              // room 200-39-49 = 112: the five-line cap holds
        {300, 150, true, 62},              // room 150-39-49 = 62
        {300, 60, true, 18},               // no room: still one line
        {40, 60, true, 18},
    };
    for (const auto& c : cases) {
        CardLayout::Measure m = workedExample(1);
        m.transcriptHeight = c.height;
        m.maxFaceHeight = c.maxFace;
        auto f = CardLayout::frames(m, true, 1);
        EXPECT_EQ(f.transcriptScrolls, c.scrolls) << c.height << " " << c.maxFace.value_or(-1);
        EXPECT_EQ(f.transcript->height, c.area) << c.height << " " << c.maxFace.value_or(-1);
    }
}

// Seconds are rounded up, so 0s appears only once nothing is left; negative and NaN input also
// read 0s.
TEST(CardLayout, UndoSeconds) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{5, "5s"}, {4.2, "5s"}, {0.01, "1s"}, {0, "0s"}, {-3, "0s"}, {std::nan(""), "0s"}};
    for (const auto& c : cases) EXPECT_EQ(CardLayout::secondsText(c.seconds), c.text) << c.seconds;
}

// Here y grows upwards. The panel is the face plus a margin of 16 on each side, doubled at the
// large size, and the face floats 8 (or 16) above the pill's top: x = 720 - 116 = 604, y = 100 + 8
// - 16 = 92. The whole panel, margin included, is then pushed inside the visible frame, for
// instance from 1284 back to 1440 - 232 = 1208. One too wide to fit keeps its left edge at 0.
TEST(CardPlacement, AbovePillInsideTheVisibleFrame) {
    const PillRect visible{0, 40, 1440, 860};  // top at 900
    struct Case {
        PillExtent face;
        double midX, top;
        PillScale scale;
        PillRect expected;
    } cases[] = {
        {{200, 96}, 720, 100, PillScale::standard, {604, 92, 232, 128}},
        {{200.5, 96}, 720.3, 100, PillScale::standard, {604, 92, 232.5, 128}},
        {{400, 192}, 720, 100, PillScale::large, {488, 84, 464, 256}},
        {{200, 96}, 1400, 100, PillScale::standard, {1208, 92, 232, 128}},  // right edge
        {{200, 96}, 10, 100, PillScale::standard, {0, 92, 232, 128}},       // left edge
        {{200, 96}, 720, 850, PillScale::standard, {604, 772, 232, 128}},   // top edge, over the pill
        {{1500, 96}, 720, 100, PillScale::standard, {0, 92, 1532, 128}},    // wider than the screen
    };
    for (const auto& c : cases) {
        DeliveryCardAnchor anchor;
        anchor.midX = c.midX;
        anchor.top = c.top;
        anchor.visible = visible;
        anchor.scale = c.scale;
        EXPECT_EQ(cardPanelFrame(c.face, anchor), c.expected) << c.midX << " " << c.top;
    }
}

// The label rounds the remaining time up and stops at 9:59, while progress uses the true
// remainder: 61.5 s into 660 leaves 598.5, shown as 9:59. With reduced motion progress moves in
// whole seconds: 1.2 s into 5 leaves 3.8, counted as 4, so 0.8. Without an elapsed time there is
// no label and no progress.
TEST(CardReadout, ClockLabelsProgressAndTones) {
    DeliveryCard cancel{DeliveryCard::Kind::cancelled, "Cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0};
    DeliveryCard longOne = cancel;
    longOne.countdown = 660;
    DeliveryCard offer{DeliveryCard::Kind::rememberSpelling, "Remember?", std::nullopt, SpellingPair{"a", "b"},
                       {CardAction::save, CardAction::notNow}, 8.0};
    DeliveryCard recovered{DeliveryCard::Kind::recovered, "Recovered", "text", std::nullopt, {CardAction::copy},
                           std::nullopt};
    DeliveryCard failed{DeliveryCard::Kind::pasteFailed, "Paste failed", std::nullopt, std::nullopt,
                        {CardAction::copy}, std::nullopt};
    // A countdown of zero must give progress 0, not the result of 0 / 0.
    DeliveryCard zero = cancel;
    zero.countdown = 0;
    using Tone = CardReadout::Tone;
    struct Case {
        DeliveryCard card;
        std::optional<double> elapsed;
        bool reduceMotion;
        CardReadout expected;
    } cases[] = {
        {cancel, 0, false, {"0:05", true, Tone::alert, 1.0}},
        {cancel, 0.3, false, {"0:05", true, Tone::alert, 4.7 / 5}},
        {cancel, 0.3, true, {"0:05", true, Tone::alert, 1.0}},
        {cancel, 1.2, true, {"0:04", true, Tone::alert, 0.8}},
        {cancel, 5, false, {"0:00", true, Tone::alert, 0.0}},
        {cancel, 9, false, {"0:00", true, Tone::alert, 0.0}},
        {cancel, std::nullopt, false, {"", false, Tone::alert, std::nullopt}},
        {longOne, 0, false, {"9:59", true, Tone::alert, 1.0}},
        {longOne, 61, false, {"9:59", true, Tone::alert, 599.0 / 660}},
        {longOne, 61.5, false, {"9:59", true, Tone::alert, 598.5 / 660}},
        {longOne, 62, false, {"9:58", true, Tone::alert, 598.0 / 660}},
        {offer, 0, false, {"0:08", true, Tone::question, 1.0}},
        {recovered, 3, false, {"SAFE", false, Tone::quiet, std::nullopt}},
        {failed, std::nullopt, false, {"", false, Tone::alert, std::nullopt}},
        {zero, 0, false, {"0:00", true, Tone::alert, 0.0}},
    };
    for (const auto& c : cases) {
        auto readout = cardReadout(CardViewState{c.card, false}, c.elapsed, c.reduceMotion);
        // Fatal, because the lines below dereference the readout; the progress check is fatal for
        // the same reason.
        ASSERT_TRUE(readout);
        EXPECT_EQ(readout->label, c.expected.label) << c.card.header << " " << c.elapsed.value_or(-1);
        EXPECT_EQ(readout->isClock, c.expected.isClock);
        EXPECT_EQ(readout->tone, c.expected.tone);
        ASSERT_EQ(readout->progress.has_value(), c.expected.progress.has_value());
        if (readout->progress) {
            EXPECT_NEAR(*readout->progress, *c.expected.progress, 1e-9);
        }
    }
    // No card on show means no readout at all, rather than an empty one.
    EXPECT_FALSE(cardReadout(std::nullopt, 0, false));
}

}  // namespace
}  // namespace quillbox
