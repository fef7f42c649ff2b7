#pragma once

// The displays and the pointer as the overlay needs them, in one global
// screen space of points (device-independent pixels) with y pointing up from
// the bottom edge of the first display, and the window operations of a
// floating overlay: its input region and shape, whether a compositor draws
// translucent windows, and the desktop's docks it keeps clear of.

#include <cstdint>
#include <vector>

namespace quillbox {

struct ScreenArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenArea&) const = default;
};

struct DisplayInfo {
    ScreenArea frame;
    ScreenArea visibleFrame;  // without panels and docks
    double devicePixelRatio = 1;
    bool operator==(const DisplayInfo&) const = default;
};

struct ScreenLocation {
    double x = 0;
    double y = 0;
    bool operator==(const ScreenLocation&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // Every display in the system's order; the first is the primary one.
    virtual std::vector<DisplayInfo> displays() const = 0;
    virtual ScreenLocation pointer() const = 0;
    virtual bool primaryButtonDown() const = 0;
    // The y of the space's origin in the desktop's own y-down coordinates:
    // a y-up rect's top edge is at flipOrigin() - (y + height) there.
    virtual double flipOrigin() const = 0;
};

// Window operations on a top-level window by its native id (the X11 window).
class OverlayWindowing {
public:
    struct PixelRect {
        int x = 0, y = 0, width = 0, height = 0;  // window pixels, y down
        bool operator==(const PixelRect&) const = default;
    };

    virtual ~OverlayWindowing() = default;
    // Where the window takes pointer events; an empty list makes it
    // click-through everywhere. Changes the window in place. False when the
    // window system refused or is not there.
    virtual bool setInputRegion(std::uint64_t window, const std::vector<PixelRect>& region) = 0;
    // Whether a compositing manager draws translucent windows.
    virtual bool hasCompositor() const = 0;
    // Asks that the window, not yet shown, be left out of task lists and
    // pagers, as an overlay is no window of its own to the user. False when
    // the window system refused or is not there.
    virtual bool keepOutOfTaskList(std::uint64_t window) = 0;
    // Tells the window manager that the window, not yet shown, never takes
    // the keyboard focus: no input hint and no offer to take it. A window
    // manager that focuses on click then leaves the focus where it is, and
    // the click reaches the window as it is. False when the window system
    // refused or is not there.
    virtual bool neverTakesFocus(std::uint64_t window) = 0;
    // The window's shape, what of it the screen shows: only `shape`, nothing
    // for an empty list. Sent at once, ahead of what the toolkit draws next.
    // False when the window system refused or is not there.
    virtual bool setShape(std::uint64_t window, const std::vector<PixelRect>& shape) = 0;
    // The whole window shown again, as without a shape.
    virtual bool clearShape(std::uint64_t window) = 0;
    // Sends the requests the toolkit has queued for its windows (a map, a
    // raise) to the window system now; the toolkit sends them otherwise
    // only with its next batch, which may wait until something else moves.
    virtual void sendToolkitRequests() = 0;
    // The shown windows of the desktop's panels and docks (window type dock),
    // on the desktop in pixels, y down: a dock that reserves no room keeps
    // its windows out of the work area yet covers what lies under it.
    virtual std::vector<PixelRect> docks() const = 0;
};

}  // namespace quillbox
