#pragma once

// The tray glyph's side of the status item: the state it shows, the choice of
// the glyph (three recording frames picked by the input level) and the gate
// that swaps the image at most 15 times a second while recording.

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

enum class StatusIcon { idle, recording, processing, unavailable };

// The icon named after the first "--status-icon" of the arguments, or none.
std::optional<StatusIcon> pinnedStatusIcon(const std::vector<std::string>& arguments);

// "idle", "processing", "unavailable", then "recording0" to "recording2".
inline constexpr const char* statusGlyphNames[] = {"idle",       "processing", "unavailable",
                                                   "recording0", "recording1", "recording2"};

struct StatusGlyphGate {
    std::optional<std::string> file;
    double lastSwap = -std::numeric_limits<double>::infinity();
    std::optional<StatusIcon> icon;

    static std::string glyphName(bool still, StatusIcon icon, float level);

    // Whether the glyph `name` for `icon` goes up at `now` (seconds of the
    // steady clock), given whether the table has it; updates the gate when it
    // does. The same glyph keeps its image; a recording frame within 1/15 s
    // of the last swap is dropped.
    bool admit(const std::string& name, StatusIcon current, double now, bool available);
};

}  // namespace quillbox
