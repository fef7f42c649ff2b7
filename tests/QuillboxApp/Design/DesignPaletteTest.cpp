/*
 * Compares the palette with a table of expected colours, written out here a second time so that an
 * accidental change to a value shows up. A table row names an entry and its four slots, and the
 * first test resolves it under the four combinations of dark and contrast. The other tests cover
 * the conversion to QColor, entries built from two values, and the second set of names for the
 * same entries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"

namespace quillbox {
namespace {

// The order matters, because the table fills these by position: the light and dark values first,
// then the same pair for increased contrast.
struct Slots {
    Rgba light, dark, lightContrast, darkContrast;
};

Rgba hex(std::uint32_t value, float alpha = 1.0f) { return Rgba::hex(value, alpha); }

// Holds a reference, so a row tests the palette's own object and not a copy of it.
struct EntryCase {
    std::string name;
    const DynamicColor& entry;
    Slots expected;
};

std::vector<EntryCase> allEntries() {
    using P = DesignPalette;
    // For entries that contrast leaves alone: the light and dark values are repeated in the
    // contrast slots, so canvas expects F3F3F5 in light with or without contrast.
    auto same = [](Rgba light, Rgba dark) { return Slots{light, dark, light, dark}; };
    return {
        {"canvas", P::canvas, same(hex(0xF3F3F5), hex(0x1F1F21))},
        {"surface", P::surface, same(hex(0xFFFFFF), hex(0x2A2A2C))},
        {"surfaceRaised", P::surfaceRaised, same(hex(0xFFFFFF), hex(0x38383B))},
        {"textPrimary", P::textPrimary, same(hex(0x1D1D1F), hex(0xF2F2F2))},
        {"textSecondary", P::textSecondary, {hex(0x5C5C61), hex(0xB0B0B5), hex(0x3A3A3E), hex(0xD8D8DC)}},
        {"textBody", P::textBody, {hex(0x58585C), hex(0xB0B0B5), hex(0x3A3A3E), hex(0xD8D8DC)}},
        {"textTertiary", P::textTertiary, {hex(0x6B6B70), hex(0x9A9A9F), hex(0x45454A), hex(0xC8C8CC)}},
        {"textFaint", P::textFaint,
         {hex(0x6B6B70, 0.55f), hex(0x9A9A9F, 0.55f), hex(0x45454A, 0.55f), hex(0xC8C8CC, 0.55f)}},
        {"border", P::border, {hex(0, 0.12f), hex(0xFFFFFF, 0.14f), hex(0, 0.45f), hex(0xFFFFFF, 0.5f)}},
        {"hairline", P::hairline, {hex(0, 0.07f), hex(0xFFFFFF, 0.08f), hex(0, 0.3f), hex(0xFFFFFF, 0.34f)}},
        {"controlFill", P::controlFill, same(hex(0, 0.08f), hex(0xFFFFFF, 0.1f))},
        {"controlTrack", P::controlTrack, same(hex(0xD9D9DE), hex(0x3C3C40))},
        {"accent", P::accent, same(hex(0x76A11A), hex(0xA6CD52))},
        {"accentStrong", P::accentStrong, same(hex(0x5C7E14), hex(0xA6CD52))},
        {"accentInk", P::accentInk, same(hex(0x4A6A12), hex(0xA6CD52))},
        {"focusRing", P::focusRing, same(hex(0x4A6A12), hex(0xA6CD52))},
        {"accentWash", P::accentWash, same(hex(0x76A11A, 0.14f), hex(0xA6CD52, 0.16f))},
        {"accentTint", P::accentTint, same(hex(0xEFF4E4), hex(0x373E2A))},
        {"accentHighlight", P::accentHighlight, same(hex(0xCBDBA8), hex(0x556535))},
        {"onAccent", P::onAccent, same(hex(0x1D1D1F), hex(0x1F1F21))},
        {"sage", P::sage, same(hex(0x537F5D), hex(0x6FA57C))},
        {"warning", P::warning, same(hex(0xE37512), hex(0xF19A4B))},
        {"danger", P::danger, same(hex(0xD70015), hex(0xFF564C))},
        {"sidebarFill", P::Sidebar::fill, same(hex(0xE8E8EC), hex(0x19191B))},
        {"sidebarTop", P::Sidebar::top, same(hex(0xA8BACC, 0.42f), hex(0x465C70, 0.38f))},
        {"sidebarBottom", P::Sidebar::bottom, same(hex(0xD6CEC6, 0.42f), hex(0x5C5046, 0.38f))},
    };
}

// Red, green and blue must match exactly, while alpha is a float fraction such as 0.55 and gets a
// small tolerance. The label tells which entry and appearance failed.
void expectSameColour(Rgba actual, Rgba expected, const std::string& where) {
    EXPECT_EQ(actual.red, expected.red) << where;
    EXPECT_EQ(actual.green, expected.green) << where;
    EXPECT_EQ(actual.blue, expected.blue) << where;
    EXPECT_NEAR(actual.alpha, expected.alpha, 1e-6) << where;
}

TEST(DesignPalette, EveryEntryResolvesEachAppearanceToItsSlot) {
    const auto entries = allEntries();
    // Guards against a row being dropped from the table; adding a row means raising this number as
    // well.
    ASSERT_EQ(entries.size(), 26u);
    for (const auto& [name, entry, expected] : entries) {
        // Leaving increaseContrast out must give the plain slot, so this also checks that the
        // setting is off by default.
        expectSameColour(entry.slot({.dark = false}), expected.light, name + " light");
        expectSameColour(entry.slot({.dark = true}), expected.dark, name + " dark");
        expectSameColour(entry.slot({.dark = false, .increaseContrast = true}), expected.lightContrast,
                         name + " light, contrast");
        expectSameColour(entry.slot({.dark = true, .increaseContrast = true}), expected.darkContrast,
                         name + " dark, contrast");
    }
}

TEST(DesignPalette, ResolvesToTheQtColourOfTheSlot) {
    const AppearanceSettings lightContrast{.dark = false, .increaseContrast = true};
    EXPECT_EQ(DesignPalette::resolve(DesignPalette::canvas, lightContrast).name(), "#f3f3f5");
    EXPECT_EQ(DesignPalette::resolve(DesignPalette::textSecondary, lightContrast).name(), "#3a3a3e");
    const QColor faint =
        DesignPalette::resolve(DesignPalette::textFaint, {.dark = true, .increaseContrast = true});
    // QColor::name() leaves the alpha out, which is why alpha has its own check on the next line.
    EXPECT_EQ(faint.name(), "#c8c8cc");
    // QColor stores alpha in integer steps, so 0.55 need not come back exactly. Even in 8 bits,
    // 140/255 is about 0.5490, which is still within 0.001.
    EXPECT_NEAR(faint.alphaF(), 0.55, 1e-3);
    EXPECT_TRUE(DesignPalette::isDark({.dark = true}));
    EXPECT_FALSE(DesignPalette::isDark({}));
}

TEST(DesignPalette, AnEntryWithoutContrastValuesIgnoresTheContrastSetting) {
    // These are the plain values of textSecondary, whose contrast slots differ from them. Given
    // two values alone, dynamic() has to reuse them for contrast. The constexpr also requires it
    // to work at compile time.
    constexpr DynamicColor entry = DesignPalette::dynamic(0x5C5C61, 0xB0B0B5);
    EXPECT_EQ(entry.slot({.dark = false, .increaseContrast = true}), entry.slot({.dark = false}));
    EXPECT_EQ(entry.slot({.dark = true, .increaseContrast = true}), entry.slot({.dark = true}));
}

TEST(DesignPalette, OtherNamesAreTheCanonicalEntries) {
    // Addresses are compared, so a name bound to an equal copy would fail. The names do not match
    // one to one: faint is the hairline entry, while textFaint goes by bar.
    EXPECT_EQ(&DesignPaletteNames::faint, &DesignPalette::hairline);
    EXPECT_EQ(&DesignPaletteNames::bar, &DesignPalette::textFaint);
    EXPECT_EQ(&DesignPaletteNames::paletteFaint, &DesignPalette::controlFill);
    EXPECT_EQ(&DesignPaletteNames::readyDot, &DesignPalette::sage);
    EXPECT_EQ(&DesignPaletteNames::fieldStroke, &DesignPalette::border);
}

}  // namespace
}  // namespace quillbox
