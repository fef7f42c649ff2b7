#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/ModifierState.hpp"
#include "QuillboxCore/Gestures/TapSample.hpp"

namespace quillbox {

// Turns the key events of one recording into a dictation shortcut and knows
// when the recording is complete: a chord is recorded as its last valid
// candidate once every key is up. An absent draft is the default, the Fn /
// Globe key alone. Main thread only.
class ShortcutRecorder {
public:
    explicit ShortcutRecorder(std::optional<DictationShortcut> draft = std::nullopt) : draft(std::move(draft)) {}

    std::optional<DictationShortcut> draft;
    bool isRecording = false;
    bool canSave = false;
    std::optional<std::string> error;
    // Called after every change the sheet must show.
    std::function<void()> onChange;

    void beginRecording();
    // Ends an open recording, bringing back the draft and Save state it began with.
    void cancelRecording();
    // Chooses the default; an open recording ends without restoring.
    void useDefault();
    // One key event of the recording, with the typed characters of a key-down.
    void handle(const TapSample& sample, const std::optional<std::string>& characters);

    // The display name of a key: the named keys, then the function keys, then
    // the typed characters in upper case, else "Key <code>".
    static std::string keyName(std::uint16_t keyCode, const std::optional<std::string>& characters);

    static constexpr std::string_view unrecordableKey = "That key could not be recorded. Try another key.";
    // Escape cancels a take, so no shortcut may use it: pressing it ends the
    // recording as Cancel does, with this word; the next Escape leaves.
    static constexpr std::string_view escapeRefused =
        "Escape cancels a take, so it cannot be the shortcut. Press Escape again to leave.";

private:
    // Ends an open recording with the draft and Save state it began with.
    void restorePrior(std::optional<std::string> word);
    void changed() {
        if (onChange) onChange();
    }

    ModifierState state_;
    std::optional<DictationShortcut> pending_;
    bool keyHeld_ = false;
    std::optional<DictationShortcut> priorDraft_;
    bool priorCanSave_ = false;
};

}  // namespace quillbox
