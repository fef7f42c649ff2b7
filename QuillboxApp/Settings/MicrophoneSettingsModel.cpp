/*
 * Edits the two stored microphone records and publishes what they and the connected inputs amount
 * to. refresh() is where records and listings become published values; the changing operations
 * write first and then go through finish(), so what gets published is what was read back. List
 * edits share editPriority(), which starts from the stored record rather than the published copy.
 * A step run through attempt() that throws ends its operation before finish(), so onChanged is not
 * called.
 */
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"

#include <algorithm>
#include <exception>

#include "QuillboxApp/Settings/SettingsTexts.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

// The result points into `inputs`, so it is good only while that vector lives unchanged; callers
// hold the listing in a local while they use it.
const MicrophoneDevice* findInput(const std::vector<MicrophoneDevice>& inputs, const std::string& uid) {
    const auto found =
        std::find_if(inputs.begin(), inputs.end(), [&](const MicrophoneDevice& input) { return input.uid == uid; });
    return found == inputs.end() ? nullptr : &*found;
}

// Gives the first match, so of two entries with the same uid only the higher ranked one is found.
std::optional<std::size_t> position(const std::vector<PreferredMicrophone>& devices, const std::string& uid) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const PreferredMicrophone& device) { return device.uid == uid; });
    if (found == devices.end()) return std::nullopt;
    return static_cast<std::size_t>(found - devices.begin());
}

// The entry `offset` places from `from`, when it lies inside a list of `count`.
std::optional<std::size_t> neighbour(std::size_t from, int offset, std::size_t count) {
    // Signed arithmetic, because the step up from index 0 must give -1 and be refused; in
    // std::size_t it would wrap to a huge index. In a list of 3, index 2 with +1 gives 3 and is
    // refused as well.
    const auto target = static_cast<long long>(from) + offset;
    if (target < 0 || target >= static_cast<long long>(count)) return std::nullopt;
    return static_cast<std::size_t>(target);
}

// The name is kept beside the uid, so an entry can still be worded once its input is no longer
// connected.
PreferredMicrophone entryOf(const MicrophoneDevice& input) { return {input.uid, input.name}; }

}  // namespace

MicrophoneSettingsModel::MicrophoneSettingsModel(std::shared_ptr<Preferences> defaults,
                                                 std::function<void()> onChanged, AudioHardware& hardware)
    : MicrophoneSettingsModel(
          std::move(defaults), std::move(onChanged), [&hardware] { return MicrophoneDevice::available(hardware); },
          [&hardware] { return hardware.defaultInputDevice(); }) {}

MicrophoneSettingsModel::MicrophoneSettingsModel(std::shared_ptr<Preferences> defaults,
                                                 std::function<void()> onChanged, ListDevices devices,
                                                 DefaultInput defaultInput)
    : defaults_(std::move(defaults)),
      onChanged_(std::move(onChanged)),
      devices_(std::move(devices)),
      defaultInput_(std::move(defaultInput)) {}

std::optional<MicrophonePriority> MicrophoneSettingsModel::storedPriority() const {
    return MicrophonePriority::load(*defaults_);
}

void MicrophoneSettingsModel::refresh() {
    // Worked out in full first and published at the end, so that a refresh
    // that finds what the last one found publishes nothing.
    auto nextChoice = MicrophoneChoice::systemDefault();
    // Starts from the published list: if reading the record throws, the last list read stays
    // published beside the invalid choice.
    auto nextPriority = priority.get();
    std::optional<PreferredMicrophone> nextPreferred;
    std::optional<std::string> nextError;
    try {
        nextPriority = storedPriority();
        // An enabled list wins outright, and the preferred record is then not even read, so an
        // unreadable one goes unreported while the list is in force.
        if (nextPriority && nextPriority->enabled) {
            nextChoice = MicrophoneChoice::priorityList();
        } else {
            nextPreferred = PreferredMicrophone::load(*defaults_);
            if (nextPreferred) nextChoice = MicrophoneChoice::device(nextPreferred->uid);
        }
    } catch (const std::exception& failure) {
        nextPreferred.reset();
        nextChoice = MicrophoneChoice::invalidPreference();
        nextError = failure.what();
    }

    std::vector<MicrophoneDevice> nextInputs;
    std::optional<std::string> nextDefaultName;
    // Kept apart from the records' block: a failed listing empties the inputs but leaves the
    // choice just derived from the records.
    try {
        nextInputs = devices_();
        if (const auto id = defaultInput_()) {
            const auto found = std::find_if(nextInputs.begin(), nextInputs.end(),
                                            [&](const MicrophoneDevice& input) { return input.input.id == *id; });
            if (found != nextInputs.end()) nextDefaultName = found->name;
        }
    } catch (const std::exception& failure) {
        nextInputs.clear();
        nextDefaultName.reset();
        // Replaces a record's error text, so when both reads fail the listing's text is the one
        // shown.
        nextError = failure.what();
    }

    priority.set(std::move(nextPriority));
    preferred.set(std::move(nextPreferred));
    choice.set(std::move(nextChoice));
    inputs.set(std::move(nextInputs));
    systemDefaultName.set(std::move(nextDefaultName));
    // With no failure this writes an empty value, which is what clears the text of an earlier one.
    error.set(std::move(nextError));
}

bool MicrophoneSettingsModel::attempt(const std::function<void()>& step) {
    try {
        // Success leaves an earlier `error` standing; it is cleared by the refresh() that follows
        // in finish().
        step();
        return true;
    } catch (const std::exception& failure) {
        error.set(std::string(failure.what()));
        return false;
    }
}

void MicrophoneSettingsModel::finish() {
    // Comes before the callback, so that onChanged already finds the new published values.
    refresh();
    if (onChanged_) onChanged_();
}

