#pragma once

// What the application delegate needs of the pieces built in other modules:
// the settings window and the global shortcuts. The delegate holds each one
// through the narrow interface here; the module that builds the piece gives
// the delegate an adapter over it. With none given, the delegate does without
// it: nothing to ask before a quit, nowhere to show settings, no shortcuts.
// All calls come on the main thread.

#include <cstdint>
#include <functional>
#include <optional>

#include "QuillboxApp/Settings/SettingsDestinations.hpp"

namespace quillbox {

// The settings window, built on first use by its owner.
class SettingsWindowAccess {
public:
    virtual ~SettingsWindowAccess() = default;
    // False when the user chose to keep an unsaved spelling or phrase draft:
    // the quit is called off (the window asked its own question).
    virtual bool shouldQuit() = 0;
    // Opens the window at the destination (none: where it was) and brings
    // it forward.
    virtual void show(const std::optional<SettingsDestination>& destination) = 0;
};

// The application-wide shortcuts of the last take (Ctrl+Super+V and C).
class ShortcutRegistry {
public:
    virtual ~ShortcutRegistry() = default;
    // Registers the key (our key code, 9 for V and 8 for C) with the
    // modifier mask (Command 256 + Control 4096 for Ctrl+Super); false when
    // the desktop refused it (another client holds the grab).
    virtual bool add(std::uint16_t keyCode, std::uint32_t modifiers, std::function<void()> action) = 0;
    // Drops every shortcut registered here.
    virtual void removeAll() = 0;
};

}  // namespace quillbox
