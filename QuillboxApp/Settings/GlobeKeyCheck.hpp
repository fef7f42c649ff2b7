#pragma once

// What the system does with the Globe key, as far as dictation cares. Linux
// has no such setting, so nothing reads one here: the health record's Globe
// field stays empty unless a writer supplies a finding.

namespace quillbox {

struct GlobeKeyCheck {
    enum class Action { doNothing, changeInputSource, showEmoji, startDictation };

    Action action = Action::doNothing;
    // Whether a keyboard with an Fn key was found.
    bool fnKeyPresent = false;

    // The key would fire a system action as well as dictation.
    bool hasConflict() const noexcept { return fnKeyPresent && action != Action::doNothing; }

    bool operator==(const GlobeKeyCheck&) const = default;
};

}  // namespace quillbox