void MicrophoneSettingsModel::select(const MicrophoneChoice& next) {
    if (std::holds_alternative<MicrophoneChoice::InvalidPreference>(next.value)) return;

    if (std::holds_alternative<MicrophoneChoice::PriorityList>(next.value)) {
        MicrophonePriority list;
        try {
            // A stored list keeps its entries and its fallback setting; only the enabled flag
            // changes when it comes back into force.
            if (auto stored = storedPriority()) list = std::move(*stored);
        } catch (const std::exception&) {
            // An unreadable list is replaced by a fresh one.
        }
        list.enabled = true;
        // An empty list is seeded with one entry: a preferred microphone A gives [A], connected or
        // not; without one, inputs [B, C] give [B]. With neither, the list goes to save() empty.
        if (list.devices.empty()) {
            if (const auto held = preferred.get()) {
                list.devices.push_back(*held);
            } else if (const auto listed = inputs.get(); !listed.empty()) {
                list.devices.push_back(entryOf(listed.front()));
            }
        }
        // The preferred record is left as stored; refresh() passes over it while the list is
        // enabled.
        if (!attempt([&] { list.save(*defaults_); })) return;
        finish();
        return;
    }

    // Stays empty for the system default, and saving the empty value drops the preferred record.
    std::optional<PreferredMicrophone> nextPreferred;
    if (const auto* device = std::get_if<MicrophoneChoice::Device>(&next.value)) {
        const auto listed = inputs.get();
        const auto* input = findInput(listed, device->uid);
        // Only an input of the last listing can be chosen. Stopping here, before any write, leaves
        // the stored choice in force.
        if (input == nullptr) {
            error.set(std::string(CaptureError::selectedMicrophoneUnavailable().what()));
            return;
        }
        nextPreferred = entryOf(*input);
    }
    // Written before the list is touched: if this fails, an enabled list is still enabled and goes
    // on deciding.
    if (!attempt([&] { PreferredMicrophone::save(nextPreferred, *defaults_); })) return;

    std::optional<MicrophonePriority> list;
    try {
        list = storedPriority();
    } catch (const std::exception&) {
        // Removed below like an absent one; the failed read is not reported.
    }
    if (list) {
        // Disabled rather than deleted, so the ranking is there when the list is chosen again.
        list->enabled = false;
        if (!attempt([&] { list->save(*defaults_); })) return;
    } else {
        defaults_->remove(prefs::keys::microphonePriority);
    }
    finish();
}

void MicrophoneSettingsModel::editPriority(const std::function<bool(MicrophonePriority&)>& change) {
    std::optional<MicrophonePriority> list;
    // `change` gets the record as stored at this moment, so an edit builds on the latest entries
    // even when the published copy is older.
    if (!attempt([&] { list = storedPriority(); })) return;
    if (!list || !change(*list)) return;
    if (!attempt([&] { list->save(*defaults_); })) return;
    finish();
}

void MicrophoneSettingsModel::addToPriority(const std::string& uid) {
    const auto listed = inputs.get();
    const auto* input = findInput(listed, uid);
    if (input == nullptr) return;
    if (const auto held = priority.get(); held && position(held->devices, uid)) return;
    const auto entry = entryOf(*input);
    editPriority([&](MicrophonePriority& list) {
        list.devices.push_back(entry);
        return true;
    });
}

void MicrophoneSettingsModel::movePriority(const std::string& uid, int offset) {
    const auto held = priority.get();
    if (!held || held->devices.empty()) return;
    const auto shown = position(held->devices, uid);
    // Checked against the published list first, so a move past either end returns without reading
    // the store.
    if (!shown || !neighbour(*shown, offset, held->devices.size())) return;
    // The record may have changed since it was shown: the entries to swap
    // are found again in the one read now.
    editPriority([&](MicrophonePriority& list) {
        const auto from = position(list.devices, uid);
        if (!from) return false;
        const auto to = neighbour(*from, offset, list.devices.size());
        if (!to) return false;
        // Moving C by -1 in [A, B, C] swaps indexes 2 and 1 and gives [A, C, B].
        std::swap(list.devices[*from], list.devices[*to]);
        return true;
    });
}

void MicrophoneSettingsModel::removeFromPriority(const std::string& uid) {
    editPriority([&](MicrophonePriority& list) {
        std::erase_if(list.devices, [&](const PreferredMicrophone& device) { return device.uid == uid; });
        return true;
    });
}

void MicrophoneSettingsModel::setFallbackToDefault(bool fallback) {
    editPriority([&](MicrophonePriority& list) {
        list.fallbackToDefault = fallback;
        return true;
    });
}

std::string MicrophoneSettingsModel::statusText() const {
    using namespace SettingsTexts;
    const auto listed = inputs.get();
    const auto held = priority.get();
    if (std::holds_alternative<MicrophoneChoice::PriorityList>(choice.get().value) && held) {
        // Entries are tried in rank order: with [A, B, C] stored and only B and C connected, the
        // line names B. The name is the stored one, not the listing's.
        for (const auto& entry : held->devices)
            if (findInput(listed, entry.uid)) return std::string(nextUses) + entry.name + std::string(firstInList);
        return std::string(held->fallbackToDefault ? noListedFallsBack : noListedReconnect);
    }
    const auto chosen = preferred.get();
    // Tested before the empty listing, so a missing preferred microphone is named even when no
    // input is connected at all.
    if (chosen && !findInput(listed, chosen->uid)) return chosen->name + std::string(deviceUnavailable);
    if (listed.empty()) return std::string(noMicrophone);
    if (chosen) return std::string(usesThisMicrophone);
    const auto name = systemDefaultName.get();
    return std::string(followsDefault) + (name ? " (" + *name + ")." : ".");
}

}  // namespace quillbox
