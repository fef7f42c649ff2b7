#pragma once

// The delegate's adapters over the pieces it reaches through
// ShellCollaborators.hpp: the last take's shortcuts over GlobalShortcuts, and
// the settings window, built by its owner the first time it is shown.

#include <functional>
#include <memory>

#include "QuillboxApp/AppShell/GlobalShortcuts.hpp"
#include "QuillboxApp/AppShell/ShellCollaborators.hpp"

namespace quillbox {

class SettingsWindow;

class GlobalShortcutRegistry final : public ShortcutRegistry {
public:
    explicit GlobalShortcutRegistry(std::shared_ptr<GlobalHotKeys> hotKeys) : shortcuts_(std::move(hotKeys)) {}
    // Lets the grabs go.
    ~GlobalShortcutRegistry() override { shortcuts_.unregisterAll(); }

    bool add(std::uint16_t keyCode, std::uint32_t modifiers, std::function<void()> action) override {
        return shortcuts_.registerShortcut(keyCode, modifiers, std::move(action));
    }
    void removeAll() override { shortcuts_.unregisterAll(); }

    const GlobalShortcuts& shortcuts() const { return shortcuts_; }

private:
    GlobalShortcuts shortcuts_;
};

// `build` makes the window (once; the owner keeps it) and `built` answers it
// when it has been made. A quit before the first show asks nothing.
class LazySettingsWindow final : public SettingsWindowAccess {
public:
    LazySettingsWindow(std::function<SettingsWindow&()> build, std::function<SettingsWindow*()> built)
        : build_(std::move(build)), built_(std::move(built)) {}

    bool shouldQuit() override;
    void show(const std::optional<SettingsDestination>& destination) override;

private:
    std::function<SettingsWindow&()> build_;
    std::function<SettingsWindow*()> built_;
};

}  // namespace quillbox
