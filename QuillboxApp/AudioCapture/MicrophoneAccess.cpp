/*
 * Derives the microphone's state from the sound server on each call and keeps nothing between
 * calls. read() builds on status() and lists the devices only once access is authorized, while
 * ready() and statusText() work purely on the values they are given. settings() stands apart: it
 * only looks for a program to open.
 */
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"

#include "QuillboxApp/AudioCapture/InputDevices.hpp"

namespace quillbox::MicrophoneAccess {

MicrophoneAuthorization status(AudioHardware& hardware) {
    // An unreachable server takes precedence over a refusal, so denied is reported only while a
    // server answers.
    if (!hardware.serverReachable()) return MicrophoneAuthorization::restricted;
    return hardware.captureRefused() ? MicrophoneAuthorization::denied : MicrophoneAuthorization::authorized;
}

MicrophoneReading read(AudioHardware& hardware) {
    MicrophoneReading reading{status(hardware), false};
    // inputDeviceMissing stays false here although no device was looked for, so the flag means
    // nothing without the status; ready() tests both.
    if (reading.status != MicrophoneAuthorization::authorized) return reading;
    try {
        reading.inputDeviceMissing = MicrophoneDevice::available(hardware).empty();
    } catch (const CaptureError&) {
        reading.status = MicrophoneAuthorization::restricted;
    }
    return reading;
}

bool ready(MicrophoneAuthorization status, bool inputDeviceMissing) {
    return status == MicrophoneAuthorization::authorized && !inputDeviceMissing;
}

std::string statusText(MicrophoneAuthorization status) {
    switch (status) {
    case MicrophoneAuthorization::authorized:
        return "Microphone: allowed";
    case MicrophoneAuthorization::restricted:
        // No sound server answers: nothing refused access, and the mend is to start one.
        return "Microphone: no sound server";
    case MicrophoneAuthorization::denied:
        return "Microphone: not allowed";
    case MicrophoneAuthorization::notDetermined:
        // Leaves the switch for the shared return below, which values outside the enumeration
        // reach too.
        break;
    }
    return "Microphone: not asked";
}

std::optional<MicrophoneSettings> settings(const ProcessEnvironment& environment) {
    if (auto panel = findExecutable("gnome-control-center", environment))
        return MicrophoneSettings{std::move(*panel), {"sound"}};
    if (auto mixer = findExecutable("pavucontrol", environment))
        return MicrophoneSettings{std::move(*mixer), {"--tab=4"}};
    return std::nullopt;
}

}  // namespace quillbox::MicrophoneAccess
