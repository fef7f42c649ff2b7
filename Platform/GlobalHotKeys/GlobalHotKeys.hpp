#pragma once

// System-wide hot keys: a key with a fixed set of modifiers that reaches us
// whatever window has the focus. Grabs and the handler are set from the main
// thread; the handler runs on the executor the backend was given.

#include <cstdint>
#include <functional>
#include <string>

namespace quillbox {

// Modifiers of a hot key, or-ed together.
struct HotKeyModifiers {
    static constexpr std::uint32_t control = 1;
    static constexpr std::uint32_t shift = 2;
    static constexpr std::uint32_t alt = 4;
    static constexpr std::uint32_t super = 8;
};

class GlobalHotKeys {
public:
    // No connection to the display, or no key types the symbol.
    static constexpr int unavailable = -1;
    // The display's answer when another client holds the combination already.
    static constexpr int accessDenied = 10;

    virtual ~GlobalHotKeys() = default;

    // Takes the key that types `keySymbol` (an X key symbol, such as 0x76
    // for "v") with exactly `modifiers` held, also while Caps Lock or Num
    // Lock is on, and names it `id` in the handler. Answers 0 when every
    // variant is held; otherwise the display's error code (`accessDenied`
    // when another client holds the combination already) or `unavailable`,
    // and nothing stays grabbed.
    virtual int grab(std::uint32_t id, std::uint32_t keySymbol, std::uint32_t modifiers) = 0;
    // What an answer of grab() other than 0 means, in words for a log line.
    static std::string describeRefusal(int status) {
        if (status == unavailable) return "no key of the keyboard types it, or the display is gone";
        if (status == accessDenied) return "another program has grabbed this key combination (X error 10)";
        return "the X server refused the grab (X error " + std::to_string(status) + ")";
    }
    // Lets the key go; an id not grabbed is fine.
    virtual void ungrab(std::uint32_t id) = 0;
    // Called with the id of each press of a grabbed key (not its repeats
    // while held); none stops the calls.
    virtual void setHandler(std::function<void(std::uint32_t id)> handler) = 0;
};

}  // namespace quillbox
