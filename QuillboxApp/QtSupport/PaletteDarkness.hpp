#pragma once

#include <QGuiApplication>
#include <QPalette>

namespace quillbox {

// Whether Qt's own palette is a dark one: the appearance's answer when the
// desktop has no dark-style setting. Call on the GUI thread.
inline bool qtPaletteIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

}  // namespace quillbox
