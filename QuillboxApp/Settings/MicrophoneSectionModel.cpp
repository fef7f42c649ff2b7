/*
 * Turns the microphone settings model into plain values for two views: the input pop-up and the
 * priority list. Both of() functions read the model once into locals and build a whole screen from
 * them, so names, states and selection come from the same reading. A changed model therefore needs
 * a new screen. A pick travels the other way, through MicrophoneSection::pick().
 */
#include "QuillboxApp/Settings/MicrophoneSectionModel.hpp"

#include <algorithm>

#include "QuillboxApp/Settings/SettingsPageTexts.hpp"

namespace quillbox {

namespace Texts = SettingsPageTexts;

namespace {

bool connected(const std::vector<MicrophoneDevice>& inputs, const std::string& uid) {
    return std::any_of(inputs.begin(), inputs.end(), [&](const MicrophoneDevice& input) { return input.uid == uid; });
}

}  // namespace

MicrophoneSectionScreen MicrophoneSectionScreen::of(const MicrophoneSettingsModel& model) {
    const std::vector<MicrophoneDevice> inputs = model.inputs.get();
    const std::optional<PreferredMicrophone> preferred = model.preferred.get();
    const MicrophoneChoice choice = model.choice.get();

    MicrophoneSectionScreen screen;
    screen.entries.push_back({std::string(Texts::systemDefaultEntry), MicrophoneChoice::systemDefault()});
    screen.entries.push_back({std::string(Texts::priorityListEntry), MicrophoneChoice::priorityList()});
    for (const MicrophoneDevice& input : inputs)
        screen.entries.push_back({input.name, MicrophoneChoice::device(input.uid)});
    // A connected preferred input is already among the entries; only an absent one is added,
    // marked as unavailable, so that the stored choice can still be shown.
    if (preferred && !connected(inputs, preferred->uid))
        screen.entries.push_back(
            {preferred->name + std::string(Texts::unavailableSuffix), MicrophoneChoice::device(preferred->uid)});
    if (choice == MicrophoneChoice::invalidPreference())
        screen.entries.push_back({std::string(Texts::chooseAnInput), MicrophoneChoice::invalidPreference()});
    // The index counts the two fixed entries: with inputs A and B and B chosen, the entries are
    // default, list, A, B and selected becomes 3. If nothing matches, selected keeps its initial
    // value.
    for (std::size_t i = 0; i < screen.entries.size(); ++i) {
        if (screen.entries[i].value == choice) {
            screen.selected = i;
            break;
        }
    }
    screen.status = model.statusText();
    screen.error = model.error.get();
    return screen;
}

MicrophonePriorityScreen MicrophonePriorityScreen::of(const MicrophoneSettingsModel& model) {
    MicrophonePriorityScreen screen;
    const std::optional<MicrophonePriority> priority = model.priority.get();
    // Unless the priority list is chosen and present, the screen goes back with its initial
    // values.
    if (!(model.choice.get() == MicrophoneChoice::priorityList()) || !priority) return screen;

    const std::vector<MicrophoneDevice> inputs = model.inputs.get();
    const std::vector<PreferredMicrophone>& listed = priority->devices;
    screen.listShown = true;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const PreferredMicrophone& entry = listed[i];
        MicrophonePriorityRow row;
        row.uid = entry.uid;
        row.name = entry.name;
        row.title = entry.name + (connected(inputs, entry.uid) ? "" : std::string(Texts::unavailableSuffix));
        // In a list of three, the first row can only move down, the last only up, and the middle
        // one both ways.
        row.canMoveUp = i > 0;
        row.canMoveDown = i + 1 < listed.size();
        // The last device stays while the fallback is off, because removing it would leave no
        // input to use.
        row.canRemove = !(listed.size() == 1 && !priority->fallbackToDefault);
        row.moveUpLabel = "Move " + entry.name + " up";
        row.moveDownLabel = "Move " + entry.name + " down";
        row.removeLabel = "Remove " + entry.name;
        screen.rows.push_back(std::move(row));
    }
    // Offers only connected inputs that are not in the list yet, compared by uid, so two devices
    // with the same name stay distinct.
    for (const MicrophoneDevice& input : inputs) {
        const bool isListed = std::any_of(listed.begin(), listed.end(),
                                          [&](const PreferredMicrophone& entry) { return entry.uid == input.uid; });
        if (!isListed) screen.addItems.push_back({input.uid, input.name});
    }
    // At the maximum the add control is disabled, although addItems may still hold entries.
    screen.addEnabled = listed.size() < MicrophonePriority::maximumDevices;
    screen.fallbackOn = priority->fallbackToDefault;
    // With an empty list the fallback is the only source left, so its switch is locked and a note
    // says why.
    screen.fallbackEnabled = !listed.empty();
    if (listed.empty()) screen.notes.emplace_back(Texts::fallbackNeeded);
    screen.notes.emplace_back(Texts::priorityNote);
    return screen;
}

namespace MicrophoneSection {

void pick(MicrophoneSettingsModel& model, const MicrophoneChoice& value) {
    // Picking the current value again does not reach select().
    if (value == model.choice.get()) return;
    model.select(value);
}

}  // namespace MicrophoneSection

}  // namespace quillbox
