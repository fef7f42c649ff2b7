#pragma once

// Values a widget reads from the place where it is shown: each is set on a
// widget and inherited by everything below it in the parent chain, up to the
// nearest widget that sets it again. Read them at paint time, never cache.

#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"

namespace quillbox::DesignEnvironment {

// Sets the appearance for `root` and its descendants, and repaints them after
// each change for as long as `root` lives. The appearance must outlive it.
void setAppearance(QWidget& root, Appearance& appearance);
// The nearest appearance above or at `widget`; nullptr when none is set.
Appearance* appearance(const QWidget& widget);
// The nearest appearance's settings now, or the defaults (light, motion on).
AppearanceSettings settings(const QWidget& widget);
bool reduceMotion(const QWidget& widget);
// Whether the widget takes input: Qt already inherits this through the parents.
inline bool isEnabled(const QWidget& widget) { return widget.isEnabled(); }

// Whether a settings form scrolls on its own (true unless a page around it
// already scrolls).
void setSettingsFormScrolls(QWidget& widget, bool scrolls);
bool settingsFormScrolls(const QWidget& widget);

}  // namespace quillbox::DesignEnvironment
