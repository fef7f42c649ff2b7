/*
 * Chooses the input device to record from, out of the stored preferences and what the hardware
 * reports. CaptureInputSelection::current loads the preferences, lists the usable microphones and
 * passes both to resolve, which does the choosing without touching hardware or storage. An enabled
 * priority list comes first, then the single preferred microphone, then the system default.
 * Microphones are matched by uid, and the default by its device id. A stored choice that cannot be
 * read or found raises a CaptureError; the default steps in only where nothing was chosen or the
 * list allows it.
 */
#include "QuillboxApp/AudioCapture/InputDevices.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include <unicode/coll.h>

#include "Support/Json/Json.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

// Device names in the order a file browser lists names: case aside, digits
// by their value ("Mic 9" before "Mic 10").
int compareNames(const std::string& a, const std::string& b) {
    // One collator serves all callers, so comparisons take turns on it.
    static std::mutex mutex;
    static std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Secondary strength ignores case but still tells accented letters apart: "mic" equals
        // "Mic", while "e" and "é" differ.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    // Without a collator the order is by bytes, which puts "Mic 10" before "Mic 9".
    if (!collator) return a.compare(b);
    std::lock_guard lock(mutex);
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(icu::StringPiece(a), icu::StringPiece(b), status);
    return U_FAILURE(status) ? a.compare(b) : static_cast<int>(order);
}

CaptureError unreadable() { return CaptureError::microphonePreferenceUnreadable(); }

// The JSON object of a stored entry; none when nothing is stored or the value
// is not data (a value of the wrong type counts as unset, and is warned about).
std::optional<Json> storedJson(const Preferences& from, std::string_view key) {
    prefs::StoredDocument stored = prefs::readDocument(from, key);
    switch (stored.state) {
    case prefs::StoredDocument::State::absent: return std::nullopt;
    // Kept apart from absent: returning none here would make a damaged choice look like no choice,
    // and recording would go to the default microphone.
    case prefs::StoredDocument::State::undecodable: throw unreadable();
    case prefs::StoredDocument::State::present: break;
    }
    return std::move(stored.object);
}

// Both keys must be present and be strings; other keys are ignored. An empty uid passes here and
// is refused by the callers.
PreferredMicrophone decodeMicrophone(const Json& json) {
    if (!json.is_object() || !json.contains("uid") || !json.contains("name") || !json["uid"].is_string() ||
        !json["name"].is_string())
        throw unreadable();
    return {json["uid"].get<std::string>(), json["name"].get<std::string>()};
}

Json encodeMicrophone(const PreferredMicrophone& microphone) {
    return Json{{"uid", microphone.uid}, {"name", microphone.name}};
}

// Passes the device through or throws, so that a selection never returns a format that cannot be
// opened.
InputDevice usable(const InputDevice& device) {
    if (!device.hasUsableFormat()) throw CaptureError::invalidInputFormat(device.sampleRate, device.channels);
    return device;
}

}  // namespace

// NaN fails the comparison with zero, but infinity passes it, so isfinite is needed as well.
bool InputDevice::hasUsableFormat() const { return sampleRate > 0 && std::isfinite(sampleRate) && channels != 0; }

CaptureError captureError(const AudioHardwareError& error) {
    return CaptureError::engineStartFailed({error.domain(), error.code(), error.step(), error.reason()});
}

// Skips devices that are dead, have no usable format or lack a uid, since a uid is what the
// preferences store and look up. One without a name is listed as "Microphone".
std::vector<MicrophoneDevice> MicrophoneDevice::available(AudioHardware& hardware) {
    std::vector<AudioInputDevice> listed;
    try {
        listed = hardware.inputDevices();
    } catch (const AudioHardwareError& error) {
        throw captureError(error);
    }
    std::vector<MicrophoneDevice> devices;
    for (const auto& device : listed) {
        if (!device.alive) continue;
        const InputDevice input{device.sampleRate, device.channels, device.id};
        if (!input.hasUsableFormat()) continue;
        if (!device.uid || device.uid->empty()) continue;
        devices.push_back({*device.uid, device.name.value_or("Microphone"), input});
    }
    // Stable, so names that compare equal keep the hardware's order: "Mic 10", "mic 9", "Mic 9"
    // becomes "mic 9", "Mic 9", "Mic 10".
    std::stable_sort(devices.begin(), devices.end(), [](const MicrophoneDevice& a, const MicrophoneDevice& b) {
        return compareNames(a.name, b.name) < 0;
    });
    return devices;
}

std::optional<PreferredMicrophone> PreferredMicrophone::load(const Preferences& from) {
    const auto json = storedJson(from, prefs::keys::microphonePreferred);
    if (!json) return std::nullopt;
    auto microphone = decodeMicrophone(*json);
    // An empty name is accepted here, unlike in a priority list, because the uid alone decides the
    // match.
    if (microphone.uid.empty()) throw unreadable();
    return microphone;
}

// Saving no value removes the entry, so the next load returns none. An empty uid is refused before
// anything is written, as load would reject it.
void PreferredMicrophone::save(const std::optional<PreferredMicrophone>& value, Preferences& to) {
    if (!value) {
        to.remove(prefs::keys::microphonePreferred);
        return;
    }
    if (value->uid.empty()) throw unreadable();
    to.set(prefs::keys::microphonePreferred, PreferenceData{dumpJson(encodeMicrophone(*value))});
}

