#pragma once

#include <functional>
#include <memory>

#include "Platform/Appearance/Appearance.hpp"

namespace quillbox {

// Appearance from the desktop's GSettings: "color-scheme" and
// "enable-animations" of org.gnome.desktop.interface and "high-contrast" of
// org.gnome.desktop.a11y.interface, each schema looked up first so that a
// desktop without it falls back instead of aborting. Without the interface
// schema, `fallbackDark` decides dark (the application passes the toolkit
// palette's window lightness); without that schema or its
// "enable-animations", `fallbackReduceMotion` decides reduced motion (the
// application passes its own preference); a missing fallback gives false.
// Reduced transparency has no desktop setting (false); full keyboard access
// is the toolkit's Tab order (true). Changes of the desktop's settings arrive
// on a GLib main loop of its own thread; the fallbacks are asked on every
// current().
class GSettingsAppearance final : public Appearance {
public:
    explicit GSettingsAppearance(std::function<bool()> fallbackDark = {},
                                 std::function<bool()> fallbackReduceMotion = {});
    ~GSettingsAppearance() override;
    GSettingsAppearance(const GSettingsAppearance&) = delete;
    GSettingsAppearance& operator=(const GSettingsAppearance&) = delete;

    AppearanceSettings current() const override;
    Observation observe(Executor& executor, std::function<void(const AppearanceSettings&)> callback) override;

    // Whether the desktop's interface schema was found.
    bool hasDesktopSchema() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillbox
