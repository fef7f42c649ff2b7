#pragma once

// The X side of the pill's desktop test, kept apart from Qt (Xlib's macros
// clash with Qt's names): the test's own X server and window manager, a
// plain X client's window below the pill, and XTest pointer input.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillbox::desktop {

// Starts Xvfb and matchbox-window-manager; the display name, empty when the
// server did not start. Both stop at exit, by the ids they were started with.
std::string startServers();

class WindowBelow {
public:
    WindowBelow();
    ~WindowBelow();
    bool focused() const;
    void takeFocus();
    // Button presses received so far.
    int presses();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Holds the screen's compositing manager selection (_NET_WM_CM_S0) while
// it lives, as a compositing manager does: what clients ask to learn whether
// one runs. Nothing composites.
class CompositorSelection {
public:
    CompositorSelection();
    ~CompositorSelection();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the window's bounding shape holds the pixel (window coordinates);
// an unshaped window holds all of itself.
bool boundingShapeContains(std::uint64_t window, int x, int y);

// What the window tells the window manager of its keyboard focus: its
// WM_HINTS input field (true when it sets none) and whether its
// WM_PROTOCOLS offer WM_TAKE_FOCUS.
struct FocusModel {
    bool input = true;
    bool offersToTakeFocus = false;
};
FocusModel focusModel(std::uint64_t window);

// The window's frame on the root window, as the X server has it; empty
// when there is no such window.
struct WindowFrame {
    int x = 0, y = 0, width = 0, height = 0;
};
WindowFrame windowFrame(std::uint64_t window);

// What the screen shows at the pixel, as 0xRRGGBB (a 24-bit TrueColor root).
std::uint32_t screenPixel(int x, int y);
// What the screen shows in the area, row by row, as screenPixel gives them;
// empty when the area does not lie on the screen.
std::vector<std::uint32_t> screenPixels(int x, int y, int width, int height);

void movePointer(int x, int y);
void clickPrimary();

}  // namespace quillbox::desktop
