#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillbox {

// What a key types at its first level in the keyboard's current group, read
// from the X server on a connection of its own: the "characters ignoring
// modifiers" of a key event.
class X11KeySymbols {
public:
    // Opens the display (empty: $DISPLAY); without one every answer is none.
    explicit X11KeySymbols(const std::string& display = {});
    ~X11KeySymbols();
    X11KeySymbols(const X11KeySymbols&) = delete;
    X11KeySymbols& operator=(const X11KeySymbols&) = delete;

    bool isOpen() const;
    // The UTF-8 text of the key's first-level symbol; none for a key without
    // one, or one that types nothing (a modifier, an arrow).
    std::optional<std::string> firstLevelText(std::uint8_t xKeyCode) const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace quillbox
