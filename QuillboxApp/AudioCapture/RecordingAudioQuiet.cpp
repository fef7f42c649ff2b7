/*
 * Mutes the default output for a take and afterwards undoes only a mute it made itself. begin()
 * picks the device, writes the record, mutes and then starts a watch; end() consults that watch
 * before unmuting and removes the record. SoundServerQuietOutput sits between this logic and the
 * sound server and compares the device's uid before it reads or changes mute or volume. Ownership
 * is the presence of owned_, which is set only once both the mute and the watch are in place.
 */
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"

#include <atomic>

#include "Platform/AudioHardware/QuietOutputRecord.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

using Failure = QuietOutputAccess::Failure;

// Latches one flag when the output's volume changes, the output goes away or it is found unmuted.
// Nothing sets the flag back, so an unmute noticed once still counts if the output is muted again
// later.
class ServerObservation final : public QuietOutputObservation {
public:
    ServerObservation(AudioHardware& hardware, std::uint32_t id) {
        // The callback shares ownership of the flag instead of capturing this, so the flag stays
        // valid for as long as the callback exists. The hardware is captured by reference and must
        // outlive the watch.
        auto changed = changed_;
        watch_ = hardware.watchOutput(id, [&hardware, id, changed](OutputChange change) {
            if (change == OutputChange::volume || change == OutputChange::gone) {
                changed->store(true);
                return;
            }
            // Our own mute is heard too; only an unmute (or a failed read) is someone else's.
            try {
                if (!hardware.isOutputMuted(id)) changed->store(true);
            } catch (const AudioHardwareError&) {
                changed->store(true);
            }
        });
    }
    bool userChanged() const override { return changed_->load(); }
    void stop() override { watch_.cancel(); }

private:
    std::shared_ptr<std::atomic<bool>> changed_ = std::make_shared<std::atomic<bool>>(false);
    Observation watch_;
};

}  // namespace

// The id alone does not prove that this is still the same device, so its uid is compared as well.
// An id that no longer yields a uid compares unequal and is unavailable too.
void SoundServerQuietOutput::check(const QuietOutput& output) {
    if (hardware_.outputUID(output.id) != output.uid) throw Failure(Failure::Kind::unavailable);
}

QuietOutput SoundServerQuietOutput::defaultOutput() {
    const auto id = hardware_.defaultOutputDevice();
    if (!id) throw Failure(Failure::Kind::unavailable);
    const auto uid = hardware_.outputUID(*id);
    if (!uid) throw Failure(Failure::Kind::unavailable);
    return {*id, *uid};
}

bool SoundServerQuietOutput::isMuted(const QuietOutput& output) {
    check(output);
    try {
        return hardware_.isOutputMuted(output.id);
    } catch (const AudioHardwareError&) {
        throw Failure(Failure::Kind::status);
    }
}

void SoundServerQuietOutput::setMuted(bool muted, const QuietOutput& output) {
    check(output);
    try {
        hardware_.setOutputMuted(output.id, muted);
    } catch (const AudioHardwareError&) {
        throw Failure(Failure::Kind::unsupported);
    }
}

OutputVolume SoundServerQuietOutput::volume(const QuietOutput& output) {
    check(output);
    try {
        return hardware_.outputVolume(output.id);
    } catch (const AudioHardwareError&) {
        throw Failure(Failure::Kind::status);
    }
}

std::unique_ptr<QuietOutputObservation> SoundServerQuietOutput::observe(const QuietOutput& output) {
    try {
        return std::make_unique<ServerObservation>(hardware_, output.id);
    } catch (const AudioHardwareError&) {
        throw Failure(Failure::Kind::status);
    }
}

RecordingAudioQuiet::RecordingAudioQuiet(std::shared_ptr<QuietOutputAccess> output, std::function<bool()> enabled,
                                         std::filesystem::path recordFile)
    : output_(std::move(output)), enabled_(std::move(enabled)), recordFile_(std::move(recordFile)) {}

bool RecordingAudioQuiet::isEnabled(const Preferences& defaults) { return prefs::quietOtherAudio(defaults); }

void RecordingAudioQuiet::removeRecord() {
    // The error_code overload does not throw for a file system error, and a record that was never
    // written is no error at all, so every exit path can call this.
    std::error_code ignored;
    std::filesystem::remove(recordFile_, ignored);
}

void RecordingAudioQuiet::begin() {
    // A second begin() while holding does nothing, so a single end() undoes the mute. The setting
    // is asked only here: switching it off during a take does not keep end() from unmuting.
    if (owned_ || !enabled_()) return;
    QuietOutput device;
    try {
        device = output_->defaultOutput();
        if (output_->isMuted(device)) return;  // someone else's mute stays theirs
        const OutputVolume volume = output_->volume(device);
        // Written before muting: a crash in between leaves a record, never a muted output without one.
        writeFileAtomically(recordFile_, QuietOutputRecord::encode(device.uid, volume), 0600);
        if (beforeMuting) beforeMuting();
        output_->setMuted(true, device);
    } catch (const std::exception&) {
        // Any of the calls above may have failed, so the record may or may not exist by now.
        removeRecord();
        return;
    }
    try {
        output_->isMuted(device);  // the object must still be the one we muted (its uid is checked)
        // Ownership comes last: if observe() throws, owned_ stays empty and control falls through
        // to the rollback below.
        owned_ = Owned{device, output_->observe(device)};
        return;
    } catch (const std::exception&) {
    }
    // Watching could not start: roll our own mute back.
    try {
        if (output_->isMuted(device)) output_->setMuted(false, device);
    } catch (const std::exception&) {
    }
    removeRecord();
}

void RecordingAudioQuiet::end() {
    if (!owned_) return;
    // Taken out of owned_ before any device call, so isHolding() is already false and a repeated
    // end() returns at once, even if a call below fails.
    Owned owned = std::move(*owned_);
    owned_.reset();
    try {
        // isMuted() goes first: it throws if the uid no longer matches, and a change heard while
        // it runs is still seen by userChanged(). If either test fails, the output stays as it is.
        if (output_->isMuted(owned.device) && !owned.observation->userChanged()) output_->setMuted(false, owned.device);
    } catch (const std::exception&) {
    }
    // Stopped only after the decision, so that changes are heard up to that point. The watch may
    // hear our own unmute, but the flag has been read by then.
    owned.observation->stop();
    removeRecord();
}

bool RecordingAudioQuiet::restoreAfterCrash(AudioHardware& hardware, const std::filesystem::path& recordFile) {
    return QuietOutputRecord::undo(hardware, recordFile, "capture") == QuietOutputRecord::Undo::unmuted;
}

std::filesystem::path RecordingAudioQuiet::standardRecordFile() { return QuietOutputRecord::standardFile(); }

}  // namespace quillbox
