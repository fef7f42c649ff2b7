/*
 * Runs a private X server with a window manager and, as plain X clients of it, makes windows,
 * injects pointer input and reads back what the server holds. startServers has to succeed first,
 * because the shared server object supplies the display name for the connections. The free
 * functions each open a connection, do one job and close it, while WindowBelow and
 * CompositorSelection keep theirs for life, since their windows belong to it. Requests that change
 * something end in XSync, so the server has processed them before the function returns.
 */
#include "PillDesktopX11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ChildProcess.hpp"
#include "support/Xvfb.hpp"

namespace quillbox::desktop {

namespace {
std::unique_ptr<test::Xvfb> server;
std::unique_ptr<test::ChildProcess> windowManager;

// The caller owns the connection and closes it with XCloseDisplay.
Display* connect() { return XOpenDisplay(server->name().c_str()); }
}  // namespace

std::string startServers() {
    server = std::make_unique<test::Xvfb>();
    if (!server->running()) return {};
    windowManager = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        {"/usr/bin/matchbox-window-manager", "-use_titlebar", "no"}, {{"DISPLAY", server->name()}},
        std::filesystem::path("/dev/null")});
    // The child is started without a sign that it is ready, so this gives it time to take up
    // window management before a client maps a window.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The window manager is a client of the server, so it goes first. The handler runs before the
    // two globals are destroyed and leaves them null.
    std::atexit([] {
        windowManager.reset();
        server.reset();
    });
    return server->name();
}

struct WindowBelow::State {
    Display* display = nullptr;
    Window window = 0;
    int presses = 0;
};

WindowBelow::WindowBelow() : state_(std::make_unique<State>()) {
    state_->display = connect();
    const int screen = DefaultScreen(state_->display);
    state_->window = XCreateSimpleWindow(state_->display, RootWindow(state_->display, screen), 0, 0, 1280, 800, 0, 0,
                                         WhitePixel(state_->display, screen));
    // Presses queue on this connection until presses() reads them.
    XSelectInput(state_->display, state_->window, ButtonPressMask);
    XStoreName(state_->display, state_->window, "window below");
    XMapWindow(state_->display, state_->window);
    XSync(state_->display, False);
}

WindowBelow::~WindowBelow() {
    XDestroyWindow(state_->display, state_->window);
    XCloseDisplay(state_->display);
}

bool WindowBelow::focused() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(state_->display, &focus, &revert);
    return focus == state_->window;
}

void WindowBelow::takeFocus() {
    XRaiseWindow(state_->display, state_->window);
    XSetInputFocus(state_->display, state_->window, RevertToParent, CurrentTime);
    XSync(state_->display, False);
}

int WindowBelow::presses() {
    // XNextEvent blocks on an empty queue, so XPending guards each read. The total is never reset:
    // callers compare the counts before and after a click.
    while (XPending(state_->display) > 0) {
        XEvent event;
        XNextEvent(state_->display, &event);
        if (event.type == ButtonPress) ++state_->presses;
    }
    return state_->presses;
}

struct CompositorSelection::State {
    Display* display = nullptr;
    Window owner = 0;
};

CompositorSelection::CompositorSelection() : state_(std::make_unique<State>()) {
    state_->display = connect();
    // A selection needs a window as its owner; this one is never mapped.
    state_->owner = XCreateSimpleWindow(state_->display, DefaultRootWindow(state_->display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(state_->display, XInternAtom(state_->display, "_NET_WM_CM_S0", False), state_->owner,
                       CurrentTime);
    XSync(state_->display, False);
}

CompositorSelection::~CompositorSelection() {
    XDestroyWindow(state_->display, state_->owner);  // the selection goes with its owner
    XCloseDisplay(state_->display);
}

bool boundingShapeContains(std::uint64_t window, int x, int y) {
    Display* display = connect();
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, static_cast<Window>(window), ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects[i];
        // Right and bottom edges are exclusive: a rectangle with x 10 and width 5 holds 10 to 14.
        // No rectangles means false.
        inside = inside || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
    }
    if (rects != nullptr) XFree(rects);
    XCloseDisplay(display);
    return inside;
}

FocusModel focusModel(std::uint64_t window) {
    Display* display = connect();
    FocusModel model;
    if (XWMHints* hints = XGetWMHints(display, static_cast<Window>(window))) {
        // Without the InputHint flag the field carries no meaning, so the default of true stays.
        if ((hints->flags & InputHint) != 0) model.input = hints->input != False;
        XFree(hints);
    }
    Atom* protocols = nullptr;
    int count = 0;
    const Atom takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    if (XGetWMProtocols(display, static_cast<Window>(window), &protocols, &count) != 0 && protocols != nullptr) {
        for (int i = 0; i < count; ++i) model.offersToTakeFocus = model.offersToTakeFocus || protocols[i] == takeFocus;
        XFree(protocols);
    }
    XCloseDisplay(display);
    return model;
}

WindowFrame windowFrame(std::uint64_t window) {
    Display* display = connect();
    WindowFrame frame;
    XWindowAttributes attributes;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the origin is translated to the root instead. The size is set only if both calls
    // succeed.
    if (XGetWindowAttributes(display, static_cast<Window>(window), &attributes) &&
        XTranslateCoordinates(display, static_cast<Window>(window), DefaultRootWindow(display), 0, 0, &frame.x,
                              &frame.y, &child))
        frame.width = attributes.width, frame.height = attributes.height;
    XCloseDisplay(display);
    return frame;
}

std::vector<std::uint32_t> screenPixels(int x, int y, int width, int height) {
    Display* display = connect();
    std::vector<std::uint32_t> rgb;
    const int screen = DefaultScreen(display);
    // XGetImage raises an X error for an area reaching outside the root, so such areas are turned
    // away first. On a screen 1280 wide, x 1279 with width 1 passes and x 1280 does not.
    const bool onScreen = x >= 0 && y >= 0 && width > 0 && height > 0 &&
                          x + width <= DisplayWidth(display, screen) && y + height <= DisplayHeight(display, screen);
    XImage* image = !onScreen ? nullptr : XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        // Pixel (column, row) lands at row * width + column: with width 3, column 2 of row 1 is
        // entry 5.
        rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xffffffu);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return rgb;
}

std::uint32_t screenPixel(int x, int y) {
    const std::vector<std::uint32_t> rgb = screenPixels(x, y, 1, 1);
    // Off the screen this gives 0, the same as a black pixel.
    return rgb.empty() ? 0 : rgb.front();
}

void movePointer(int x, int y) {
    Display* display = connect();
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

void clickPrimary() {
    Display* display = connect();
    // The click lands wherever the pointer is, so movePointer comes first. The last argument is a
    // delay, and CurrentTime is 0, so press and release follow at once.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace quillbox::desktop
