#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/AudioHardware/AudioHardware.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

// An output device, found by id and checked by its persistent name.
struct QuietOutput {
    std::uint32_t id = 0;
    std::string uid;

    bool operator==(const QuietOutput&) const = default;
};

// Whether someone else touched a watched output since the watch began.
class QuietOutputObservation {
public:
    virtual ~QuietOutputObservation() = default;
    virtual bool userChanged() const = 0;
    virtual void stop() = 0;
};

// The output device access of the quieting. Every call on a QuietOutput
// first checks that the object still has its uid.
class QuietOutputAccess {
public:
    // Why a call failed; never shown.
    class Failure : public QuillboxError {
    public:
        enum class Kind { status, unavailable, unsupported };
        explicit Failure(Kind kind) : QuillboxError("output quieting failed"), kind(kind) {}
        Kind kind;
    };

    virtual ~QuietOutputAccess() = default;
    virtual QuietOutput defaultOutput() = 0;
    virtual bool isMuted(const QuietOutput& output) = 0;
    virtual void setMuted(bool muted, const QuietOutput& output) = 0;
    virtual OutputVolume volume(const QuietOutput& output) = 0;
    virtual std::unique_ptr<QuietOutputObservation> observe(const QuietOutput& output) = 0;
};

// The access over the sound server's sinks.
class SoundServerQuietOutput final : public QuietOutputAccess {
public:
    explicit SoundServerQuietOutput(AudioHardware& hardware) : hardware_(hardware) {}
    QuietOutput defaultOutput() override;
    bool isMuted(const QuietOutput& output) override;
    void setMuted(bool muted, const QuietOutput& output) override;
    OutputVolume volume(const QuietOutput& output) override;
    std::unique_ptr<QuietOutputObservation> observe(const QuietOutput& output) override;

private:
    void check(const QuietOutput& output);
    AudioHardware& hardware_;
};

// The dictation controller's quieting of other audio while it records.
class RecordingAudioQuieting {
public:
    virtual ~RecordingAudioQuieting() = default;

    virtual void begin() = 0;
    virtual void end() = 0;
};

// Mutes the default output while a take records and unmutes it afterwards,
// only when it muted the output itself and nobody touched its mute or volume
// meanwhile. Used on the main thread. A record file (sink name and volume,
// written before muting, removed at end()) lets the next start-up unmute an
// output that a crash left muted.
class RecordingAudioQuiet final : public RecordingAudioQuieting {
public:
    RecordingAudioQuiet(std::shared_ptr<QuietOutputAccess> output, std::function<bool()> enabled,
                        std::filesystem::path recordFile);

    void begin() override;
    void end() override;
    bool isHolding() const { return owned_.has_value(); }

    // Runs before each mute of ours, once the record is written: what makes
    // sure that a process outside ours undoes the mute should we die.
    std::function<void()> beforeMuting;

    // "quietOtherAudio": a stored Boolean, else on.
    static bool isEnabled(const Preferences& defaults);
    // At start-up: the output named in a record file left behind is unmuted
    // when it is still muted at the recorded volume; the file is removed
    // unless the sound server could not be asked (QuietOutputRecord::undo).
    // Returns whether an output was unmuted. Never fails.
    static bool restoreAfterCrash(AudioHardware& hardware, const std::filesystem::path& recordFile);
    // The record file in the application's data folder.
    static std::filesystem::path standardRecordFile();

private:
    struct Owned {
        QuietOutput device;
        std::unique_ptr<QuietOutputObservation> observation;
    };
    void removeRecord();

    std::shared_ptr<QuietOutputAccess> output_;
    std::function<bool()> enabled_;
    std::filesystem::path recordFile_;
    std::optional<Owned> owned_;
};

}  // namespace quillbox
