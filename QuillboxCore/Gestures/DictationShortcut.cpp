/*
 * Describes a dictation shortcut, stores it in the preferences as JSON, and tracks whether it is
 * held. Both load and save check isValid and treat the Fn shortcut as no stored value.
 * ShortcutMatcher takes key samples one at a time and returns the held state after each; it
 * carries held, blocked and the modifier state from one sample to the next, so samples must arrive
 * in order. Caps Lock, modifier keys and ordinary keys each follow their own rule there.
 */
#include "QuillboxCore/Gestures/DictationShortcut.hpp"

#include <limits>

#include <unicode/uchar.h>

#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

constexpr std::uint16_t capsLockKeyCode = 57;
constexpr std::size_t maximumKeyNameLength = 40;

// Format characters include invisible ones such as the zero-width joiner, so a name containing an
// emoji built with it is refused.
bool isControlOrFormat(char32_t scalar) {
    auto category = u_charType(static_cast<UChar32>(scalar));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool isValidKeyName(const std::string& name) {
    // UTF-8 validity is settled first, because the counting and decoding below work on the bytes
    // as UTF-8.
    if (name.empty() || !text::isValidUtf8(name)) return false;
    if (text::characterCount(name) > maximumKeyNameLength) return false;
    for (std::size_t offset = 0; offset < name.size();) {
        auto decoded = text::decodeUtf8(name, offset);
        if (isControlOrFormat(decoded.scalar)) return false;
        offset += decoded.length;
    }
    return true;
}

}  // namespace

// The left and right keys of a pair share one flag: 56 and 60 both give shift. Flags alone
// therefore cannot tell which of the two is down.
std::uint64_t DictationShortcut::modifierFlag(std::uint16_t forKeyCode) {
    switch (forKeyCode) {
        case 54:
        case 55: return EventFlags::command;
        case 56:
        case 60: return EventFlags::shift;
        case 58:
        case 61: return EventFlags::option;
        case 59:
        case 62: return EventFlags::control;
        case 63: return EventFlags::function;
        default: return 0;  // Caps Lock (57) and every other key
    }
}

std::uint64_t DictationShortcut::requiredFlags(std::uint16_t keyCode, std::uint64_t modifiers) {
    // While a modifier key is down its own flag is set as well: key 56 with control needs control
    // and shift. For other keys this is just the modifiers.
    return modifiers | modifierFlag(keyCode);
}

bool DictationShortcut::isModifierKey(std::uint16_t keyCode) {
    return modifierFlag(keyCode) != 0;
}

bool DictationShortcut::isValid() const {
    if (keyCode > 127) return false;
    if ((modifiers & ~EventFlags::shortcutModifiers) != 0) return false;
    if ((modifiers & modifierFlag(keyCode)) != 0) return false;  // a modifier key carrying its own flag
    return isValidKeyName(keyName);
}

std::string DictationShortcut::displayName() const {
    // The modifiers as this desktop's keyboards name them (Alt carries the
    // option flag, Super the command flag, the F13 stand-in the Fn flag).
    static constexpr std::pair<std::uint64_t, const char*> symbols[] = {
        {EventFlags::control, "Ctrl+"}, {EventFlags::option, "Alt+"},   {EventFlags::shift, "Shift+"},
        {EventFlags::command, "Super+"}, {EventFlags::function, "F13+"},
    };
    // Stored key names that the recorder took from the other platform's
    // keyboard, shown by the keys they are here; the stored name stays.
    static constexpr std::pair<std::string_view, std::string_view> keyNames[] = {
        {"Left Command", "Left Super"}, {"Right Command", "Right Super"}, {"Left Option", "Left Alt"},
        {"Right Option", "Right Alt"},  {"Fn / Globe", "F13"},            {"Delete", "Backspace"},
        {"Forward Delete", "Delete"},   {"Clear", "Num Lock"},
    };
    std::string name;
    // The table order, not the order of pressing, sets the prefix: control and shift with a key
    // named A read "Ctrl+Shift+A".
    for (const auto& [flag, symbol] : symbols) {
        if (modifiers & flag) name += symbol;
    }
    // The first match returns, so "Forward Delete" becomes "Delete" and is not translated again
    // into "Backspace".
    for (const auto& [stored, shown] : keyNames) {
        if (keyName == stored) return name + std::string(shown);
    }
    return name + keyName;
}

void to_json(Json& json, const DictationShortcut& shortcut) {
    json = Json{{"keyCode", shortcut.keyCode}, {"modifiers", shortcut.modifiers}, {"keyName", shortcut.keyName}};
}

