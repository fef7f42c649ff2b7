#pragma once

// The click cues of a dictation: "start", "stop", "lock" and "error" from
// resources/Sounds/Click, decoded by the audio-file layer once at
// construction and played at half volume, each on a stream of its own. The
// "soundsEnabled" setting (missing or not a Bool: on) is read anew on every
// play and every duration query. A cue that cannot be loaded stays silent
// until the next launch; failures are only logged.

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "Platform/Sounds/SoundOutput.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/Dictation/SoundPlayer.hpp"

namespace quillbox {

class ClickSoundPlayer final : public SoundPlayer {
public:
    // `folder` holds the four WAV files (Sounds/Click of the resources).
    ClickSoundPlayer(std::shared_ptr<const Preferences> defaults, std::shared_ptr<SoundOutput> output,
                     const AudioFileDecoding& decoder, const std::filesystem::path& folder);

    static bool isEnabled(const Preferences& defaults);
    // resources/Sounds/Click beside the program.
    static std::filesystem::path bundledFolder();

    double startCueDuration() const override;
    bool isStartCuePlaying() const override;
    void playStart() override { play(start_.get(), "start"); }
    void playStop() override { play(stop_.get(), "stop"); }
    void playLock() override { play(lock_.get(), "lock"); }
    void playError() override { play(error_.get(), "error"); }

private:
    std::unique_ptr<SoundCue> loadCue(const std::string& name, const AudioFileDecoding& decoder,
                                      const std::filesystem::path& folder);
    void play(SoundCue* cue, const std::string& name);

    std::shared_ptr<const Preferences> defaults_;
    std::shared_ptr<SoundOutput> output_;
    std::unique_ptr<SoundCue> start_, stop_, lock_, error_;
};

}  // namespace quillbox
