#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioHardware/AudioHardware.hpp"
#include "Platform/Processes/Process.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"

namespace quillbox {

// The program that shows where this user's microphone is set up: the input
// device, its volume and whether it is muted. On this desktop there is no
// per-application permission to grant; a capture refused by the sound server
// is fixed in the sound settings.
struct MicrophoneSettings {
    std::filesystem::path executable;
    std::vector<std::string> arguments;

    bool operator==(const MicrophoneSettings&) const = default;
};

// The microphone as the readiness checks see it: the access, and whether
// the sound server has a device to record from.
struct MicrophoneReading {
    MicrophoneAuthorization status = MicrophoneAuthorization::notDetermined;
    // Access is granted, yet the server lists no device that records now: a
    // monitor of an output is not a microphone.
    bool inputDeviceMissing = false;

    bool operator==(const MicrophoneReading&) const = default;
};

// The microphone permission as the menu and the capture see it.
namespace MicrophoneAccess {

// Read afresh each time: restricted while no sound server can be reached
// (nothing can record, and nothing in Quillbox can change that), denied once
// the server refused this process a capture stream, else authorized. Nothing
// here ever prompts.
MicrophoneAuthorization status(AudioHardware& hardware);

// The status and, once access is granted, whether a device can record now
// (as the capture picks one: alive, with a usable format). A server that
// answers but cannot list its sources counts as unreachable (restricted).
// Blocks on the sound server.
MicrophoneReading read(AudioHardware& hardware);

// Whether dictation can record: access authorized and an input device there.
// The glyph, the menu's attention line, the setup and the first start's
// decision to open it all go by this rule.
bool ready(MicrophoneAuthorization status, bool inputDeviceMissing);

// The menu's and the Health page's text of a status: "Microphone: allowed",
// "Microphone: no sound server" (restricted: no server answers), "Microphone:
// not allowed" (denied) or "Microphone: not asked" (not determined and any
// value outside the enumeration).
std::string statusText(MicrophoneAuthorization status);

// The sound settings that the menu opens, searched on the environment's PATH:
// GNOME's Sound panel ("gnome-control-center sound"), else the input devices
// tab of PulseAudio Volume Control ("pavucontrol --tab=4"); absent when
// neither is installed.
std::optional<MicrophoneSettings> settings(const ProcessEnvironment& environment);

}  // namespace MicrophoneAccess

}  // namespace quillbox
