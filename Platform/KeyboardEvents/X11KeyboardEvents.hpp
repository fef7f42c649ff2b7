#pragma once

// The keyboard event services on X11. Listening: XInput2 raw key and button
// events on the root window. Swallowing: synchronous passive grabs of just the
// keys an active tap may swallow, answered with XAllowEvents. Posting: XTest,
// with a ledger of what we posted so our own events come back carrying the
// stamp they were posted with (X11 events carry no user data). State:
// XQueryKeymap and XkbGetState. Each tap thread owns its own X connection and
// waits in epoll on the X socket and an eventfd for commands and stop.
//
// X11 sends no tap-disabled notices: a tap reports itself disabled when its
// grab is lost to another client, on an X error, or when its callback ran
// over its time budget.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"

namespace quillbox {

// One table between our key codes and X key codes (evdev layout).
namespace X11KeyCodes {
std::optional<std::uint8_t> toX(std::uint16_t keyCode);
std::optional<std::uint16_t> fromX(std::uint8_t xKeyCode);
}  // namespace X11KeyCodes

class X11KeyboardEvents final : public KeyboardEvents {
public:
    struct Configuration {
        // The display name; empty uses $DISPLAY.
        std::string display;
        // The X key code that stands in for Fn (Linux keyboards rarely deliver
        // Fn to X11). While the X server's keyboard map has it give F19 (the
        // key mapping's Fn remap is in force, for every client) it is reported
        // as F19 (80) down and up, otherwise as the Fn flag changing.
        std::optional<std::uint8_t> fnStandIn;
        // A callback running longer than this disables its tap.
        std::chrono::milliseconds callbackBudget{1000};
    };

    explicit X11KeyboardEvents(Configuration configuration);
    ~X11KeyboardEvents() override;

    // The display opens and XInput 2.2 and XTEST exist.
    bool isTrusted() override;
    // Never: X11 has no secure keyboard entry, and the taps read XInput raw
    // events, which reach them even while a password prompt grabs the keyboard.
    bool isSecureInputEnabled() override { return false; }
    std::unique_ptr<TapLoop> startTapLoop(const std::string& threadName) override;
    bool post(const KeyboardEvent& event) override;
    bool postKeyCode(std::uint8_t xKeyCode, bool press, std::int64_t userData) override;
    std::optional<KeyboardLayout> keyboardLayout() override;
    bool isKeyDown(std::uint16_t keyCode) override;
    std::uint64_t currentFlags() override;
    std::uint64_t hostTimeNanos() override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quillbox
