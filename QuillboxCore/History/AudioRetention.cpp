/*
 * Turns the stored audio retention settings into a cutoff time and a byte cap, and applies them to
 * the archive. Ages and sizes are kept in preferences as short strings; loading a policy parses
 * them and falls back to 90 days and 2 GiB. Pruning passes the policy's limits to the archive's
 * purge, then clears the audio of the removed ids in the store.
 */
#include "QuillboxCore/History/AudioRetention.hpp"

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

std::string_view rawValue(AudioRetentionAge age) {
    switch (age) {
        case AudioRetentionAge::days14: return "days14";
        case AudioRetentionAge::days30: return "days30";
        case AudioRetentionAge::days90: return "days90";
        case AudioRetentionAge::noAgeLimit: return "noAgeLimit";
    }
    return "days90";
}

template <>
std::optional<AudioRetentionAge> fromRawValue<AudioRetentionAge>(std::string_view raw) {
    // Parsing goes through rawValue, so the two directions cannot disagree; an age absent from
    // this list would never parse.
    for (AudioRetentionAge age : allAudioRetentionAges) {
        if (rawValue(age) == raw) return age;
    }
    return std::nullopt;
}

std::optional<double> seconds(AudioRetentionAge age) {
    switch (age) {
        case AudioRetentionAge::days14: return 1'209'600.0;
        case AudioRetentionAge::days30: return 2'592'000.0;
        case AudioRetentionAge::days90: return 7'776'000.0;
        // No value means no limit, which callers must handle apart from a number of seconds.
        case AudioRetentionAge::noAgeLimit: return std::nullopt;
    }
    return std::nullopt;
}

std::string_view rawValue(AudioRetentionSize size) {
    switch (size) {
        case AudioRetentionSize::gb2: return "gb2";
        case AudioRetentionSize::gb10: return "gb10";
    }
    return "gb2";
}

template <>
std::optional<AudioRetentionSize> fromRawValue<AudioRetentionSize>(std::string_view raw) {
    for (AudioRetentionSize size : allAudioRetentionSizes) {
        if (rawValue(size) == raw) return size;
    }
    return std::nullopt;
}

std::int64_t bytes(AudioRetentionSize size) {
    // 64-bit on purpose: 2 * 2^30 is 2147483648, one more than a signed 32-bit integer holds.
    constexpr std::int64_t gibibyte = std::int64_t{1} << 30;
    switch (size) {
        case AudioRetentionSize::gb2: return 2 * gibibyte;
        case AudioRetentionSize::gb10: return 10 * gibibyte;
    }
    return 2 * gibibyte;
}

namespace {

Instant::duration asDuration(double secondsValue) {
    return std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(secondsValue));
}

}  // namespace

Instant AudioRetentionPolicy::cutoff(Instant now) const {
    std::optional<double> limit = seconds(age);
    // No file time is earlier than the minimum, so purge's age test never matches and only the
    // size cap removes files.
    if (!limit) return Instant::min();
    return now - asDuration(*limit);
}

std::optional<Instant> AudioRetentionPolicy::expiration(Instant from) const {
    std::optional<double> limit = seconds(age);
    if (!limit) return std::nullopt;
    return from + asDuration(*limit);
}

AudioRetentionPolicy AudioRetentionPolicy::load(const Preferences& preferences) {
    AudioRetentionPolicy policy;
    policy.age = fromRawValue<AudioRetentionAge>(prefs::audioRetentionAge(preferences)).value_or(AudioRetentionAge::days90);
    // Any text other than "gb10", empty or unknown included, selects the smaller cap.
    policy.size = prefs::audioRetentionSize(preferences) == "gb10" ? AudioRetentionSize::gb10 : AudioRetentionSize::gb2;
    return policy;
}

namespace AudioRetentionMaintenance {

std::vector<std::string> prune(const AudioArchive& archive, TranscriptStore& store, const AudioRetentionPolicy& policy,
                               Instant now) {
    std::set<std::string> eligible = store.audioRetentionCandidateIDs();
    // Purge throws over a failed removal only if it removed nothing; otherwise it returns the ids
    // that did go, so their rows still get cleared.
    std::vector<std::string> removed = archive.purge(policy.cutoff(now), policy.maximumBytes(), eligible);
    // When this write fails the files are already gone while their rows still
    // name them; recovery checks that a file exists before it offers it.
    if (!removed.empty()) store.clearAudio(removed);
    return removed;
}

}  // namespace AudioRetentionMaintenance

}  // namespace quillbox
