/*
 * Finds the text a key gives without modifiers: the X server names the current group and the key's
 * first-level symbol, and xkbcommon turns that symbol into UTF-8. The connection lives as long as
 * the object; when opening fails the display stays null and each lookup answers none.
 */
#include "Platform/KeyboardEvents/X11KeySymbols.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"

namespace quillbox {

struct X11KeySymbols::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

X11KeySymbols::X11KeySymbols(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = X11DisplayLoss::open(display);
}

X11KeySymbols::~X11KeySymbols() = default;

bool X11KeySymbols::isOpen() const { return connection_->display != nullptr; }

std::optional<std::string> X11KeySymbols::firstLevelText(std::uint8_t xKeyCode) const {
    Display* display = connection_->display;
    if (display == nullptr || xKeyCode < 8) return std::nullopt;
    XkbStateRec state{};
    // Falls back to the first group when the state cannot be read.
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    const KeySym symbol = XkbKeycodeToKeysym(display, xKeyCode, group, 0);
    if (symbol == NoSymbol) return std::nullopt;
    char buffer[16] = {};
    const int written = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(symbol), buffer, sizeof buffer);
    // A one-byte letter gives 2, so one byte is kept.
    if (written <= 1) return std::nullopt;  // the count includes the terminating zero
    return std::string(buffer, static_cast<std::size_t>(written - 1));
}

}  // namespace quillbox
