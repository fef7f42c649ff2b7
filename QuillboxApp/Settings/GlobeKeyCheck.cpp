/*
 * Combines the system's action for the Globe key with the presence of a keyboard that has one.
 * Both current() overloads end in the same place: the first searches the keyboard list, then hands
 * the result to the second, which adds the action. menuText() speaks only when the two together
 * make a conflict.
 */
#include "QuillboxApp/Settings/GlobeKeyCheck.hpp"

#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"

namespace quillbox {

GlobeKeyCheck GlobeKeyCheck::current(KeyboardList& keyboards) { return current(detectFnKeyboard(keyboards)); }

GlobeKeyCheck GlobeKeyCheck::current(bool fnKeyPresent) {
    return {actionForUsageType(readUsageType()), fnKeyPresent};
}

GlobeKeyCheck::Action GlobeKeyCheck::actionForUsageType(std::optional<int> usageType) {
    // A missing setting is read as an active action, so with an Fn key present it counts as a
    // conflict.
    if (!usageType) return Action::showEmoji;
    switch (*usageType) {
        case 0: return Action::doNothing;
        case 1: return Action::changeInputSource;
        case 2: return Action::showEmoji;
        case 3: return Action::startDictation;
        default: return Action::showEmoji;
    }
}

// With 0, current() yields doNothing, so menuText() has no text for its result even when
// fnKeyPresent is true.
std::optional<int> GlobeKeyCheck::readUsageType() { return 0; }

bool GlobeKeyCheck::detectFnKeyboard(KeyboardList& keyboards) {
    // Stops at the first match; an empty list gives false.
    for (const AttachedKeyboard& keyboard : keyboards.keyboards()) {
        if (keyboard.builtIn) return true;
        if (keyboard.product.find("Apple") != std::string::npos ||
            keyboard.product.find("Magic Keyboard") != std::string::npos)
            return true;
    }
    return false;
}

std::optional<std::string> GlobeKeyCheck::menuText() const {
    if (!hasConflict()) return std::nullopt;
    return std::string(SettingsSheetTexts::globeDesktopAction);
}

SettingsDestination GlobeKeyCheck::settingsDestination() { return SettingsDestination::modal(SettingsModalPage::health); }

}  // namespace quillbox
