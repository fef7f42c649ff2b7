#pragma once

#include <functional>
#include <string>

// Xlib's display, declared as Xlib declares it.
struct _XDisplay;

namespace quillbox {

// Losing the X server while the program runs. Xlib answers a broken
// connection by calling exit() on whichever thread noticed it, while the
// other threads go on and Qt calls exit() for its own connection on the main
// thread: static objects were destroyed under running threads. A display
// opened through open() (or handed to watch()) reports its loss here and
// stays open instead; after the loss it answers every call at once with
// nothing, so a loop that waits on its descriptor asks isLost() and stops
// waiting on it. Connections that never end the process themselves (xcb)
// tell of their loss through report().
//
// The first report, from any connection and thread, runs the handler the
// program chose, once, on that thread; later reports only count. Xlib's I/O
// error handler is one for the process: open() and watch() put ours in place
// over Xlib's and Qt's (both print and end the process).
class X11DisplayLoss {
public:
    // What the first loss runs, on the thread that noticed it: it should hand
    // the loss to the main loop, without waiting there. Without a handler a
    // loss is only counted.
    static void setHandler(std::function<void()> handler);
    // XOpenDisplay of the name (DISPLAY's when empty), watched; null when no
    // display can be opened.
    static _XDisplay* open(const std::string& name);
    // Makes an open display report its loss rather than end the process.
    static void watch(_XDisplay* display);
    // Tells of a loss noticed on a connection of another kind.
    static void report();
    // Whether a loss was noticed on any connection.
    static bool happened();
    // Whether this display lost its server.
    static bool isLost(const _XDisplay* display);
};

}  // namespace quillbox
