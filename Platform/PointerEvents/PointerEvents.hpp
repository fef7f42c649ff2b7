#pragma once

// Synthetic pointer input, as a user's mouse makes it: the pointer moved to
// a point of the desktop and the left button pressed and released there; and
// the pointer put somewhere directly (a warp), as a program does it.
// Points are the desktop's own pixels, y pointing down from the top-left
// corner of the whole screen area.

namespace quillbox {

class PointerEvents {
public:
    virtual ~PointerEvents() = default;

    // Moves the pointer to the desktop pixel (x, y); false when the event
    // could not be posted.
    virtual bool postMove(int x, int y) = 0;
    // Puts the pointer at the desktop pixel (x, y) without a device event;
    // false when that could not be done.
    virtual bool warp(int x, int y) = 0;
    // Presses (down) or releases the left button where the pointer is; false
    // when the event could not be posted.
    virtual bool postLeftButton(bool down) = 0;
};

}  // namespace quillbox
