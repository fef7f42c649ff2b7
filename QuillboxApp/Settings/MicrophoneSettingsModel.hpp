#pragma once

// The user's choice of the input the next dictation records from: the
// system default input, one preferred microphone, or a ranked priority list
// whose first connected entry is taken (optionally falling back to the
// default). The two stored records ("microphone.preferred" and
// "microphone.priority") are the contract with the capture path, which reads
// them at the start of every take; this model only edits them, lists the
// connected inputs and words a status line. It never records.
//
// Main thread only. Every operation is synchronous and reports a failure
// only through `error`, never by throwing. A changing operation whose writes
// all succeed refreshes and then calls onChanged; one whose read or write
// fails sets `error` and stops, calling nothing. An operation with nothing to
// do touches nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/AudioHardware/AudioHardware.hpp"
#include "QuillboxApp/AudioCapture/InputDevices.hpp"
#include "Support/Observable/Observable.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

// What the next dictation uses.
struct MicrophoneChoice {
    // Follow the system default input; no preferred record.
    struct SystemDefault {
        bool operator==(const SystemDefault&) const = default;
    };
    // The preferred microphone with this uid.
    struct Device {
        std::string uid;
        bool operator==(const Device&) const = default;
    };
    // The priority list is stored and enabled.
    struct PriorityList {
        bool operator==(const PriorityList&) const = default;
    };
    // A stored record could not be read; shown as "Choose an input".
    struct InvalidPreference {
        bool operator==(const InvalidPreference&) const = default;
    };

    std::variant<SystemDefault, Device, PriorityList, InvalidPreference> value;

    static MicrophoneChoice systemDefault() { return {SystemDefault{}}; }
    static MicrophoneChoice device(std::string uid) { return {Device{std::move(uid)}}; }
    static MicrophoneChoice priorityList() { return {PriorityList{}}; }
    static MicrophoneChoice invalidPreference() { return {InvalidPreference{}}; }

    bool operator==(const MicrophoneChoice&) const = default;
};

class MicrophoneSettingsModel {
public:
    // Lists the connected inputs; may throw (its what() becomes `error`).
    using ListDevices = std::function<std::vector<MicrophoneDevice>()>;
    // The system's current default input; none when there is none.
    using DefaultInput = std::function<std::optional<std::uint32_t>()>;

    // Over the sound server: its recording sources (monitors left out) and
    // its default source. The hardware must outlive the model.
    MicrophoneSettingsModel(std::shared_ptr<Preferences> defaults, std::function<void()> onChanged,
                            AudioHardware& hardware);
    // Over other listings (tests). Creation reads nothing: the creator calls refresh().
    MicrophoneSettingsModel(std::shared_ptr<Preferences> defaults, std::function<void()> onChanged,
                            ListDevices devices, DefaultInput defaultInput);
    MicrophoneSettingsModel(const MicrophoneSettingsModel&) = delete;
    MicrophoneSettingsModel& operator=(const MicrophoneSettingsModel&) = delete;

    // Published; each notifies only when the value written differs.
    Observable<MicrophoneChoice> choice{MicrophoneChoice::systemDefault()};
    // The inputs as last listed, in the listing's order.
    Observable<std::vector<MicrophoneDevice>> inputs;
    // The priority record as last read.
    Observable<std::optional<MicrophonePriority>> priority;
    // The preferred record as last read; none while the priority list is enabled.
    Observable<std::optional<PreferredMicrophone>> preferred;
    // The text of the last failure; cleared by the next refresh.
    Observable<std::optional<std::string>> error;
    // The name of the system default input when it is among `inputs`.
    Observable<std::optional<std::string>> systemDefaultName;

    // Re-reads both records and the inputs and derives the published values.
    // An unreadable record gives invalidPreference and the store's error
    // text; it is left stored until the user chooses again.
    void refresh();
    // Makes that source the one in force. Choosing a device or the system
    // default writes (or removes) the preferred record and disables the
    // stored list (removing it when it is absent or unreadable); choosing the
    // list enables it, seeded with the preferred device or else the first
    // input when it is empty. invalidPreference does nothing.
    void select(const MicrophoneChoice& choice);
    // Appends a connected input to the stored list (never twice, at most 32).
    void addToPriority(const std::string& uid);
    // Swaps a listed entry with the one `offset` places away (-1 up, +1
    // down), found in the record as read now; a uid or neighbour missing
    // there does nothing.
    void movePriority(const std::string& uid, int offset);
    // Removes every entry with this uid from the stored list.
    void removeFromPriority(const std::string& uid);
    void setFallbackToDefault(bool fallback);

    // The one-line status under the microphone row.
    std::string statusText() const;

private:
    // The priority record as stored now; none when absent. Throws on an unreadable one.
    std::optional<MicrophonePriority> storedPriority() const;
    // Runs a read or write of the records; on failure sets `error` to its
    // text and returns false.
    bool attempt(const std::function<void()>& step);
    // Reads the stored list, changes it and writes it back: the common road
    // of the list's edits. A failed read is reported, an absent list does
    // nothing, and `change` returning false stops without a write.
    void editPriority(const std::function<bool(MicrophonePriority&)>& change);
    void finish();

    std::shared_ptr<Preferences> defaults_;
    std::function<void()> onChanged_;
    ListDevices devices_;
    DefaultInput defaultInput_;
};

}  // namespace quillbox
