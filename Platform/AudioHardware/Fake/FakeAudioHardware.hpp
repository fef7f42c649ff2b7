#pragma once

#include <map>
#include <mutex>

#include "Platform/AudioHardware/AudioHardware.hpp"

namespace quillbox {

// A sound server that a test scripts: its devices, defaults and outputs are
// public state set under lock(); render() hands a cycle to the started stream
// on the calling thread; the notify calls run the watchers on the calling
// thread. Failures are scripted per call.
class FakeAudioHardware final : public AudioHardware {
public:
    struct Output {
        std::string uid;
        bool muted = false;
        OutputVolume volume{65536, 65536};
        bool settable = true;
    };
    struct OpenedStream {
        std::uint32_t device = 0;
        double sampleRate = 0;
        std::uint32_t channels = 0;
    };

    // Scripted state; change it under lock() or before the fake is used.
    std::vector<AudioInputDevice> devices;
    std::optional<std::uint32_t> defaultInput;
    std::optional<AudioHardwareError> listFailure;
    std::optional<AudioHardwareError> openFailure;
    std::optional<AudioHardwareError> startFailure;
    std::size_t maximumFrames = 512;
    bool refused = false;
    bool unreachable = false;  // what serverReachable() denies
    bool streamsFailed = false;  // what failed() of every stream answers
    std::map<std::uint32_t, Output> outputs;
    std::optional<std::uint32_t> defaultOutput;
    std::optional<AudioHardwareError> watchFailure;

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    // Hands the cycle to the started stream; false when none is started.
    bool render(const RecordCycle& cycle);
    // Runs every device watcher.
    void notifyDevicesChanged();
    // Someone else changes an output: the watchers of that output hear of it.
    void userSetMuted(std::uint32_t id, bool muted);
    void userSetVolume(std::uint32_t id, OutputVolume volume);
    void removeOutput(std::uint32_t id);

    // What the code under test did.
    std::vector<OpenedStream> opened() const;
    std::size_t liveStreams() const;
    bool streamStarted() const;
    std::size_t deviceWatchers() const;
    std::size_t outputWatchers() const;
    // The mute writes made through setOutputMuted, in order.
    std::vector<std::pair<std::uint32_t, bool>> muteWrites() const;

    std::vector<AudioInputDevice> inputDevices() override;
    std::optional<AudioInputDevice> inputDevice(std::uint32_t id) override;
    std::optional<std::uint32_t> defaultInputDevice() override;
    bool captureRefused() override;
    bool serverReachable() override;
    std::unique_ptr<AudioRecordStream> openRecordStream(std::uint32_t device, double sampleRate,
                                                        std::uint32_t channels, RecordHandler handler) override;
    Observation watchDevices(std::function<void()> onChange) override;
    std::optional<std::uint32_t> defaultOutputDevice() override;
    std::optional<std::string> outputUID(std::uint32_t id) override;
    std::optional<std::uint32_t> outputNamed(const std::string& uid) override;
    bool isOutputMuted(std::uint32_t id) override;
    void setOutputMuted(std::uint32_t id, bool muted) override;
    OutputVolume outputVolume(std::uint32_t id) override;
    Observation watchOutput(std::uint32_t id, std::function<void(OutputChange)> onChange) override;

private:
    class Stream;
    friend class Stream;
    struct OutputWatcher {
        std::uint32_t id;
        std::function<void(OutputChange)> onChange;
    };

    void notifyOutput(std::uint32_t id, OutputChange change);
    Output& output(std::uint32_t id);

    mutable std::recursive_mutex mutex_;
    std::vector<OpenedStream> opened_;
    std::vector<Stream*> streams_;
    std::map<int, std::function<void()>> deviceWatchers_;
    std::map<int, OutputWatcher> outputWatchers_;
    std::vector<std::pair<std::uint32_t, bool>> muteWrites_;
    int nextWatcher_ = 0;
};

}  // namespace quillbox
