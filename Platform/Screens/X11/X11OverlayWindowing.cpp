#include "Platform/Screens/X11/X11OverlayWindowing.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"

namespace quillbox {

X11OverlayWindowing::X11OverlayWindowing(const std::string& displayName)
    : display_(X11DisplayLoss::open(displayName)) {
    int event = 0, error = 0;
    hasShape_ = display_ != nullptr && XShapeQueryExtension(display_, &event, &error);
}

X11OverlayWindowing::~X11OverlayWindowing() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool X11OverlayWindowing::setInputRegion(std::uint64_t window, const std::vector<PixelRect>& region) {
    if (!hasShape_ || window == 0) return false;
    std::vector<XRectangle> rects;
    for (const PixelRect& r : region) {
        if (r.width <= 0 || r.height <= 0) continue;
        rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                         static_cast<unsigned short>(r.height)});
    }
    XShapeCombineRectangles(display_, static_cast<Window>(window), ShapeInput, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, Unsorted);
    XSync(display_, False);
    return true;
}

bool X11OverlayWindowing::keepOutOfTaskList(std::uint64_t window) {
    if (display_ == nullptr || window == 0) return false;
    // A window not yet mapped carries its wished states in _NET_WM_STATE
    // itself; the window manager reads them when it maps the window. The
    // states already there (the toolkit's own) are kept.
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, static_cast<Window>(window), state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == XA_ATOM && format == 32) {
        const auto* held = reinterpret_cast<const Atom*>(data);
        atoms.assign(held, held + count);
    }
    if (data != nullptr) XFree(data);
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
