#pragma once

// What the advanced sheet shows, as plain values read from the settings
// model and the application's actions: the RECOGNITION switches (the
// microphone priority rows follow them), TONE DETAILS, DELIVERY with one
// switch per known terminal, and FILES & KEYS; the STORAGE section between
// the last two is the audio retention section. Every control names what it
// changes; toggle() and press() dispatch to the model's setters and the
// actions. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/SettingsDestinations.hpp"

namespace quillbox {

class SettingsModel;

// What a row's control changes.
struct AdvancedControl {
    enum class Kind {
        none,
        boostSavedWords,
        learnCorrections,
        editorHints,
        fillers,
        spokenCommands,
        numbers,
        lowercaseStarts,
        dropFinalFullStop,
        terminal,
        editDictionary,
        remapFn,
    };
    Kind kind = Kind::none;
    // The terminal's identifier, for Kind::terminal.
    std::string bundleID;

    bool operator==(const AdvancedControl&) const = default;
};

struct AdvancedRow {
    // A switch, a button, or no control.
    enum class Shape { toggle, button, plain };
    Shape shape = Shape::toggle;
    AdvancedControl control;
    std::string title;
    std::optional<std::string> detail;
    // The control's accessibility identifier; empty when it has none.
    std::string identifier;
    bool on = false;
    bool enabled = true;
    // A button's title.
    std::string buttonTitle;

    bool operator==(const AdvancedRow&) const = default;
};

struct AdvancedSection {
    std::string eyebrow;
    std::optional<std::string> footer;
    std::vector<AdvancedRow> rows;

    bool operator==(const AdvancedSection&) const = default;
};

struct AdvancedScreen {
    AdvancedSection recognition;
    AdvancedSection toneDetails;
    AdvancedSection delivery;
    AdvancedSection filesAndKeys;
    // The level is Off and no rule or context sets a level above it.
    bool cleanupOffEverywhere = false;

    bool operator==(const AdvancedScreen&) const = default;

    static AdvancedScreen of(const SettingsModel& model, const SettingsActions& actions);
};

namespace AdvancedPage {
// The eyebrows in page order: RECOGNITION, TONE DETAILS, DELIVERY, STORAGE, FILES & KEYS.
std::vector<std::string> sectionOrder();
// The boost row's detail: the fixed text, followed by a space, the status
// text and "." while the boost is on and the status says something.
std::string boostDetail(bool boostOn, const std::string& statusText);
// A switch of the page turned to `on`. The remap switch calls toggleRemap
// once whatever `on` is.
void toggle(SettingsModel& model, const SettingsActions& actions, const AdvancedControl& control, bool on);
// A button of the page pressed.
void press(const SettingsActions& actions, const AdvancedControl& control);
}  // namespace AdvancedPage

}  // namespace quillbox
