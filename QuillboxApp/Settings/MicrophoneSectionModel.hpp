#pragma once

// What the microphone rows show of the microphone settings model, as plain
// values computed afresh from the model at each redraw: the General sheet's
// pop-up with its extra entries, the status line and the error note; and the
// advanced page's priority rows (the ranked entries with their move and
// remove buttons, the add menu, the fallback switch and its notes), or the
// single "Use priority list" row while the list is not in force.
//
// The enabled states only mirror the store's rules (at most 32 entries; an
// enabled list without entries needs the fallback); a rule broken anyway
// shows the model's error. Reading goes through the model's observable
// properties, so a tracked evaluation follows every source. Main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"

namespace quillbox {

struct MicrophoneEntry {
    std::string label;
    MicrophoneChoice value;
    bool operator==(const MicrophoneEntry&) const = default;
};

struct MicrophoneSectionScreen {
    // "System Default", "Priority list", the inputs, then the disconnected
    // preferred microphone with " (unavailable)" and "Choose an input" for
    // an unreadable setting, each only when it applies.
    std::vector<MicrophoneEntry> entries;
    // The entry equal to the model's choice.
    std::optional<std::size_t> selected;
    std::string status;
    // The model's error, shown as a red note.
    std::optional<std::string> error;

    bool operator==(const MicrophoneSectionScreen&) const = default;

    static MicrophoneSectionScreen of(const MicrophoneSettingsModel& model);
};

struct MicrophonePriorityRow {
    std::string uid;
    // The stored name, without any suffix (for the buttons' labels).
    std::string name;
    // The name, followed by " (unavailable)" when no input has the uid.
    std::string title;
    bool canMoveUp = false;
    bool canMoveDown = false;
    bool canRemove = false;
    std::string moveUpLabel;
    std::string moveDownLabel;
    std::string removeLabel;

    bool operator==(const MicrophonePriorityRow&) const = default;
};

struct MicrophonePriorityScreen {
    // The list's rows are shown (the choice is the enabled list); otherwise
    // only the "Use priority list" row.
    bool listShown = false;
    std::vector<MicrophonePriorityRow> rows;
    // The inputs not yet listed, in the listing's order.
    std::vector<PreferredMicrophone> addItems;
    bool addEnabled = false;
    bool fallbackOn = false;
    bool fallbackEnabled = false;
    // The notes under the fallback switch, in order.
    std::vector<std::string> notes;

    bool operator==(const MicrophonePriorityScreen&) const = default;

    static MicrophonePriorityScreen of(const MicrophoneSettingsModel& model);
};

namespace MicrophoneSection {
// The pop-up's pick: an entry equal to the current choice does nothing
// (a disconnected preferred microphone is already the choice); any other
// selects it.
void pick(MicrophoneSettingsModel& model, const MicrophoneChoice& value);
}  // namespace MicrophoneSection

}  // namespace quillbox
