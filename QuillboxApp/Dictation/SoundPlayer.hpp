#pragma once

#include <memory>

namespace quillbox {

// The click cues of a dictation: start, stop, lock and error.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Seconds of the start cue; 0 when sounds are off or the cue is missing.
    virtual double startCueDuration() const = 0;
    virtual bool isStartCuePlaying() const = 0;
    virtual void playStart() = 0;
    virtual void playStop() = 0;
    virtual void playLock() = 0;
    virtual void playError() = 0;
};

// The player with sounds switched off: no cue plays and the start cue lasts 0 s.
class SilentSoundPlayer final : public SoundPlayer {
public:
    double startCueDuration() const override { return 0; }
    bool isStartCuePlaying() const override { return false; }
    void playStart() override {}
    void playStop() override {}
    void playLock() override {}
    void playError() override {}
};

}  // namespace quillbox
