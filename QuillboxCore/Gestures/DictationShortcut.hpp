#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuillboxCore/Gestures/ModifierState.hpp"
#include "QuillboxCore/Gestures/TapSample.hpp"
#include "Support/Json/Json.hpp"

namespace quillbox {

class Preferences;

// A custom dictation key chosen by the user: one key (possibly a modifier
// key) with the modifier flags that must be held with it. The Fn shortcut
// (key 63, no modifiers) stands for "no custom shortcut" and is never stored.
struct DictationShortcut {
    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;
    // The key's display name, as the recorder produced it.
    std::string keyName;

    DictationShortcut() = default;
    DictationShortcut(std::uint16_t keyCode, std::uint64_t modifiers, std::string keyName)
        : keyCode(keyCode), modifiers(modifiers), keyName(std::move(keyName)) {}

    // Key code at most 127, only the five modifier bits, no modifier key
    // carrying its own flag, and a printable name of 1 to 40 characters.
    bool isValid() const;
    // The modifier symbols (⌃⌥⇧⌘, then "Fn+") followed by the key name.
    std::string displayName() const;
    bool isFnShortcut() const { return keyCode == 63 && modifiers == 0; }

    // The shortcut saved as a JSON document under "dictationShortcut"; none
    // when absent, malformed, invalid or the Fn shortcut.
    static std::optional<DictationShortcut> load(const Preferences& from);
    // Stores the shortcut; none or the Fn shortcut removes the stored value.
    // An invalid shortcut is refused (false) and the stored value stays.
    static bool save(const std::optional<DictationShortcut>& shortcut, Preferences& to);

    // The flag bit a modifier key sets by itself (0 for other keys and Caps Lock).
    static std::uint64_t modifierFlag(std::uint16_t forKeyCode);
    // The modifiers with the key's own flag added.
    static std::uint64_t requiredFlags(std::uint16_t keyCode, std::uint64_t modifiers);
    // Command, shift, option, control (left and right) and Fn; Caps Lock is not one.
    static bool isModifierKey(std::uint16_t keyCode);

    bool operator==(const DictationShortcut&) const = default;
};

// {"keyCode": number, "modifiers": number, "keyName": string}. Decoding needs
// all three keys with values in range and throws JsonError otherwise.
void to_json(Json& json, const DictationShortcut& shortcut);
void from_json(const Json& json, DictationShortcut& shortcut);

// Decides, sample by sample, whether a custom shortcut is held.
struct ShortcutMatcher {
    // The shortcut is held (the result of the last handle()).
    bool held = false;
    // The modifier keys down, tracked from flags-changed samples with Fn tracking on.
    ModifierState state;
    // A modifier-only shortcut is blocked by a foreign modifier until every
    // modifier key is up.
    bool blocked = false;

    // Takes one sample and returns the new `held`. Only the shortcut's key
    // code and modifiers are read.
    bool handle(const TapSample& sample, const DictationShortcut& shortcut);

    bool operator==(const ShortcutMatcher&) const = default;
};

}  // namespace quillbox
