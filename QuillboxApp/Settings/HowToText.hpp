#pragma once

// The how-to text of the help menu's alert, which the first-run setup shows too.

#include <optional>
#include <string>

#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/HotKeyProcessor.hpp"

namespace quillbox {

struct HowToText {
    // Four paragraphs separated by a blank line, naming the dictation key
    // ("Fn" without a custom shortcut, else the shortcut's display name) and
    // worded for the recording mode: a toggle, or a Caps Lock shortcut, is
    // pressed to start and again to stop.
    static std::string usageText(const std::optional<DictationShortcut>& shortcut, RecordingMode mode);
};

}  // namespace quillbox
