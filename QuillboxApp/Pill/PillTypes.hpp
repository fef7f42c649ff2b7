#pragma once

// The small value types of the overlay: controls, skin kinds, the size choice
// and the resolved scale, the Hi-Fi readout colour, the screen lookup and the
// shared hit test of the controls.

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "QuillboxApp/Pill/PillGeometry.hpp"
#include "Support/RawValue.hpp"

namespace quillbox {

class Preferences;

enum class PillControl { cancel, stop };

enum class PillSkinKind { classic, glass, matrix, minimal, hifi };
std::string_view rawValue(PillSkinKind kind);
template <>
std::optional<PillSkinKind> fromRawValue<PillSkinKind>(std::string_view raw);
// The stored choice; classic when missing or not one of the five raw values.
PillSkinKind loadPillSkinKind(const Preferences& defaults);
void save(PillSkinKind kind, Preferences& defaults);

// The skin's body height at scale factor 1: 28 classic and glass, 30 matrix
// and minimal, 32 hifi.
double baseBodyHeight(PillSkinKind kind);

enum class PillSize { automatic, standard, large };
std::string_view rawValue(PillSize size);
// Runs the legacy "hiFiPillSize" migration, then reads "pillSize".
PillSize loadPillSize(Preferences& defaults);
void save(PillSize size, Preferences& defaults);

// The resolved size; its value is the scale factor.
enum class PillScale { standard = 1, large = 2 };
inline int factor(PillScale scale) { return static_cast<int>(scale); }
// 0 for standard, 1 for large: the "s" of the size formulas.
inline int step(PillScale scale) { return factor(scale) - 1; }

enum class PillReadoutColour { amber, coolWhite, red };
std::string_view rawValue(PillReadoutColour colour);
PillReadoutColour loadPillReadoutColour(const Preferences& defaults);

struct PillScreen {
    PillRect frame;         // the whole display, global screen space (y up)
    PillRect visibleFrame;  // the part free of panels and docks
    bool operator==(const PillScreen&) const = default;
};

namespace PillPlacement {
// The first screen whose frame holds the point, else the first screen; none
// only for an empty list.
std::optional<PillScreen> screen(PillPoint containing, const std::vector<PillScreen>& in);
// The visible frame without the docks that lie on it, as if each reserved
// its room: a dock cuts off the edge it lies along, the bottom or the top
// for one wider than tall (the half its middle is in), the left or the right
// for one taller than wide. The frame as it is where the docks would leave
// nothing of it.
PillRect clearOfDocks(const PillRect& visibleFrame, const std::vector<PillRect>& docks);
}  // namespace PillPlacement

// automatic: large on a visible frame at least 2000 points wide; without a
// screen, standard.
PillScale resolvePillScale(PillSize size, const std::optional<PillScreen>& screen);

using PillControlRects = std::vector<std::pair<PillControl, PillRect>>;

// Each rect grown about its centre to at least 24 x 24 points; of those
// holding the point, the one whose centre is nearest (the first on a tie).
std::optional<PillControl> nearestControl(const PillControlRects& rects, PillPoint at);

// The pill canvas: (s + 1) x 320 + 48 by (s + 1) x 160 + 40 points.
PillExtent pillCanvasSize(PillScale scale);

}  // namespace quillbox
