/*
 * An event filter owned by the window hands key presses that reach it to closesWindow; a match
 * closes the window and consumes the event, and other events pass through.
 */
#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace quillbox {

namespace {

// X11's Lock bit in a key event's native modifiers.
constexpr quint32 x11LockMask = 0x2;

class CloseKeyWatch final : public QObject {
public:
    CloseKeyWatch(QWidget& window, CloseKeys keys) : QObject(&window), window_(window), keys_(keys) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key reaches the window itself when its focused control passed it on.
        if (watched != &window_ || event->type() != QEvent::KeyPress) return false;
        const auto& press = static_cast<const QKeyEvent&>(*event);
        // Qt::KeyboardModifiers has no Caps Lock flag, so its state comes from the native bits.
        if (!closesWindow(keys_, press.key(), press.modifiers(), (press.nativeModifiers() & x11LockMask) != 0))
            return false;
        window_.close();
        return true;
    }

private:
    QWidget& window_;
    CloseKeys keys_;
};

}  // namespace

bool closesWindow(CloseKeys keys, int key, Qt::KeyboardModifiers modifiers, bool capsLock) {
    // The keypad flag says where a key sits, so it is dropped; the exact comparisons below then
    // reject extra modifiers, such as Ctrl+Shift+W.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_W) return held == Qt::ControlModifier && !capsLock;
    if (key == Qt::Key_Escape) return keys == CloseKeys::controlWOrEscape && held == Qt::NoModifier;
    return false;
}

void closeOnKeys(QWidget& window, CloseKeys keys) { window.installEventFilter(new CloseKeyWatch(window, keys)); }

}  // namespace quillbox
