#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Support/Error.hpp"

namespace quillbox {

// The failure of an audio-system call on the capture path: the system's
// error domain ("PulseAudio"), its code, the step that failed and the code in
// the system's words ("Connection refused"; empty when it has none).
struct AudioSystemFailure {
    std::string domain;
    std::int64_t code = 0;
    std::string step;
    std::string reason;

    bool operator==(const AudioSystemFailure&) const = default;
};

// Every capture failure. what() is the text the user sees on the pill, the
// cards and the setup window; where a text would send the user to a place of
// another system, it names the desktop's sound settings or the PulseAudio or
// PipeWire server instead.
class CaptureError : public QuillboxError {
public:
    enum class Kind {
        invalidInputFormat,
        engineStartFailed,
        microphoneDenied,
        microphonePending,
        // No sound server answers, so there is nothing to allow capture in.
        soundServerUnreachable,
        noInputDevice,
        selectedMicrophoneUnavailable,
        microphonePreferenceUnreadable,
        routeChanged,
        notRecording,
    };

    static CaptureError invalidInputFormat(double sampleRate, std::uint32_t channels);
    static CaptureError engineStartFailed(AudioSystemFailure failure);
    static CaptureError microphoneDenied() { return CaptureError(Kind::microphoneDenied); }
    static CaptureError microphonePending() { return CaptureError(Kind::microphonePending); }
    static CaptureError soundServerUnreachable() { return CaptureError(Kind::soundServerUnreachable); }
    static CaptureError noInputDevice() { return CaptureError(Kind::noInputDevice); }
    static CaptureError selectedMicrophoneUnavailable() { return CaptureError(Kind::selectedMicrophoneUnavailable); }
    static CaptureError microphonePreferenceUnreadable() { return CaptureError(Kind::microphonePreferenceUnreadable); }
    static CaptureError routeChanged() { return CaptureError(Kind::routeChanged); }
    static CaptureError notRecording() { return CaptureError(Kind::notRecording); }

    Kind kind() const noexcept { return kind_; }
    // invalidInputFormat's values; 0 for the other cases.
    double sampleRate() const noexcept { return sampleRate_; }
    std::uint32_t channels() const noexcept { return channels_; }
    // engineStartFailed's failure.
    const std::optional<AudioSystemFailure>& failure() const noexcept { return failure_; }

    // A rate in the shortest decimal form that reads back as the same double,
    // always with a fractional part: 44100 is "44100.0".
    static std::string rateText(double sampleRate);

private:
    explicit CaptureError(Kind kind, double sampleRate = 0, std::uint32_t channels = 0,
                          std::optional<AudioSystemFailure> failure = std::nullopt);
    static std::string describe(Kind kind, double sampleRate, std::uint32_t channels,
                                const std::optional<AudioSystemFailure>& failure);

    Kind kind_;
    double sampleRate_ = 0;
    std::uint32_t channels_ = 0;
    std::optional<AudioSystemFailure> failure_;
};

// The microphone permission. On Linux nothing prompts: the audio server
// either lets this user capture or refuses the stream.
enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// The error of a status that does not allow capture: microphonePending for
// notDetermined, soundServerUnreachable for restricted (no server answers),
// microphoneDenied for denied; none when authorized.
std::optional<CaptureError> authorizationError(MicrophoneAuthorization status);

}  // namespace quillbox