namespace {

std::uint64_t unsignedField(const Json& json, const char* key, std::uint64_t maximum) {
    auto it = json.find(key);
    if (it == json.end()) throw JsonError(std::string("missing key \"") + key + "\"");
    std::uint64_t value = 0;
    // Tested before the signed case, because a value above the signed 64-bit range would not
    // survive that conversion. Negative numbers, fractions and strings end in the error below.
    if (it->is_number_unsigned()) {
        value = it->get<std::uint64_t>();
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        value = static_cast<std::uint64_t>(it->get<std::int64_t>());
    } else {
        throw JsonError(std::string("\"") + key + "\" is not an unsigned integer");
    }
    if (value > maximum) throw JsonError(std::string("\"") + key + "\" is out of range");
    return value;
}

}  // namespace

void from_json(const Json& json, DictationShortcut& shortcut) {
    if (!json.is_object()) throw JsonError("a dictation shortcut is a JSON object");
    // Bounded by the type so that the cast below cannot wrap: 65593 would otherwise turn into 57.
    // The narrower limit of 127 is left to isValid.
    auto keyCode = unsignedField(json, "keyCode", std::numeric_limits<std::uint16_t>::max());
    auto modifiers = unsignedField(json, "modifiers", std::numeric_limits<std::uint64_t>::max());
    auto name = json.find("keyName");
    if (name == json.end() || !name->is_string()) throw JsonError("\"keyName\" is not a string");
    // Assigned only after all three fields have passed, so an error leaves the target as it was.
    shortcut = DictationShortcut(static_cast<std::uint16_t>(keyCode), modifiers, name->get<std::string>());
}

std::optional<DictationShortcut> DictationShortcut::load(const Preferences& from) {
    auto document = prefs::readDocument(from, prefs::keys::dictationShortcut);
    if (document.state != prefs::StoredDocument::State::present) return std::nullopt;
    DictationShortcut shortcut;
    try {
        shortcut = document.object.get<DictationShortcut>();
    } catch (const JsonError&) {
        return std::nullopt;
    }
    // A document can parse and still break the shortcut rules, for instance with key code 200, so
    // it is checked again here.
    if (!shortcut.isValid() || shortcut.isFnShortcut()) return std::nullopt;
    return shortcut;
}

bool DictationShortcut::save(const std::optional<DictationShortcut>& shortcut, Preferences& to) {
    if (!shortcut || shortcut->isFnShortcut()) {
        // Fn is the default handling, never a stored shortcut.
        to.remove(prefs::keys::dictationShortcut);
        return true;
    }
    // A refused shortcut leaves the stored one in place, unlike an absent one, which removes it.
    if (!shortcut->isValid()) return false;
    try {
        prefs::writeDocument(to, prefs::keys::dictationShortcut, Json(*shortcut));
    } catch (const JsonError&) {
        return false;  // could not be encoded: the stored value stays
    } catch (const Json::exception&) {
        return false;
    }
    return true;
}

bool ShortcutMatcher::handle(const TapSample& sample, const DictationShortcut& shortcut) {
    // These samples return before the modifier state is touched, so they can neither start nor end
    // a hold.
    if (sample.isStamped() || sample.isAutorepeat) return held;

    // Must come before the flags are worked out, since the Fn state and the set of held keys are
    // read below.
    if (sample.kind == TapSample::Kind::flagsChanged) state.update(sample.keyCode, sample.flags, true);

    // The Fn bit of the event itself is ignored (it is also set on arrow and
    // other navigation keys): Fn counts only while key 63 is down.
    std::uint64_t flags = sample.flags & EventFlags::standardModifiers;
    if (state.fnHeld()) flags |= EventFlags::function;

    const auto key = shortcut.keyCode;
    const auto required = shortcut.modifiers;

    if (key == capsLockKeyCode) {
        // One flags-changed event per press: the shortcut works as a toggle.
        if (sample.kind == TapSample::Kind::flagsChanged && sample.keyCode == capsLockKeyCode && flags == required) {
            held = !held;
        }
        // Other samples leave the toggle alone, so letting go of the modifiers does not switch it
        // off.
        return held;
    }

    if (DictationShortcut::isModifierKey(key)) {
        auto all = DictationShortcut::requiredFlags(key, required);
        // An extra modifier spoils the press until no tracked key is held. With Shift as the
        // shortcut, pressing Command ends the hold, and releasing Command while Shift stays down
        // does not start it again.
        if ((flags & ~all) != 0) blocked = true;
        if (state.held.empty()) {
            blocked = false;
        } else if (blocked) {
            held = false;
            return held;
        }
        // The key itself must be down, not just its flag, so the right-hand twin does not trigger
        // a left-hand shortcut.
        held = state.held.contains(key) && flags == all;
        return held;
    }

    if (sample.keyCode == key) {
        if (sample.kind == TapSample::Kind::keyUp) held = false;
        // The modifiers must match exactly at the moment of the press; adding a missing one
        // afterwards does not start a hold.
        if (sample.kind == TapSample::Kind::keyDown) held = flags == required;
    }
    // Checked on every sample that gets here, not just those of the key. For control with a
    // letter, releasing control ends the hold, while adding shift during it changes nothing.
    if ((required & ~flags) != 0) held = false;  // a required modifier was released
    return held;
}

}  // namespace quillbox
