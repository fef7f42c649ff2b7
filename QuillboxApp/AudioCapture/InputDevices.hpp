#pragma once

// The microphones the machine has, the user's choice among them (one
// preferred microphone, or an ordered priority list that may fall back to the
// default input), and the one device a take records from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioHardware/AudioHardware.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

// A device's nominal format and its object in the sound server.
struct InputDevice {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t id = 0;

    bool operator==(const InputDevice&) const = default;
    // A rate above 0 and finite, and at least one channel.
    bool hasUsableFormat() const;
};

struct MicrophoneDevice {
    std::string uid;   // never empty
    std::string name;  // "Microphone" when the server gives none
    InputDevice input;

    bool operator==(const MicrophoneDevice&) const = default;

    // Every device that can record now, sorted by name as a file browser
    // sorts (digits by value; equal names keep the server's order). Throws
    // CaptureError::engineStartFailed when the server cannot be asked.
    static std::vector<MicrophoneDevice> available(AudioHardware& hardware);
};

struct PreferredMicrophone {
    std::string uid;
    std::string name;  // for display only, never matched

    bool operator==(const PreferredMicrophone&) const = default;

    // The stored choice; none when nothing is stored or the value is not
    // data (a wrong type counts as unset: the default input applies). Throws
    // microphonePreferenceUnreadable for data that is not the JSON of one, or
    // has an empty uid.
    static std::optional<PreferredMicrophone> load(const Preferences& from);
    // None removes the key; an empty uid throws microphonePreferenceUnreadable
    // and stores nothing.
    static void save(const std::optional<PreferredMicrophone>& value, Preferences& to);
};

struct MicrophonePriority {
    static constexpr std::size_t maximumDevices = 32;

    bool enabled = false;
    std::vector<PreferredMicrophone> devices;  // best first
    bool fallbackToDefault = false;

    bool operator==(const MicrophonePriority&) const = default;

    // Throws microphonePreferenceUnreadable for more than 32 devices, a uid
    // listed twice, an empty uid or name, or an enabled empty list without
    // the fallback.
    void validate() const;
    // The stored list; none when nothing is stored or the value is not data.
    // Throws microphonePreferenceUnreadable for data that does not decode or
    // does not validate.
    static std::optional<MicrophonePriority> load(const Preferences& from);
    // Validates, then stores; an invalid list stores nothing.
    void save(Preferences& to) const;
};

struct CaptureInputSelection {
    InputDevice device;
    bool followsDefault = false;  // the default input, since no explicit choice applies

    bool operator==(const CaptureInputSelection&) const = default;

    // Reads the stored choice, lists the devices, reads the default input,
    // and resolves. The preferred microphone is not read while an enabled
    // priority list decides.
    static CaptureInputSelection current(AudioHardware& hardware, const Preferences& defaults);
    // The selection rule alone.
    static CaptureInputSelection resolve(const std::optional<PreferredMicrophone>& preferred,
                                         const std::optional<MicrophonePriority>& priority,
                                         const std::vector<MicrophoneDevice>& devices,
                                         std::optional<std::uint32_t> defaultInput);
    // (The design's device(matching:in:defaultInput:).) The device with the uid,
    // or without one the default input; its format
    // must be usable.
    static InputDevice findDevice(const std::optional<std::string>& matching, const std::vector<MicrophoneDevice>& in,
                              std::optional<std::uint32_t> defaultInput);
};

// "usb", "bluetooth", "built-in", "aggregate", "virtual" or "other".
std::string transportName(AudioTransport transport);

// A failed server call as the capture reports it.
CaptureError captureError(const AudioHardwareError& error);

}  // namespace quillbox
