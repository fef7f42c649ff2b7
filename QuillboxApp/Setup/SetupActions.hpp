#pragma once

#include <functional>

namespace quillbox {

// The application's callbacks of the setup window, each run on the main
// thread. The view calls the middle four and done; refresh and poll are the
// window's.
struct SetupActions {
    // Re-reads every status (when the window becomes active).
    std::function<void()> refresh;
    // Re-reads the permissions and the input state (every poll tick).
    std::function<void()> poll;
    // Asks for microphone access, or opens its settings when it was refused.
    std::function<void()> microphone;
    // Asks for Accessibility access and opens its settings.
    std::function<void()> accessibility;
    // Loads the speech model again after a failure.
    std::function<void()> retrySpeech;
    // Opens the settings window on its Health sheet.
    std::function<void()> inputSettings;
    // Opens the shortcut recorder, listening at once.
    std::function<void()> chooseShortcut;
    // Closes the setup window: the window puts its own here.
    std::function<void()> done;
};

}  // namespace quillbox
