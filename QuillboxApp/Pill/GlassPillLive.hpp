#pragma once

// The Glass skin on this desktop: the material is there exactly when a
// compositing manager runs, Reduce Transparency comes from the appearance
// settings, and the backdrop from the shared cache over GNOME's wallpaper
// setting (X11 has no Spaces). Main thread only.

#include "Platform/Appearance/Appearance.hpp"
#include "Platform/Screens/Screens.hpp"
#include "QuillboxApp/Pill/GlassBackdropCache.hpp"
#include "QuillboxApp/Pill/GlassPillView.hpp"

namespace quillbox {

// The screens as the cache numbers them (their place in the list).
std::vector<GlassScreen> glassScreens(const Screens& screens);

// Calls `changed` on the main thread when a screen is added or removed, or
// one is resized or moved (Qt's screen signals). Cancel it on the main thread.
Observation observeQtScreens(std::function<void()> changed);

// The environment of the controller's Glass views, over the shared cache.
GlassPillEnvironment liveGlassEnvironment(const Screens& screens, const OverlayWindowing* windowing,
                                          Appearance& appearance);

}  // namespace quillbox
