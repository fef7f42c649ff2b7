/*
 * Defines the colours as pairs for light and dark appearance, some with a further pair for
 * increased contrast. Each entry is built at compile time and becomes a QColor only when resolve
 * is given the appearance settings, so one constant serves every appearance. Opaque entries come
 * from plain hex values, translucent ones from hex values with an opacity.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "QuillboxApp/Design/DynamicColor.hpp"

namespace quillbox {

namespace detail {
// Stands outside DesignPalette because the entries there are initialised while the class is still
// incomplete, when its own constexpr member functions cannot yet be used in constant expressions.
constexpr DynamicColor paletteEntry(std::uint32_t light, std::uint32_t dark,
                                    std::optional<std::uint32_t> lightContrast = std::nullopt,
                                    std::optional<std::uint32_t> darkContrast = std::nullopt) {
    return DynamicColor(Rgba::hex(light), Rgba::hex(dark),
                        lightContrast ? std::optional<Rgba>(Rgba::hex(*lightContrast)) : std::nullopt,
                        darkContrast ? std::optional<Rgba>(Rgba::hex(*darkContrast)) : std::nullopt);
}
}  // namespace detail

// The named colours of the application's own windows. Every entry is a
// compile-time constant; views resolve it when they paint.
struct DesignPalette {
    // One entry from four 24-bit values (0xRRGGBB); absent contrast values
    // repeat the plain ones.
    static constexpr DynamicColor dynamic(std::uint32_t light, std::uint32_t dark,
                                          std::optional<std::uint32_t> lightContrast = std::nullopt,
                                          std::optional<std::uint32_t> darkContrast = std::nullopt) {
        return detail::paletteEntry(light, dark, lightContrast, darkContrast);
    }

    // Looks at the dark flag alone; contrast plays no part.
    static constexpr bool isDark(const AppearanceSettings& appearance) { return appearance.dark; }

    // The colour of `entry` for the appearance being drawn.
    static QColor resolve(const DynamicColor& entry, const AppearanceSettings& appearance) {
        return entry.resolve(appearance);
    }

    static constexpr DynamicColor canvas = detail::paletteEntry(0xF3F3F5, 0x1F1F21);
    static constexpr DynamicColor surface = detail::paletteEntry(0xFFFFFF, 0x2A2A2C);
    static constexpr DynamicColor surfaceRaised = detail::paletteEntry(0xFFFFFF, 0x38383B);
    static constexpr DynamicColor textPrimary = detail::paletteEntry(0x1D1D1F, 0xF2F2F2);
    // The contrast pair moves away from the background in both directions: darker in light
    // appearance (5C5C61 to 3A3A3E), lighter in dark (B0B0B5 to D8D8DC).
    static constexpr DynamicColor textSecondary = detail::paletteEntry(0x5C5C61, 0xB0B0B5, 0x3A3A3E, 0xD8D8DC);
    static constexpr DynamicColor textBody = detail::paletteEntry(0x58585C, 0xB0B0B5, 0x3A3A3E, 0xD8D8DC);
    static constexpr DynamicColor textTertiary = detail::paletteEntry(0x6B6B70, 0x9A9A9F, 0x45454A, 0xC8C8CC);
    // Derived from textTertiary, so it must be declared after it and follows any change to it.
    static constexpr DynamicColor textFaint = textTertiary.withOpacity(0.55f);
    // Translucent black or white, so the line tints whatever lies beneath it. Increased contrast
    // raises the opacity, in light appearance from 0.12 to 0.45.
    static constexpr DynamicColor border{Rgba::hex(0x000000, 0.12f), Rgba::hex(0xFFFFFF, 0.14f),
                                         Rgba::hex(0x000000, 0.45f), Rgba::hex(0xFFFFFF, 0.5f)};
    // Fainter than border in all four variants, for instance 0.07 against 0.12 in plain light
    // appearance.
    static constexpr DynamicColor hairline{Rgba::hex(0x000000, 0.07f), Rgba::hex(0xFFFFFF, 0.08f),
                                           Rgba::hex(0x000000, 0.3f), Rgba::hex(0xFFFFFF, 0.34f)};
    static constexpr DynamicColor controlFill{Rgba::hex(0x000000, 0.08f), Rgba::hex(0xFFFFFF, 0.1f)};
    static constexpr DynamicColor controlTrack = detail::paletteEntry(0xD9D9DE, 0x3C3C40);
    static constexpr DynamicColor accent = detail::paletteEntry(0x76A11A, 0xA6CD52);
    // Differs from accent in light appearance only. In dark appearance accent, accentStrong,
    // accentInk and focusRing are all A6CD52, so they cannot be told apart there.
    static constexpr DynamicColor accentStrong = detail::paletteEntry(0x5C7E14, 0xA6CD52);
    static constexpr DynamicColor accentInk = detail::paletteEntry(0x4A6A12, 0xA6CD52);
    static constexpr DynamicColor focusRing = detail::paletteEntry(0x4A6A12, 0xA6CD52);
    // Repeats the values of accent with an opacity instead of deriving from it, so a change to
    // accent has to be made here too.
    static constexpr DynamicColor accentWash{Rgba::hex(0x76A11A, 0.14f), Rgba::hex(0xA6CD52, 0.16f)};
    // Opaque, unlike accentWash, so it looks the same on any background.
    static constexpr DynamicColor accentTint = detail::paletteEntry(0xEFF4E4, 0x373E2A);
    static constexpr DynamicColor accentHighlight = detail::paletteEntry(0xCBDBA8, 0x556535);
    // Near black in both appearances, whereas textPrimary turns light in the dark one.
    static constexpr DynamicColor onAccent = detail::paletteEntry(0x1D1D1F, 0x1F1F21);
    static constexpr DynamicColor sage = detail::paletteEntry(0x537F5D, 0x6FA57C);
    static constexpr DynamicColor warning = detail::paletteEntry(0xE37512, 0xF19A4B);
    static constexpr DynamicColor danger = detail::paletteEntry(0xD70015, 0xFF564C);

    // Drawn only by DesignSidebarBackground.
    struct Sidebar {
        static constexpr DynamicColor fill = detail::paletteEntry(0xE8E8EC, 0x19191B);
        // This colour and the next are translucent, so a fill painted beneath them shows through.
        static constexpr DynamicColor top{Rgba::hex(0xA8BACC, 0.42f), Rgba::hex(0x465C70, 0.38f)};
        static constexpr DynamicColor bottom{Rgba::hex(0xD6CEC6, 0.42f), Rgba::hex(0x5C5046, 0.38f)};
    };
};

}  // namespace quillbox
