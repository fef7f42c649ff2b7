#pragma once

#include <cstdint>
#include <optional>

#include <QColor>

#include "Platform/Appearance/Appearance.hpp"

namespace quillbox {

// One sRGB colour: 8-bit components and an opacity.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    float alpha = 1.0f;

    // From a 24-bit value of the form 0xRRGGBB.
    static constexpr Rgba hex(std::uint32_t rgb, float alpha = 1.0f) {
        return {static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                static_cast<std::uint8_t>(rgb & 0xFF), alpha};
    }
    QColor toQColor() const { return QColor::fromRgbF(red / 255.0f, green / 255.0f, blue / 255.0f, alpha); }
    constexpr bool operator==(const Rgba&) const = default;
};

// A colour with a value for each appearance: light, dark, and each of them
// with increased contrast. Built once; resolved at paint time from the
// appearance as it is then, so a view follows a change without being rebuilt.
class DynamicColor {
public:
    // Without contrast values the contrast slots repeat the plain ones, so the
    // contrast setting has no effect.
    constexpr DynamicColor(Rgba light, Rgba dark, std::optional<Rgba> lightContrast = std::nullopt,
                           std::optional<Rgba> darkContrast = std::nullopt)
        : light_(light),
          dark_(dark),
          lightContrast_(lightContrast.value_or(light)),
          darkContrast_(darkContrast.value_or(dark)) {}

    // The slot for the appearance.
    constexpr Rgba slot(const AppearanceSettings& appearance) const {
        if (appearance.dark) return appearance.increaseContrast ? darkContrast_ : dark_;
        return appearance.increaseContrast ? lightContrast_ : light_;
    }
    QColor resolve(const AppearanceSettings& appearance) const { return slot(appearance).toQColor(); }

    // The same colour with every slot's opacity multiplied by `opacity`.
    constexpr DynamicColor withOpacity(float opacity) const {
        return DynamicColor(scaled(light_, opacity), scaled(dark_, opacity), scaled(lightContrast_, opacity),
                            scaled(darkContrast_, opacity));
    }

    constexpr bool operator==(const DynamicColor&) const = default;

private:
    static constexpr Rgba scaled(Rgba colour, float opacity) {
        colour.alpha *= opacity;
        return colour;
    }

    Rgba light_;
    Rgba dark_;
    Rgba lightContrast_;
    Rgba darkContrast_;
};

}  // namespace quillbox
