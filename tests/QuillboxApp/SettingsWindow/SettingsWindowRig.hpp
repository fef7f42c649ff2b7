/*
 * Gives a test a real settings window whose surroundings can be steered. The constructor builds
 * the world and the window from an Options value, and a test then acts through the accessors or
 * changes the fakes directly. Part of the window's work arrives through the Qt event queue, so
 * show() drains the queue before it returns, and a test that changes something itself settles the
 * window before it looks.
 */
#pragma once

// The settings window over the test world, on the Qt main queue, with the
// diagnostics refreshes counted and Caps Lock read from a fake keyboard.

#include <filesystem>
#include <memory>

#include <QApplication>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/KeyboardEvents/Fake/FakeKeyboardEvents.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindow.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"
#include "QuillboxApp/Settings/SettingsWorld.hpp"

namespace quillbox::test {

inline std::filesystem::path settingsWindowSourceDir() {
    // Without the variable the working directory counts as the source root, so the fonts and
    // pictures are found only when the tests start there.
    const char* source = std::getenv("QB_TEST_SOURCE_DIR");
    return source ? std::filesystem::path(source) : std::filesystem::current_path();
}

// The pages' services as the application gives them, over the repository's
// pill art, with the Glass material there.
inline SettingsPageServices settingsWindowPageServices() {
    SettingsPageServices pages;
    pages.glass.materialAvailable = [] { return true; };
    pages.glass.reduceTransparency = [] { return false; };
    pages.previewSkins = previewSkinFactory(settingsWindowSourceDir() / "resources");
    return pages;
}

inline void settleSettingsWindow() {
    // Handling one event may post another, so a single pass can leave work behind. The fixed count
    // also ends when a widget keeps posting events.
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
}

struct SettingsWindowRig {
    struct Options {
        SettingsWorld::Options world;
        bool compositor = false;
        bool keyboardNavigation = true;
        std::filesystem::path brand = settingsWindowSourceDir() / "resources" / "Settings" / "quillbox.png";
        std::string version = AppInfo::version();
        SettingsActions actions;
        SettingsPageServices pages = settingsWindowPageServices();
    };

    SettingsWindowRig() : SettingsWindowRig(Options{}) {}
    explicit SettingsWindowRig(Options options)
        : appearance(AppearanceSettings{.fullKeyboardAccess = options.keyboardNavigation}),
          world(MainQueue::shared(), MainQueue::shared(), options.world) {
        registerBundledFonts(settingsWindowSourceDir() / "resources" / "Fonts");
        // Copied out because the lambda below outlives the options parameter.
        const bool compositor = options.compositor;
        window = std::make_unique<SettingsWindow>(
            *world.model, [this] { ++refreshes; }, options.actions,
            SettingsWindow::Parts{.appearance = appearance,
                                  .hasCompositor = [compositor] { return compositor; },
                                  .keyboard = &keyboard,
                                  .brandFile = options.brand,
                                  .version = options.version,
                                  .pages = options.pages});
    }
    ~SettingsWindowRig() {
        // The window goes first, while the appearance, keyboard and world it was given still
        // exist. Work it left in the queue then runs before those members are destroyed too.
        window.reset();
        settleSettingsWindow();
    }

    SettingsFrame& frame() { return window->window(); }
    SettingsView& view() { return window->view(); }
    SettingsModel& model() { return *world.model; }
    // Shows the window and lets the page changes and activation run.
    void show(const std::optional<SettingsDestination>& destination = std::nullopt) {
        window->show(destination);
        settleSettingsWindow();
    }

    FakeAppearance appearance;
    FakeKeyboardEvents keyboard;
    SettingsWorld world;
    int refreshes = 0;
    // Declared last, since the window is built over the members above and its refresh callback
    // counts in one of them.
    std::unique_ptr<SettingsWindow> window;
};

}  // namespace quillbox::test
