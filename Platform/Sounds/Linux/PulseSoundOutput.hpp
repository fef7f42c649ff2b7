#pragma once

// Cues played on the PulseAudio server (PipeWire serves it too) named by the
// environment, as libpulse finds it. The connection is made on the first play,
// and made again on a later play after the server went away; each cue gets a
// playback stream of its own on the first play. Nothing here ever waits for
// the server: a play queues the work on the loop's thread and returns.

#include <memory>

#include "Platform/Sounds/SoundOutput.hpp"

namespace quillbox {

class PulseSoundOutput final : public SoundOutput {
public:
    // The application name the server shows for the streams.
    explicit PulseSoundOutput(std::string applicationName = "Quillbox");
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput&) = delete;
    PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

    std::unique_ptr<SoundCue> makeCue(const std::string& name, SoundClip clip, double volume) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace quillbox
