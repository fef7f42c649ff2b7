/*
 * Translates raw keyboard samples into the snapshots the gesture code understands, with the fn
 * modifier standing for the dictation key whatever its source. map picks the path: a custom
 * shortcut goes through shortcutMatcher, while Fn and a remapped key share mapDictationKey. The
 * held state is kept between samples, so samples must arrive in order. A press that is not clean
 * carries foreignKeyMarker as its key, which keeps it from matching a modifier-only hotkey.
 */
#include "QuillboxCore/Gestures/HotkeyInput.hpp"

#include "QuillboxCore/Gestures/EventFlags.hpp"

namespace quillbox {

namespace {

// The Globe key's own code, ignored by all hotkey code.
constexpr std::uint16_t globeKeyCode = 179;

}  // namespace

std::string_view statusText(HotkeyHealth health) {
    switch (health) {
        case HotkeyHealth::listening: return "Hotkey: listening";
        case HotkeyHealth::off: return "Hotkey: off";
        case HotkeyHealth::recovering: return "Hotkey: recovering";
        case HotkeyHealth::secureInputOn: return "Hotkey: secure input on";
    }
    // Reached just for a value outside the enumerators.
    return {};
}

// Each source keeps its own record of being held, so the answer depends on which source is set.
bool HotkeyInputMapper::isHeld() const {
    if (std::holds_alternative<HotkeySource::Remapped>(source.value)) return remapKeyHeld;
    if (std::holds_alternative<HotkeySource::Shortcut>(source.value)) return shortcutMatcher.held;
    return state.fnHeld();
}

Modifiers HotkeyInputMapper::heldModifiers() const {
    auto modifiers = state.modifiers();
    // Makes a remapped key look like Fn to the code that receives the snapshot.
    if (remapKeyHeld) modifiers.modifiers.insert(Modifier::fn);
    return modifiers;
}

std::optional<HotkeyInputMapper::Mapped> HotkeyInputMapper::map(const TapSample& sample,
                                                                const OtherKeysHeld& otherKeysHeld) {
    // Dropped before any held state changes.
    if (sample.isStamped()) return std::nullopt;
    if (const auto* custom = std::get_if<HotkeySource::Shortcut>(&source.value)) {
        // A copy: the matcher lives in this mapper, the source must not change under it.
        const DictationShortcut shortcut = custom->shortcut;
        return mapShortcut(sample, shortcut, otherKeysHeld);
    }
    return mapDictationKey(sample, otherKeysHeld);
}

std::optional<HotkeyInputMapper::Mapped> HotkeyInputMapper::mapShortcut(const TapSample& sample,
                                                                        const DictationShortcut& shortcut,
                                                                        const OtherKeysHeld& otherKeysHeld) {
    // Returning before the matcher runs keeps repeats and the Globe key from changing its state.
    if (sample.isAutorepeat || sample.keyCode == globeKeyCode) return std::nullopt;

    // Must be read before handle updates the matcher; press and release are found by comparing the
    // two values.
    const bool wasHeld = shortcutMatcher.held;
    const bool nowHeld = shortcutMatcher.handle(sample, shortcut);
    const auto snapshot = [&](std::optional<Key> key, Modifiers modifiers) {
        return Mapped{KeyEvent{key, std::move(modifiers)}, sample.timestamp};
    };
    const bool isKeyDownOfOtherKey = sample.kind == TapSample::Kind::keyDown && sample.keyCode != shortcut.keyCode;

    if (nowHeld && !wasHeld) {
        std::optional<Key> key;
        // Without a callback, no other key is taken to be down.
        if (otherKeysHeld && otherKeysHeld()) key = foreignKeyMarker;
        return snapshot(key, Modifiers{Modifier::fn});
    }
    // The snapshot is empty even if other modifiers are still down, which lets a processor that
    // was ignoring input start afresh.
    if (!nowHeld && wasHeld) return snapshot(std::nullopt, Modifiers{});
    if (nowHeld) {
        if (sample.kind == TapSample::Kind::flagsChanged) {
            // For a shortcut that needs Command (0x100000), flags of 0x120000 leave 0x20000, so
            // the added Shift is foreign. Caps Lock is outside the mask and does not count.
            auto foreign = sample.flags & EventFlags::shortcutModifiers &
                           ~DictationShortcut::requiredFlags(shortcut.keyCode, shortcut.modifiers);
            if (foreign != 0) return snapshot(foreignKeyMarker, Modifiers{Modifier::fn});
            return std::nullopt;
        }
        if (isKeyDownOfOtherKey) return snapshot(Key{sample.keyCode}, Modifiers{Modifier::fn});
        return std::nullopt;
    }
    // Released before and after: during a hands-free recording, Escape and
    // foreign keys still reach the engine.
    if (lockedRecording && isKeyDownOfOtherKey) return snapshot(Key{sample.keyCode}, Modifiers{});
    return std::nullopt;
}

// Serves both Fn and a remapped key. Tracked state has to be updated before a snapshot is taken,
// because the snapshot reads the held modifiers at that moment.
std::optional<HotkeyInputMapper::Mapped> HotkeyInputMapper::mapDictationKey(const TapSample& sample,
                                                                            const OtherKeysHeld& otherKeysHeld) {
    const auto* remapped = std::get_if<HotkeySource::Remapped>(&source.value);
    const auto snapshot = [&](std::optional<Key> key) {
        return Mapped{KeyEvent{key, heldModifiers()}, sample.timestamp};
    };
    // The dictation key pressed while a foreign modifier or another key is
    // already down arrives with the marker, so it is not a clean press.
    const auto markerUnlessClean = [&]() -> std::optional<Key> {
        // The mask leaves Fn out, so the dictation key's own flag does not spoil its press.
        if ((sample.flags & EventFlags::standardModifiers) != 0) return foreignKeyMarker;
        if (otherKeysHeld && otherKeysHeld()) return foreignKeyMarker;
        return std::nullopt;
    };

    switch (sample.kind) {
        case TapSample::Kind::flagsChanged: {
            const bool wasHeld = isHeld();
            state.update(sample.keyCode, sample.flags, remapped == nullptr);
            std::optional<Key> key;
            // Checked just on the change to held. Flag changes do not alter remapKeyHeld, so with
            // a remapped key this stays empty.
            if (!wasHeld && isHeld()) key = markerUnlessClean();
            // Sent whether or not the dictation key is held, so the receiver also learns when the
            // modifiers are up again.
            return snapshot(key);
        }
        case TapSample::Kind::keyDown: {
            if (sample.keyCode == globeKeyCode || sample.isAutorepeat) return std::nullopt;
            if (remapped && sample.keyCode == remapped->keyCode) {
                if (remapKeyHeld) return std::nullopt;
                // Set before the snapshot so that it already contains fn; a second key-down
                // without a key-up is ignored above.
                remapKeyHeld = true;
                return snapshot(markerUnlessClean());
            }
            // Ordinary typing yields nothing here unless the dictation key is held; Escape also
            // passes during a locked recording so that it can cancel.
            if (isHeld() || (sample.keyCode == Key::escape.code && lockedRecording)) {
                return snapshot(Key{sample.keyCode});
            }
            return std::nullopt;
        }
        case TapSample::Kind::keyUp:
            // A key-up with no recorded key-down is ignored. Clearing the flag first leaves the
            // remapped key's fn out of the snapshot, which reports the release.
            if (remapped && sample.keyCode == remapped->keyCode && remapKeyHeld) {
                remapKeyHeld = false;
                return snapshot(std::nullopt);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quillbox
