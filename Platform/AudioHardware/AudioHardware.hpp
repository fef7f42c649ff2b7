#pragma once

// The sound server as capture and output quieting need it: the devices that
// can record, the default input and output, one record stream at a time per
// take, device changes, and the output's mute and volume.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/Async/Observation.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// A failed call into the sound server: its domain ("PulseAudio"), the
// server's error code, the call that failed and the code in the server's
// words ("Connection refused"). what() names the call, the domain and the
// words ("pa_context_connect failed (PulseAudio: Connection refused)"), or
// the code when there are no words ("... (PulseAudio error 6)").
class AudioHardwareError : public QuillboxError {
public:
    AudioHardwareError(std::string domain, std::int64_t code, std::string step, std::string reason = {});
    const std::string& domain() const noexcept { return domain_; }
    const std::string& reason() const noexcept { return reason_; }
    std::int64_t code() const noexcept { return code_; }
    const std::string& step() const noexcept { return step_; }

private:
    std::string domain_;
    std::int64_t code_;
    std::string step_;
    std::string reason_;
};

// "<domain>: <reason>", or "<domain> error <code>" without a reason.
std::string describeAudioFailure(const std::string& domain, std::int64_t code, const std::string& reason);

// How a device is attached.
enum class AudioTransport { usb, bluetooth, builtIn, aggregate, virtualDevice, other };

// A device that records (monitors of outputs are not listed).
struct AudioInputDevice {
    std::uint32_t id = 0;              // the server's object index
    std::optional<std::string> uid;    // persistent name; absent when unreadable
    std::optional<std::string> name;   // human-readable name; absent when unreadable
    double sampleRate = 0;
    std::uint32_t channels = 0;
    bool alive = false;                // usable now (its active port is not unplugged)
    AudioTransport transport = AudioTransport::other;

    bool operator==(const AudioInputDevice&) const = default;
};

// One render cycle of a record stream, handed over on the audio thread.
struct RecordCycle {
    const float* samples = nullptr;  // interleaved, frames × channels; valid only during the call
    std::size_t frames = 0;
    // Monotonic time of the first frame in nanoseconds (CLOCK_MONOTONIC);
    // absent when the server gave no timing.
    std::optional<std::uint64_t> hostTimeNanos;
    bool failed = false;             // a hole, an overflow or a read error: nothing usable
};

// A record stream built for one device and format: corked (prepared) until
// start(). Its handler runs on the audio thread for every cycle while it is
// started. Destroying the stream disconnects it; no handler call runs once
// the destructor has returned.
class AudioRecordStream {
public:
    virtual ~AudioRecordStream() = default;
    // Discards what was buffered while corked and starts delivering.
    virtual void start() = 0;
    // Stops delivering (the stream stays built).
    virtual void stop() = 0;
    // The largest cycle the stream hands over, in frames; 0 when unknown.
    virtual std::size_t maximumFramesPerCycle() const = 0;
    // Whether the server ended the stream (its device went away, the
    // connection broke); such a stream delivers nothing any more.
    virtual bool failed() const = 0;
};

using RecordHandler = std::function<void(const RecordCycle&)>;

// The output's volume per channel, in the server's units.
using OutputVolume = std::vector<std::uint32_t>;

// What changed on a watched output.
enum class OutputChange { mute, volume, gone };

// The outputs' mute and volume, found by persistent name: what undoing a
// mute needs, in the application and in the guard tool alike.
class OutputMuting {
public:
    virtual ~OutputMuting() = default;

    // The output with this persistent name; absent when there is none.
    virtual std::optional<std::uint32_t> outputNamed(const std::string& uid) = 0;
    // Throw AudioHardwareError when the output cannot be read or written.
    virtual bool isOutputMuted(std::uint32_t id) = 0;
    virtual void setOutputMuted(std::uint32_t id, bool muted) = 0;
    virtual OutputVolume outputVolume(std::uint32_t id) = 0;
};

class AudioHardware : public OutputMuting {
public:

    // Every device that can record, in the server's order. Throws
    // AudioHardwareError when the server cannot be reached or asked.
    virtual std::vector<AudioInputDevice> inputDevices() = 0;
    // The device's current state; absent when it is gone or cannot be read.
    virtual std::optional<AudioInputDevice> inputDevice(std::uint32_t id) = 0;
    // The default input's id; absent when there is none or it cannot be read.
    virtual std::optional<std::uint32_t> defaultInputDevice() = 0;
    // Whether the server has refused this process a capture stream.
    virtual bool captureRefused() = 0;
    // Whether the sound server answers now: connects when not connected
    // (never starting a server), false when it cannot be reached.
    virtual bool serverReachable() = 0;
    // Builds a corked record stream of 32-bit floats at `sampleRate` with
    // `channels` channels, pinned to the device (when the device goes away the
    // stream is not moved elsewhere). Throws AudioHardwareError.
    virtual std::unique_ptr<AudioRecordStream> openRecordStream(std::uint32_t device, double sampleRate,
                                                                std::uint32_t channels, RecordHandler handler) = 0;
    // Calls onChange (on the server's thread) after any change of the inputs,
    // the outputs or the defaults, and when a record stream failed, until the
    // observation ends.
    virtual Observation watchDevices(std::function<void()> onChange) = 0;

    // The default output's id; absent when there is none.
    virtual std::optional<std::uint32_t> defaultOutputDevice() = 0;
    // The output's persistent name; absent when the object is gone.
    virtual std::optional<std::string> outputUID(std::uint32_t id) = 0;
    // Calls onChange (on the server's thread) when the output's mute or volume
    // changes or it goes away, until the observation ends. Throws
    // AudioHardwareError when the watch cannot start.
    virtual Observation watchOutput(std::uint32_t id, std::function<void(OutputChange)> onChange) = 0;
};

}  // namespace quillbox
