#pragma once

// The keys that close a window as its user expects on this desktop: Ctrl+W
// with no other modifier (Caps Lock off, as it counts as one), and for a
// dialog Escape with no modifier. The window closes as its × closes it (a
// close event it may refuse). GUI thread only.

#include <Qt>

class QWidget;

namespace quillbox {

enum class CloseKeys {
    controlW,          // a window: Ctrl+W
    controlWOrEscape,  // a dialog: Ctrl+W and Escape
};

// Whether the key, with those modifiers and Caps Lock on or off, closes a
// window that takes `keys`.
bool closesWindow(CloseKeys keys, int key, Qt::KeyboardModifiers modifiers, bool capsLock);

// Closes the top-level `window` on those keys when they reach it, that is
// when no control of the window took them first (a field that uses Escape
// keeps it). The watch is a child of the window and goes with it.
void closeOnKeys(QWidget& window, CloseKeys keys);

}  // namespace quillbox
