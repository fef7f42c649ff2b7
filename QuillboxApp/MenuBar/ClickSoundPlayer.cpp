/*
 * Turns four WAV files into cues and plays them on request. The constructor runs each file through
 * loadCue, which yields a cue or null, and the later methods take null as silence: play returns,
 * the duration is 0 and the start cue counts as not playing. The setting gates play and the
 * duration but not isStartCuePlaying, so a cue already sounding is still reported after sounds are
 * switched off.
 */
#include "QuillboxApp/MenuBar/ClickSoundPlayer.hpp"

#include "Support/Async/BlockingWait.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/Support/ResourceFolder.hpp"

namespace quillbox {

ClickSoundPlayer::ClickSoundPlayer(std::shared_ptr<const Preferences> defaults, std::shared_ptr<SoundOutput> output,
                                   const AudioFileDecoding& decoder, const std::filesystem::path& folder)
    : defaults_(std::move(defaults)), output_(std::move(output)) {
    start_ = loadCue("start", decoder, folder);
    stop_ = loadCue("stop", decoder, folder);
    lock_ = loadCue("lock", decoder, folder);
    error_ = loadCue("error", decoder, folder);
}

bool ClickSoundPlayer::isEnabled(const Preferences& defaults) {
    return defaults.storedBool(prefs::keys::soundsEnabled).value_or(true);
}

std::filesystem::path ClickSoundPlayer::bundledFolder() {
    return applicationResources() / "Sounds" /
           "Click";
}

std::unique_ptr<SoundCue> ClickSoundPlayer::loadCue(const std::string& name, const AudioFileDecoding& decoder,
                                                    const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / (name + ".wav");
    try {
        // With an error code the test returns false instead of throwing, so a path that cannot be
        // examined gets the same message as a missing file.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            throw AudioServiceError("The file “" + name + ".wav” couldn’t be opened because there is no such file.");
        if (!output_) throw SoundError("no sound output in this build");
        // Ten seconds at 16 kHz are 10 * 16000 = 160000 samples; with 1024 to spare the limit is
        // 161024.
        AudioFileLimits limits;
        limits.maximumSeconds = 10;
        limits.maximumSamples = 10 * 16000 + 1024;
        limits.maximumSourceBytes = 4 * 1024 * 1024;
        // Holds up the constructing thread until decoding ends, so no cue is still loading once
        // the constructor returns.
        DecodedAudioFile decoded = blockingWait(decoder.decode(file, limits));
        return output_->makeCue(name, SoundClip{std::move(decoded.samples), 16000, 1}, 0.5);
    } catch (...) {
        appLog()->error("Click cue {} unavailable: {}", name, errorDescription(std::current_exception()));
        return nullptr;
    }
}

double ClickSoundPlayer::startCueDuration() const {
    if (!start_ || !isEnabled(*defaults_)) return 0;
    return start_->duration();
}

bool ClickSoundPlayer::isStartCuePlaying() const { return start_ && start_->isPlaying(); }

void ClickSoundPlayer::play(SoundCue* cue, const std::string& name) {
    if (!cue || !isEnabled(*defaults_)) return;
    try {
        cue->play();
        appLog()->info("Click cue {}", name);
    } catch (const std::exception&) {
        appLog()->error("Click cue {} could not play", name);
    }
}

}  // namespace quillbox
