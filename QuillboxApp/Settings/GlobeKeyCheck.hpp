#pragma once

// What the system does with the Globe (Fn) key, and whether a keyboard with
// one is attached: the default dictation key would otherwise do two things
// at once. Linux gives the Fn key no function of its own, so the setting
// reads 0 (do nothing) and no conflict is ever found; the keyboards are
// still listed (through the key-mapping layer) for the health record.

#include <optional>
#include <string>
#include <string_view>

#include "Platform/KeyMapping/KeyboardList.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"

namespace quillbox {

struct GlobeKeyCheck {
    // By the setting's values 0 to 3.
    enum class Action { doNothing, changeInputSource, showEmoji, startDictation };

    Action action = Action::doNothing;
    // Whether a keyboard with an Fn key (a built-in or Apple keyboard) was found.
    bool fnKeyPresent = false;

    // The setting and the keyboards listed now.
    static GlobeKeyCheck current(KeyboardList& keyboards);
    // The setting, with a presence found earlier (no listing).
    static GlobeKeyCheck current(bool fnKeyPresent);
    // 0 to 3 give their action; none, a negative value or one above 3 gives
    // showEmoji.
    static Action actionForUsageType(std::optional<int> usageType);
    // The system's setting for the key: 0 on Linux, where the key has no
    // function of its own.
    static std::optional<int> readUsageType();
    // A built-in keyboard, or one whose product name holds "Apple" or
    // "Magic Keyboard" (case-sensitive).
    static bool detectFnKeyboard(KeyboardList& keyboards);

    // The key would fire a system action as well as dictation.
    bool hasConflict() const noexcept { return fnKeyPresent && action != Action::doNothing; }
    // The conflict in words ("F13 also runs a desktop action"); none without one.
    std::optional<std::string> menuText() const;
    // Where the keyboard's state is shown: the health sheet.
    static SettingsDestination settingsDestination();

    bool operator==(const GlobeKeyCheck&) const = default;
};

}  // namespace quillbox
