#pragma once

// What the appearance page's live pill preview shows, kept by the settings
// model while the window lives (never stored).

#include <optional>

#include "QuillboxApp/Pill/GlassPillPolicy.hpp"

namespace quillbox {

// The swatch behind the preview.
enum class PreviewWallpaper { light, dark };

// What the preview last decided: the swatch it measured, the Glass skin's
// decision and the measured backdrop. Equal when all of them are.
struct PreviewStatus {
    PreviewWallpaper source = PreviewWallpaper::dark;
    std::optional<GlassPillPolicy::Decision> decision;
    std::optional<GlassPillPolicy::Backdrop> backdrop;

    bool operator==(const PreviewStatus&) const = default;
};

}  // namespace quillbox
