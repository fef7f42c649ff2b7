#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/RawValue.hpp"

namespace quillbox {

class Preferences;
class TranscriptStore;

// How long archived dictation audio is kept.
enum class AudioRetentionAge { days14, days30, days90, noAgeLimit };

inline constexpr std::array<AudioRetentionAge, 4> allAudioRetentionAges{
    AudioRetentionAge::days14, AudioRetentionAge::days30, AudioRetentionAge::days90, AudioRetentionAge::noAgeLimit};

// The stored text: the case name ("days14", ..., "noAgeLimit").
std::string_view rawValue(AudioRetentionAge age);
// None for any other text (matching is exact, letter case included).
template <>
std::optional<AudioRetentionAge> fromRawValue<AudioRetentionAge>(std::string_view raw);
// The age limit in seconds; none for noAgeLimit.
std::optional<double> seconds(AudioRetentionAge age);

// How much disk archived audio may take in all.
enum class AudioRetentionSize { gb2, gb10 };

inline constexpr std::array<AudioRetentionSize, 2> allAudioRetentionSizes{AudioRetentionSize::gb2,
                                                                          AudioRetentionSize::gb10};

std::string_view rawValue(AudioRetentionSize size);
// "gb2", "gb10".
template <>
std::optional<AudioRetentionSize> fromRawValue<AudioRetentionSize>(std::string_view raw);
std::int64_t bytes(AudioRetentionSize size);

// The user's choice of age limit and size cap for archived audio.
struct AudioRetentionPolicy {
    AudioRetentionAge age = AudioRetentionAge::days90;
    AudioRetentionSize size = AudioRetentionSize::gb2;

    bool operator==(const AudioRetentionPolicy&) const = default;

    // The age from the text under "audioRetentionAge" (days90 when missing,
    // not text or unknown); the size gb10 when the text under
    // "audioRetentionSize" is "gb10", else gb2.
    static AudioRetentionPolicy load(const Preferences& preferences);

    std::int64_t maximumBytes() const { return bytes(size); }
    // Files modified before this time are too old; for noAgeLimit the
    // earliest representable time, so that no file is.
    Instant cutoff(Instant now) const;
    // When a take archived at the given time may be deleted; none for noAgeLimit.
    std::optional<Instant> expiration(Instant from) const;
};

namespace AudioRetentionMaintenance {

// Purges the audio of finished dictations (inserted, cancelled, too short,
// empty) by the policy and clears the removed files from their rows.
// Returns the removed ids, oldest file first. Errors of the store and of the
// archive are passed on.
std::vector<std::string> prune(const AudioArchive& archive, TranscriptStore& store, const AudioRetentionPolicy& policy,
                               Instant now);

}  // namespace AudioRetentionMaintenance

}  // namespace quillbox
