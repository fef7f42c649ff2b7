/*
 * Turns a capture failure into an exception that carries the text for the user. A factory passes
 * the kind and its details to the private constructor, which has describe() build the message once
 * for the base class; the details stay readable through the accessors. authorizationError() maps a
 * microphone status to such an error or to none, and returns it so that the caller picks the
 * moment to throw.
 */
#include "QuillboxApp/AudioCapture/CaptureError.hpp"

#include <charconv>
#include <cmath>

#include "Platform/AudioHardware/AudioHardware.hpp"

namespace quillbox {

namespace {

constexpr const char* noMicrophoneText = "no microphone available: choose an input in the desktop's sound settings";

}  // namespace

// The base is initialised first, so describe() reads failure before the last initialiser moves it
// away; being static, it cannot touch members that are not set yet.
CaptureError::CaptureError(Kind kind, double sampleRate, std::uint32_t channels,
                           std::optional<AudioSystemFailure> failure)
    : QuillboxError(describe(kind, sampleRate, channels, failure)),
      kind_(kind),
      sampleRate_(sampleRate),
      channels_(channels),
      failure_(std::move(failure)) {}

CaptureError CaptureError::invalidInputFormat(double sampleRate, std::uint32_t channels) {
    return CaptureError(Kind::invalidInputFormat, sampleRate, channels);
}

CaptureError CaptureError::engineStartFailed(AudioSystemFailure failure) {
    return CaptureError(Kind::engineStartFailed, 0, 0, std::move(failure));
}

// to_chars writes a whole number without a fraction, so 48000 comes out as "48000" and gets ".0"
// added. Text with a point or an exponent stays as it is, and so do infinities and NaN. The
// shortest form of a double needs at most 24 characters, which the buffer holds with room to
// spare.
std::string CaptureError::rateText(double sampleRate) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, sampleRate);
    std::string text(buffer, result.ptr);
    if (std::isfinite(sampleRate) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string CaptureError::describe(Kind kind, double sampleRate, std::uint32_t channels,
                                   const std::optional<AudioSystemFailure>& failure) {
    // No default label, so that a compiler can warn when a new Kind has no text here.
    switch (kind) {
    case Kind::invalidInputFormat:
        return std::string(noMicrophoneText) + " (input reports " + rateText(sampleRate) + " Hz, " +
               std::to_string(channels) + " ch)";
    case Kind::engineStartFailed:
        // The failed step is not part of the text; it can be read through failure().
        return "microphone failed to start: try again, or check the desktop's sound settings (" +
               (failure ? describeAudioFailure(failure->domain, failure->code, failure->reason)
                        : std::string("no details")) +
               ")";
    case Kind::microphoneDenied:
        return "microphone access denied: allow recording in the PulseAudio or PipeWire server";
    case Kind::microphonePending:
        return "microphone access not granted yet: answer the desktop's prompt, then try again";
    case Kind::soundServerUnreachable:
        return "no sound server answers: start PulseAudio or PipeWire, then try again";
    case Kind::noInputDevice:
        return noMicrophoneText;
    case Kind::selectedMicrophoneUnavailable:
        return "chosen microphone unavailable: choose an input in Quillbox Settings";
    case Kind::microphonePreferenceUnreadable:
        return "saved microphone choice is unreadable: choose an input in Quillbox Settings";
    case Kind::routeChanged:
        return "microphone changed while recording: nothing captured, try again";
    case Kind::notRecording:
        return "no recording in progress";
    }
    return {};
}

std::optional<CaptureError> authorizationError(MicrophoneAuthorization status) {
    switch (status) {
    case MicrophoneAuthorization::notDetermined:
        return CaptureError::microphonePending();
    case MicrophoneAuthorization::restricted:
        return CaptureError::soundServerUnreachable();
    case MicrophoneAuthorization::denied:
        return CaptureError::microphoneDenied();
    case MicrophoneAuthorization::authorized:
        break;
    }
    return std::nullopt;
}

}  // namespace quillbox
