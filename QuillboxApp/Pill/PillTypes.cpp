/*
 * Turns stored names into the overlay's choices and back, and does its screen and hit-test
 * arithmetic. A stored name is looked up in a table, and an unknown one gives the default instead
 * of an error. The geometry functions are pure: they take points and rects and keep no state.
 */
#include "QuillboxApp/Pill/PillTypes.hpp"

#include <cmath>
#include <limits>

#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {
// The position in each table is the enumerator's value, since rawValue indexes by it and lookUp
// casts the index back. Reordering an enum or a table alone would change the meaning of stored
// choices.
constexpr std::string_view skinNames[] = {"classic", "glass", "matrix", "minimal", "hifi"};
constexpr std::string_view sizeNames[] = {"automatic", "standard", "large"};
constexpr std::string_view colourNames[] = {"amber", "coolWhite", "red"};

template <class E, std::size_t N>
std::optional<E> lookUp(const std::string_view (&names)[N], std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw) return static_cast<E>(i);
    }
    return std::nullopt;
}
}  // namespace

double baseBodyHeight(PillSkinKind kind) {
    switch (kind) {
        case PillSkinKind::classic:
        case PillSkinKind::glass: return 28;
        case PillSkinKind::matrix:
        case PillSkinKind::minimal: return 30;
        case PillSkinKind::hifi: return 32;
    }
    return 28;
}

std::string_view rawValue(PillSkinKind kind) { return skinNames[static_cast<int>(kind)]; }
template <>
std::optional<PillSkinKind> fromRawValue<PillSkinKind>(std::string_view raw) {
    return lookUp<PillSkinKind>(skinNames, raw);
}
PillSkinKind loadPillSkinKind(const Preferences& defaults) {
    return fromRawValue<PillSkinKind>(prefs::pillSkin(defaults)).value_or(PillSkinKind::classic);
}
void save(PillSkinKind kind, Preferences& defaults) { prefs::setPillSkin(defaults, rawValue(kind)); }

std::string_view rawValue(PillSize size) { return sizeNames[static_cast<int>(size)]; }
PillSize loadPillSize(Preferences& defaults) {
    return lookUp<PillSize>(sizeNames, prefs::pillSize(defaults)).value_or(PillSize::automatic);
}
void save(PillSize size, Preferences& defaults) { prefs::setPillSize(defaults, rawValue(size)); }

std::string_view rawValue(PillReadoutColour colour) { return colourNames[static_cast<int>(colour)]; }
PillReadoutColour loadPillReadoutColour(const Preferences& defaults) {
    return lookUp<PillReadoutColour>(colourNames, prefs::pillReadoutColour(defaults)).value_or(PillReadoutColour::amber);
}

std::optional<PillScreen> PillPlacement::screen(PillPoint containing, const std::vector<PillScreen>& in) {
    for (const PillScreen& screen : in) {
        if (screen.frame.contains(containing)) return screen;
    }
    if (in.empty()) return std::nullopt;
    return in.front();
}

PillRect PillPlacement::clearOfDocks(const PillRect& visibleFrame, const std::vector<PillRect>& docks) {
    const PillRect& v = visibleFrame;
    double left = v.minX(), bottom = v.minY(), right = v.maxX(), top = v.maxY();
    for (const PillRect& dock : docks) {
        const bool overlaps = !dock.isEmpty() && dock.maxX() > v.minX() && dock.minX() < v.maxX() &&
                              dock.maxY() > v.minY() && dock.minY() < v.maxY();
        if (!overlaps) continue;
        // With a frame of 1920 x 1080 at the origin, a 400 x 60 dock at the bottom has its middle
        // at 30, below 540, so the bottom edge rises to 60 and 1020 points of height remain. A
        // square dock counts as a wide one.
        if (dock.width >= dock.height) {
            if (dock.midY() < v.midY()) bottom = std::max(bottom, dock.maxY());
            else top = std::min(top, dock.minY());
        } else if (dock.midX() < v.midX()) {
            left = std::max(left, dock.maxX());
        } else {
            right = std::min(right, dock.minX());
        }
    }
    if (right <= left || top <= bottom) return v;
    return {left, bottom, right - left, top - bottom};
}

PillScale resolvePillScale(PillSize size, const std::optional<PillScreen>& screen) {
    switch (size) {
        case PillSize::large: return PillScale::large;
        case PillSize::standard: return PillScale::standard;
        case PillSize::automatic: break;
    }
    return screen && screen->visibleFrame.width >= 2000 ? PillScale::large : PillScale::standard;
}

std::optional<PillControl> nearestControl(const PillControlRects& rects, PillPoint at) {
    std::optional<PillControl> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [control, rect] : rects) {
        // The growth makes neighbours overlap: at factor 1 the 20-point discs have centres 23
        // apart, so their 24-point targets share a strip 1 point wide. The distance to the centre
        // decides there.
        const double w = std::max(rect.width, 24.0);
        const double h = std::max(rect.height, 24.0);
        const PillRect grown{rect.midX() - w / 2, rect.midY() - h / 2, w, h};
        if (!grown.contains(at)) continue;
        const double distance = std::hypot(at.x - rect.midX(), at.y - rect.midY());
        // A strict comparison, so the earlier control keeps a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = control;
        }
    }
    return best;
}

// The standard canvas is 368 x 200 points, the large one 688 x 360.
PillExtent pillCanvasSize(PillScale scale) {
    return {factor(scale) * 320.0 + 48, factor(scale) * 160.0 + 40};
}

}  // namespace quillbox
