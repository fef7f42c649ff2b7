#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "Platform/AudioHardware/AudioHardware.hpp"
#include "Support/Async/SerialExecutor.hpp"

struct pa_threaded_mainloop;
struct pa_context;

namespace quillbox {

// The sound server over libpulse (PulseAudio, or PipeWire's PulseAudio
// service) on one threaded main loop. Sources that are monitors of outputs
// are not inputs. Record streams are pinned to their source (never moved);
// their cycles run on the main loop's thread. Watchers are called on a
// notification thread of their own, so they may call back in. The server is
// the one libpulse finds from the environment (PULSE_SERVER,
// XDG_RUNTIME_DIR); it is never spawned.
class PulseAudioHardware final : public AudioHardware {
public:
    PulseAudioHardware();
    ~PulseAudioHardware() override;
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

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

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace quillbox
