#pragma once

#include <memory>

#include "QuillboxCore/Gestures/HotkeyInput.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"
#include "QuillboxApp/FnRemap/FnRemap.hpp"

namespace quillbox {

// Decides whether the Fn key is remapped (the preference "remapFnKey", on by
// default), applies and restores the remap, keeps the guard running exactly
// while the remap is active, and answers which key the hotkey component
// listens to: F19 (key code 80) while the remap is active, else the Fn flag.
// Beside another Quillbox that holds the display's key map it starts neither
// a guard nor the remap; the Fn flag it then listens to does not come while
// that one's remap gives F19. Used on the main thread.
class FnRemapCoordinator {
public:
    FnRemapCoordinator(FnRemap& remap, Preferences& preferences, std::shared_ptr<FnGuarding> guardian);

    // Applies the remap when the preference allows.
    HotkeySource start();
    // Takes the remap out; true when it is no longer in place.
    bool restore();
    // The remap toggle. Before start() only the preference is stored.
    HotkeySource setEnabled(bool enabled);

    static bool isEnabled(const Preferences& preferences);

    bool started() const { return started_; }
    bool isActive() const { return isActive_; }

private:
    bool applyAndGuard();
    HotkeySource source() const;

    FnRemap& remap_;
    Preferences& preferences_;
    std::shared_ptr<FnGuarding> guardian_;
    bool started_ = false;
    bool isActive_ = false;
    // The last apply found another Quillbox holding the display's key map.
    bool heldElsewhere_ = false;
};

}  // namespace quillbox
