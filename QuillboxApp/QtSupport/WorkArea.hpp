#pragma once

// Keeping the application's windows inside the work area of their screen:
// the screen less what panels and docks reserve (their struts; on X11 the
// window manager's _NET_WORKAREA, which Qt reports as the screen's available
// geometry). GUI thread only.

#include <QObject>
#include <QRect>

class QWidget;

namespace quillbox {

// The frame moved, and first shrunk where it is larger, so that it lies
// inside `area`: a frame that fits is only moved, and only as far as it must.
QRect keptInside(const QRect& frame, const QRect& area);

// Whether the window is one the keeper places: a top-level window, dialog
// or tool window that the window manager frames (not a popup, a tooltip or
// a frameless overlay such as the pill and the cards, which place
// themselves).
bool keptInWorkArea(const QWidget& window);

// Moves the window, its frame included, inside its screen's work area; a
// window larger than that area is first made smaller, down to its minimum
// size (its scrolling areas take the difference).
void keepInWorkArea(QWidget& window);

// While it lives, every window that keptInWorkArea() accepts is kept inside
// its screen's work area when it is shown, when its size changes (a panel
// that grows with its content) and when the window manager has framed it;
// a window the user moves later is left where it is put.
class WorkAreaKeeper final : public QObject {
public:
    WorkAreaKeeper();
    ~WorkAreaKeeper() override;
    WorkAreaKeeper(const WorkAreaKeeper&) = delete;
    WorkAreaKeeper& operator=(const WorkAreaKeeper&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quillbox
