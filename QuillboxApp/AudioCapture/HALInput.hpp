#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/AudioHardware/AudioHardware.hpp"
#include "QuillboxApp/AudioCapture/InputDevices.hpp"
#include "QuillboxApp/AudioCapture/PCMBuffer.hpp"
#include "Support/Async/SerialExecutor.hpp"

namespace quillbox {

// What a take installs into the input: deliver and inputFailed run on the
// audio thread, routeChanged on the input's control queue.
struct InputSink {
    // The rendered buffer (valid only during the call), the monotonic time of
    // its first sample and the time the cycle arrived, in nanoseconds.
    std::function<void(const PCMBuffer&, std::uint64_t, std::uint64_t)> deliver;
    std::function<void()> routeChanged;
    std::function<void()> inputFailed;
};

class CaptureInputDriving {
public:
    virtual ~CaptureInputDriving() = default;
    virtual void prepare(const InputDevice& device, bool followsDefault) = 0;
    // Returns the format delivered: the device's rate, at most two channels, its id.
    virtual InputDevice start(const InputDevice& device, bool followsDefault, InputSink sink) = 0;
    virtual void stop() = 0;
    // Lets go of the device for good before the sound server goes: when it
    // returns, nothing of the input runs on the server any more.
    virtual void close() {}
};

// The outcome of comparing the built device with what the server says now.
struct DeviceChange {
    enum class Kind { unchanged, changed, lost };
    Kind kind = Kind::unchanged;
    InputDevice device;  // the new format, for changed

    bool operator==(const DeviceChange&) const = default;
};

// What a device probe found.
struct DeviceProbe {
    std::optional<std::uint32_t> defaultInput;
    bool alive = false;
    double sampleRate = 0;
    std::uint32_t channels = 0;
};

// Drives the record stream of one device: builds it (corked) for the chosen
// device, keeps it built between takes when keepsPrepared, starts and stops
// it per take, and follows the device: a new format is followed even in the
// middle of a take, a lost device (or a followed default that moved) is a
// route change. Every operation runs on its own serial control queue; the
// stream's cycles run on the audio thread.
class HALInput final : public CaptureInputDriving, public std::enable_shared_from_this<HALInput> {
public:
    static constexpr std::size_t minimumRenderFrames = 8192;

    static std::shared_ptr<HALInput> create(AudioHardware& hardware, bool keepsPrepared);
    ~HALInput() override;

    void prepare(const InputDevice& device, bool followsDefault) override;
    InputDevice start(const InputDevice& device, bool followsDefault, InputSink sink) override;
    void stop() override;
    // Tears the stream down and ignores device changes from now on; waits for
    // a change being handled. Calls after it build nothing.
    void close() override;

    // First match wins: a followed default that is gone, moved or dead is
    // lost; a fixed device that is dead is lost; the same format is
    // unchanged; another usable format is changed; anything else is lost.
    static DeviceChange reconcileDevice(const InputDevice& built, const DeviceProbe& probe, bool followsDefault);

    // For the tests: the state as the control queue sees it.
    struct Snapshot {
        bool built = false;
        bool stale = false;
        bool delivering = false;
        std::optional<InputDevice> device;
        std::size_t renderCapacity = 0;
    };
    Snapshot snapshot();
    // Waits until the device changes queued so far have been handled.
    void settle();

private:
    struct RenderContext;

    HALInput(AudioHardware& hardware, bool keepsPrepared);
    template <class F>
    auto onControl(F&& work);
    void build(const InputDevice& device);
    void teardown();
    void handleDeviceChange();
    void followFormatChange(const InputDevice& device);
    // Opens the stream and its render buffer for the device; returns the client format.
    InputDevice openStream(const InputDevice& device, RenderContext& context);

    AudioHardware& hardware_;
    const bool keepsPrepared_;
    SerialExecutor control_{SerialExecutor::ownThread};
    std::unique_ptr<AudioRecordStream> stream_;
    std::optional<InputDevice> built_;
    std::optional<InputDevice> delivering_;
    std::shared_ptr<RenderContext> context_;
    Observation watcher_;
    bool stale_ = false;
    bool followsDefault_ = true;
    bool closed_ = false;
};

}  // namespace quillbox
