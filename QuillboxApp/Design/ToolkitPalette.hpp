#pragma once

// The toolkit's own palette, in step with the appearance: Qt's stock
// widgets (message boxes, file dialogs, scroll bars, the status menu drawn
// by Qt) take their colours from it, where the design components resolve
// the design palette. A desktop's Qt theme gives no dark palette of its own
// when only its GSettings scheme is dark, so the application sets one.
// GUI thread only.

#include <QPalette>

#include "Platform/Appearance/Appearance.hpp"
#include "Support/Async/Observation.hpp"

namespace quillbox {

// The palette for the appearance: the design palette's dark colours when it
// is dark; otherwise `desktop` (the palette Qt started with) when that is a
// light one, else the style's own light palette.
QPalette toolkitPalette(const AppearanceSettings& settings, const QPalette& desktop);

// Sets the application's palette now and after every change of the
// appearance, for as long as it lives; the palette Qt started with is put
// back when it goes.
class ToolkitPaletteFollower {
public:
    ToolkitPaletteFollower(Appearance& appearance, Executor& main);
    ~ToolkitPaletteFollower();
    ToolkitPaletteFollower(const ToolkitPaletteFollower&) = delete;
    ToolkitPaletteFollower& operator=(const ToolkitPaletteFollower&) = delete;

private:
    void apply(const AppearanceSettings& settings);

    QPalette desktop_;
    bool dark_ = false;
    bool applied_ = false;
    Observation changes_;
};

}  // namespace quillbox
