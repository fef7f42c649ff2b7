/*
 * Names the tray glyph for a state and an input level, then decides whether that name may replace
 * the image now shown. The gate's fields remember the last admitted glyph, its time and its state.
 */
#include "QuillboxApp/MenuBar/StatusGlyphs.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox {

std::optional<StatusIcon> pinnedStatusIcon(const std::vector<std::string>& arguments) {
    const auto found = std::find(arguments.begin(), arguments.end(), "--status-icon");
    if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
    const std::string& value = *(found + 1);
    if (value == "idle") return StatusIcon::idle;
    if (value == "recording") return StatusIcon::recording;
    if (value == "processing") return StatusIcon::processing;
    if (value == "unavailable") return StatusIcon::unavailable;
    return std::nullopt;
}

std::string StatusGlyphGate::glyphName(bool still, StatusIcon icon, float level) {
    switch (icon) {
        case StatusIcon::idle: return "idle";
        case StatusIcon::processing: return "processing";
        case StatusIcon::unavailable: return "unavailable";
        case StatusIcon::recording: break;
    }
    int frame = 0;
    if (still) {
        frame = 1;
    } else if (std::isfinite(level)) {
        // A level of 0.3 gives "recording1" and 0.6 gives "recording2"; NaN or infinity stays at
        // frame 0.
        frame = level >= 0.6f ? 2 : level >= 0.25f ? 1 : 0;
    }
    return "recording" + std::to_string(frame);
}

bool StatusGlyphGate::admit(const std::string& name, StatusIcon current, double now, bool available) {
    if (file == name) {
        icon = current;
        return false;
    }
    // Only a swap from recording to recording is throttled, so a change of state shows at once.
    // This refusal and the next leave the gate untouched, so the same glyph can be offered again.
    if (current == StatusIcon::recording && icon == StatusIcon::recording && now - lastSwap < 1.0 / 15.0) return false;
    if (!available) return false;
    file = name;
    lastSwap = now;
    icon = current;
    return true;
}

}  // namespace quillbox
