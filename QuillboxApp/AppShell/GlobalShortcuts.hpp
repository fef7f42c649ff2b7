#pragma once

// System-wide shortcuts that run an action whatever application is active:
// the delegate's Ctrl+Super+V (paste the last take) and Ctrl+Super+C (copy
// it). Key codes and modifier masks are the shortcut recorder's (virtual key
// codes such as 9 for V, and its masks: 0x1000 Control, 0x0100 Command, which
// is Super here, 0x0200 Shift, 0x0800 Option, which is Alt); the hot keys
// layer takes the key by the symbol that key code types on a US layout.
//
// Each successful registration gets the next id, counting up from 1 for the
// life of the object and never reused, not even after unregisterAll(). Main
// thread only: the layer delivers presses there and the action runs at once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/GlobalHotKeys/GlobalHotKeys.hpp"

namespace quillbox {

class GlobalShortcuts {
public:
    static constexpr std::uint32_t keyCodeV = 9;
    static constexpr std::uint32_t keyCodeC = 8;
    static constexpr std::uint32_t controlCommand = 0x1100;

    explicit GlobalShortcuts(std::shared_ptr<GlobalHotKeys> hotKeys);
    // Leaves the grabs to the owner's unregisterAll() but takes the press
    // handler away, so that no press reaches a gone object.
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // Takes the combination and runs `action` at each press. On the first
    // call (successful or not) the press handler is installed. A refused
    // combination (held by another client, or no key for the code) logs
    // "global shortcut <key code> not registered: <status>" and answers false,
    // using up no id.
    bool registerShortcut(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action);
    // Lets every combination go and removes the press handler; the ids go on
    // counting from where they were.
    void unregisterAll();

    std::uint32_t nextID() const { return nextID_; }
    bool hasHandler() const { return handler_; }
    // The ids registered now, in order.
    const std::vector<std::uint32_t>& refs() const { return refs_; }

    // The key symbol a virtual key code types on a US layout (letters, digits
    // and punctuation of the main block); none for another code.
    static std::optional<std::uint32_t> keySymbolOf(std::uint32_t keyCode);
    // The layer's modifiers of a recorder mask.
    static std::uint32_t hotKeyModifiersOf(std::uint32_t mask);

private:
    std::shared_ptr<GlobalHotKeys> hotKeys_;
    std::map<std::uint32_t, std::function<void()>> actions_;
    std::vector<std::uint32_t> refs_;
    bool handler_ = false;
    std::uint32_t nextID_ = 1;
};

}  // namespace quillbox