// Runs on both load and save, so a list that breaks these rules is neither used nor stored.
void MicrophonePriority::validate() const {
    if (devices.size() > maximumDevices) throw unreadable();
    std::set<std::string> uids;
    for (const auto& device : devices) uids.insert(device.uid);
    // The set drops repeats: three devices sharing two uids give 2 against 3 and are refused.
    if (uids.size() != devices.size()) throw unreadable();
    for (const auto& device : devices)
        if (device.uid.empty() || device.name.empty()) throw unreadable();
    // An enabled list with no devices and no fallback could never select anything. The same empty
    // list is accepted while disabled.
    if (enabled && devices.empty() && !fallbackToDefault) throw unreadable();
}

std::optional<MicrophonePriority> MicrophonePriority::load(const Preferences& from) {
    const auto json = storedJson(from, prefs::keys::microphonePriority);
    if (!json) return std::nullopt;
    MicrophonePriority priority;
    const auto& object = *json;
    // All three keys are required with the right type; a missing one is not taken as false.
    if (!object.contains("enabled") || !object["enabled"].is_boolean() || !object.contains("devices") ||
        !object["devices"].is_array() || !object.contains("fallbackToDefault") ||
        !object["fallbackToDefault"].is_boolean())
        throw unreadable();
    priority.enabled = object["enabled"].get<bool>();
    priority.fallbackToDefault = object["fallbackToDefault"].get<bool>();
    // One bad entry rejects the whole list, rather than quietly changing the order of choice.
    for (const auto& entry : object["devices"]) priority.devices.push_back(decodeMicrophone(entry));
    priority.validate();
    return priority;
}

void MicrophonePriority::save(Preferences& to) const {
    // Checked before writing, so a refused list leaves the stored one as it was.
    validate();
    Json list = Json::array();
    for (const auto& device : devices) list.push_back(encodeMicrophone(device));
    const Json json{{"enabled", enabled}, {"devices", list}, {"fallbackToDefault", fallbackToDefault}};
    to.set(prefs::keys::microphonePriority, PreferenceData{dumpJson(json)});
}

// The priority entry is read first and must be readable even if it turns out to be disabled.
CaptureInputSelection CaptureInputSelection::current(AudioHardware& hardware, const Preferences& defaults) {
    const auto priority = MicrophonePriority::load(defaults);
    std::optional<PreferredMicrophone> preferred;
    // Read only when the list is not in force, so a damaged single choice cannot block an enabled
    // list.
    if (!priority || !priority->enabled) preferred = PreferredMicrophone::load(defaults);
    const auto devices = MicrophoneDevice::available(hardware);
    return resolve(preferred, priority, devices, hardware.defaultInputDevice());
}

// The second value returned is true where the system default was used. With A and B listed and
// only B connected, the result is B and false; with neither connected, it is the default and true
// if fallback is on, and an error otherwise. An enabled list hides the preferred microphone
// entirely.
CaptureInputSelection CaptureInputSelection::resolve(const std::optional<PreferredMicrophone>& preferred,
                                                     const std::optional<MicrophonePriority>& priority,
                                                     const std::vector<MicrophoneDevice>& devices,
                                                     std::optional<std::uint32_t> defaultInput) {
    if (priority && priority->enabled) {
        for (const auto& listed : priority->devices) {
            const auto found = std::find_if(devices.begin(), devices.end(),
                                            [&](const MicrophoneDevice& device) { return device.uid == listed.uid; });
            // The first listed microphone that is connected wins, whatever the order of devices.
            // If its format is unusable this throws and does not try the next.
            if (found != devices.end()) return {usable(found->input), false};
        }
        if (!priority->fallbackToDefault) throw CaptureError::selectedMicrophoneUnavailable();
        return {findDevice(std::nullopt, devices, defaultInput), true};
    }
    if (preferred) return {findDevice(preferred->uid, devices, defaultInput), false};
    return {findDevice(std::nullopt, devices, defaultInput), true};
}

// With a uid, looks for that microphone alone and does not fall back to the default. Without one,
// the default must appear among the given devices: a default that available left out ends in
// noInputDevice, just like having no default.
InputDevice CaptureInputSelection::findDevice(const std::optional<std::string>& matching,
                                          const std::vector<MicrophoneDevice>& in,
                                          std::optional<std::uint32_t> defaultInput) {
    if (matching) {
        for (const auto& device : in)
            if (device.uid == *matching) return usable(device.input);
        throw CaptureError::selectedMicrophoneUnavailable();
    }
    if (defaultInput)
        for (const auto& device : in)
            if (device.input.id == *defaultInput) return usable(device.input);
    throw CaptureError::noInputDevice();
}

// A value outside the named cases also ends up as "other". With no default label, compilers can
// warn when a new transport is not handled here.
std::string transportName(AudioTransport transport) {
    switch (transport) {
    case AudioTransport::usb: return "usb";
    case AudioTransport::bluetooth: return "bluetooth";
    case AudioTransport::builtIn: return "built-in";
    case AudioTransport::aggregate: return "aggregate";
    case AudioTransport::virtualDevice: return "virtual";
    case AudioTransport::other: break;
    }
    return "other";
}

}  // namespace quillbox
