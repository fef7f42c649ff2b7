#pragma once

// What our code needs of the sound server to play short cues: a clip of
// samples made into a cue once, then played again and again. Each cue has a
// stream of its own, so different cues may sound over each other; playing a
// cue that still sounds drops what it had left and starts it from the top.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Support/Error.hpp"

namespace quillbox {

// Why a cue cannot be made or played; what() says what went wrong.
class SoundError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// Audio in memory: 32-bit float samples, channels interleaved.
struct SoundClip {
    std::vector<float> samples;
    double sampleRate = 0;
    int channelCount = 1;

    std::size_t frameCount() const {
        return channelCount > 0 ? samples.size() / static_cast<std::size_t>(channelCount) : 0;
    }
    // Seconds, from the frame count and the rate; 0 for an empty clip.
    double duration() const { return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0; }
};

// One playable cue. Any thread may call it; play() never waits for the sound
// server (it starts the work and returns).
class SoundCue {
public:
    virtual ~SoundCue() = default;
    // The clip's length in seconds.
    virtual double duration() const = 0;
    // Written to the server and not yet played out.
    virtual bool isPlaying() const = 0;
    // Drops what is still queued and plays the clip from its first sample.
    // Throws SoundError when the server cannot be asked to play it.
    virtual void play() = 0;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // A cue over the clip at `volume` (0 to 1, linear). Throws SoundError for
    // a clip that cannot be played (no frames, no rate, no channel).
    virtual std::unique_ptr<SoundCue> makeCue(const std::string& name, SoundClip clip, double volume) = 0;
};

// Throws SoundError unless the clip can be played.
void validateClip(const SoundClip& clip);

}  // namespace quillbox
