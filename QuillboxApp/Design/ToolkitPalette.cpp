/*
 * Builds a QPalette for the current scheme and swaps the application's palette when the scheme
 * changes. The follower keeps the desktop's palette from construction, and toolkitPalette() picks
 * between that one, a dark one made from the design colours and the style's own. Apart from the
 * restore in the destructor, palettes are set through apply(), first by the constructor and then
 * by the observer, with dark_ and applied_ deciding whether a call has any effect.
 */
#include "QuillboxApp/Design/ToolkitPalette.hpp"

#include <QApplication>
#include <QStyle>

#include "QuillboxApp/Design/DesignPalette.hpp"

namespace quillbox {

namespace {

// fromRgb ignores the top byte, so 0x505054 comes out opaque although it carries no alpha.
QColor hex(std::uint32_t rgb) { return QColor::fromRgb(rgb); }

QPalette darkPalette(const AppearanceSettings& settings) {
    AppearanceSettings dark = settings;
    dark.dark = true;
    auto resolve = [&](const DynamicColor& entry) { return entry.resolve(dark); };
    const QColor window = resolve(DesignPalette::surface);
    const QColor base = resolve(DesignPalette::canvas);
    const QColor button = resolve(DesignPalette::surfaceRaised);
    const QColor text = resolve(DesignPalette::textPrimary);
    const QColor muted = resolve(DesignPalette::textTertiary);
    QPalette palette(button, window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::Light, hex(0x505054));
        palette.setColor(group, QPalette::Midlight, hex(0x444448));
        palette.setColor(group, QPalette::Mid, hex(0x2E2E31));
        palette.setColor(group, QPalette::Dark, hex(0x18181A));
        palette.setColor(group, QPalette::Shadow, hex(0x000000));
        // Disabled text is the muted colour darkened: the factor 130 divides its brightness by
        // 1.3, so a value of 130 becomes 100.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, disabled ? muted.darker(130) : text);
        palette.setColor(group, QPalette::BrightText, hex(0xFFFFFF));
        palette.setColor(group, QPalette::PlaceholderText, muted);
        palette.setColor(group, QPalette::Highlight, disabled ? button : resolve(DesignPalette::accentHighlight));
        palette.setColor(group, QPalette::HighlightedText, text);
        palette.setColor(group, QPalette::Link, resolve(DesignPalette::accent));
        palette.setColor(group, QPalette::LinkVisited, resolve(DesignPalette::accentStrong));
        palette.setColor(group, QPalette::ToolTipBase, button);
        palette.setColor(group, QPalette::ToolTipText, text);
    }
    return palette;
}

// Judges a palette by its window colour alone. Lightness runs from 0 to 255, so 127 counts as dark
// and 128 as light.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace

QPalette toolkitPalette(const AppearanceSettings& settings, const QPalette& desktop) {
    if (settings.dark) return darkPalette(settings);
    if (!isDark(desktop)) return desktop;
    // Reached when the scheme is light but the desktop's palette is dark. With no style to ask, Qt
    // derives a whole palette from light grey.
    return QApplication::style() ? QApplication::style()->standardPalette() : QPalette(Qt::lightGray);
}

ToolkitPaletteFollower::ToolkitPaletteFollower(Appearance& appearance, Executor& main)
    : desktop_(QApplication::palette()) {
    apply(appearance.current());
    changes_ = appearance.observe(main, [this](const AppearanceSettings& settings) { apply(settings); });
}

ToolkitPaletteFollower::~ToolkitPaletteFollower() {
    // The observation ends first, so that no later change replaces the restored palette.
    changes_.cancel();
    if (applied_) QApplication::setPalette(desktop_);
}

void ToolkitPaletteFollower::apply(const AppearanceSettings& settings) {
    // Only a change of scheme sets the palette again: setting it repaints
    // every window.
    if (applied_ && settings.dark == dark_) return;
    dark_ = settings.dark;
    // Where the desktop's own palette already suits the scheme, it stays.
    if (!applied_ && isDark(desktop_) == dark_) return;
    // From here on each change of scheme sets a palette, even one back to the desktop's own: on a
    // light desktop, going dark and then light sets the dark palette and then desktop_.
    applied_ = true;
    QApplication::setPalette(toolkitPalette(settings, desktop_));
}

}  // namespace quillbox
