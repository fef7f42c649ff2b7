#include "Platform/Screens/X11/X11OverlayWindowing.hpp"

// Before Xlib's, whose macros (None, Status, ...) Qt's headers refuse.
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"
#include "Platform/DisplayConnection/X11Errors.hpp"

namespace quillbox {

namespace {

// A property of 32-bit items (atoms, windows) of the type, as read; none
// when the window or the property is not there.
std::vector<unsigned long> longs(Display* display, Window window, Atom property, Atom type) {
    std::vector<unsigned long> items;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && actual == type && format == 32) {
        const auto* held = reinterpret_cast<const unsigned long*>(data);
        items.assign(held, held + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

}  // namespace

X11OverlayWindowing::X11OverlayWindowing(const std::string& displayName)
    : display_(X11DisplayLoss::open(displayName)) {
    int event = 0, error = 0;
    hasShape_ = display_ != nullptr && XShapeQueryExtension(display_, &event, &error);
}

X11OverlayWindowing::~X11OverlayWindowing() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool X11OverlayWindowing::setInputRegion(std::uint64_t window, const std::vector<PixelRect>& region) {
    return setRegion(window, ShapeInput, region);
}

bool X11OverlayWindowing::setShape(std::uint64_t window, const std::vector<PixelRect>& shape) {
    // Processed before this returns: the toolkit's next frame, sent on its
    // own connection after, finds the shape in place.
    return setRegion(window, ShapeBounding, shape);
}

bool X11OverlayWindowing::setRegion(std::uint64_t window, int kind, const std::vector<PixelRect>& region) {
    if (!hasShape_ || window == 0) return false;
    std::vector<XRectangle> rects;
    for (const PixelRect& r : region) {
        if (r.width <= 0 || r.height <= 0) continue;
        rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                         static_cast<unsigned short>(r.height)});
    }
    XShapeCombineRectangles(display_, static_cast<Window>(window), kind, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, Unsorted);
    XSync(display_, False);
    return true;
}

bool X11OverlayWindowing::clearShape(std::uint64_t window) {
    if (!hasShape_ || window == 0) return false;
    XShapeCombineMask(display_, static_cast<Window>(window), ShapeBounding, 0, 0, None, ShapeSet);
    XSync(display_, False);
    return true;
}

void X11OverlayWindowing::sendToolkitRequests() {
    // Qt's own connection; none on a platform other than X11's.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 != nullptr && x11->connection() != nullptr) xcb_flush(x11->connection());
}

std::vector<OverlayWindowing::PixelRect> X11OverlayWindowing::docks() const {
    std::vector<PixelRect> found;
    if (display_ == nullptr || X11DisplayLoss::isLost(display_)) return found;
    // A listed window can go before it is read.
    keepXErrorsNonFatal();
    const Window root = DefaultRootWindow(display_);
    const Atom typeProperty = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    // The windows the window manager manages; without one, the top-level
    // windows themselves.
    std::vector<unsigned long> windows = longs(display_, root, XInternAtom(display_, "_NET_CLIENT_LIST", False), XA_WINDOW);
    if (windows.empty()) {
        Window parent = 0, rootReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
            windows.assign(children, children + count);
        if (children != nullptr) XFree(children);
    }
    for (const unsigned long id : windows) {
        const auto window = static_cast<Window>(id);
        const std::vector<unsigned long> types = longs(display_, window, typeProperty, XA_ATOM);
        if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) continue;
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child) == 0) continue;
        if (attributes.width > 0 && attributes.height > 0) found.push_back({x, y, attributes.width, attributes.height});
    }
    return found;
}

bool X11OverlayWindowing::keepOutOfTaskList(std::uint64_t window) {
    if (display_ == nullptr || window == 0) return false;
    // A window not yet mapped carries its wished states in _NET_WM_STATE
    // itself; the window manager reads them when it maps the window. The
    // states already there (the toolkit's own) are kept.
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    std::vector<Atom> atoms = longs(display_, static_cast<Window>(window), state, XA_ATOM);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const Atom wanted = XInternAtom(display_, name, False);
        if (std::find(atoms.begin(), atoms.end(), wanted) == atoms.end()) atoms.push_back(wanted);
    }
    XChangeProperty(display_, static_cast<Window>(window), state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(display_, False);
    return true;
}

bool X11OverlayWindowing::neverTakesFocus(std::uint64_t window) {
    if (display_ == nullptr || window == 0) return false;
    const auto id = static_cast<Window>(window);
    // With input False but WM_TAKE_FOCUS offered (the toolkit offers it to
    // every window), the window counts as one that takes the focus itself
    // when asked: a window manager that focuses on click takes the focus
    // from the application in front and asks the window, and the toolkit
    // drops the click that came with the question. Without the offer it is
    // a window that takes no input focus at all.
    const Atom takeFocus = XInternAtom(display_, "WM_TAKE_FOCUS", False);
    Atom* held = nullptr;
    int count = 0;
    std::vector<Atom> protocols;
    if (XGetWMProtocols(display_, id, &held, &count) != 0 && held != nullptr) protocols.assign(held, held + count);
    if (held != nullptr) XFree(held);
    protocols.erase(std::remove(protocols.begin(), protocols.end(), takeFocus), protocols.end());
    XSetWMProtocols(display_, id, protocols.data(), static_cast<int>(protocols.size()));

    XWMHints hints{};
    if (XWMHints* current = XGetWMHints(display_, id)) {
        hints = *current;
        XFree(current);
    }
    hints.flags |= InputHint;
    hints.input = False;
    XSetWMHints(display_, id, &hints);
    XSync(display_, False);
    return true;
}

bool X11OverlayWindowing::hasCompositor() const {
    if (display_ == nullptr) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    const Atom selection = XInternAtom(display_, name.c_str(), False);
    return XGetSelectionOwner(display_, selection) != None;
}

}  // namespace quillbox
