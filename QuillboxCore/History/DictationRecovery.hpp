#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

class TranscriptStore;
struct DictationRecord;

// One dictation whose audio can be transcribed again.
struct RecoverableDictation {
    std::string id;
    Instant startedAt;
    std::filesystem::path audioURL;
    // (file size − 44) ÷ 32000: the archive's 16 kHz 16-bit mono layout; at
    // most AudioArchive::longestTake, what a recovery reads.
    double seconds = 0;
    // The file is the dictation's partial file in the archive.
    bool isPartial = false;
    // The dictation had finished and its kept audio was found through its row.
    bool isCompleted = false;

    bool operator==(const RecoverableDictation&) const = default;
};

// What a launch-time scan found.
struct RecoveryScan {
    std::optional<RecoverableDictation> newest;  // the dictation to offer
    std::int64_t olderCount = 0;                 // interrupted, with audio, not offered
    std::int64_t lostCount = 0;                  // interrupted, without usable audio
    // Takes found by their audio alone, whose rows the history had lost;
    // given rows again and counted above as well.
    std::int64_t restoredCount = 0;

    bool operator==(const RecoveryScan&) const = default;
};

// Finds the dictations that a crash or quit interrupted, closes their rows as
// failed, and describes which of them still have audio.
namespace DictationRecovery {

// How far back before now a scan looks, in seconds (one day).
inline constexpr double window = 86'400.0;
// The error message of a row closed because its dictation was interrupted.
inline constexpr std::string_view interruptedMessage = "interrupted";

// Gives a row back first to each take whose audio the archive holds, last
// written within the window and before the launch, but whose row the
// history lost (its write-ahead log cut or gone after a crash): an
// unfinished row begun as long before the file's last change as the file
// holds audio. Then closes every unfinished row that started in
// [now − window, launchedAt) as failed with interruptedMessage, newest
// first, and offers the newest one with audio unless a finished dictation
// started after it. A take that an earlier launch offered and the user never
// answered (Recover or Discard) is found again while it started within the
// window, and offered even after a later finished take. The offer is
// recorded in the store for the launch; earlier launches' offers go. Each
// row is pointed at the file found as its audio. Before the rows' audio is
// looked for, it settles the archive writes that a kill cut off before
// their rename, in files last modified before the launch: a row's final
// file is put in place (it is then found as the row's audio), and a file
// whose row is gone is removed. Store errors are passed on; the rows are
// closed in the write that records the offer, so a failure there leaves
// them as they were. A file's seconds count no more than the longest take
// the program records, as much as a recovery reads of it.
RecoveryScan scan(TranscriptStore& store, const AudioArchive& archive, Instant now, Instant launchedAt,
                  double window);

// The failed dictations, and the unfinished ones started before the launch,
// that are not secure and still have audio; newest first.
std::vector<RecoverableDictation> saved(TranscriptStore& store, const AudioArchive& archive, Instant now,
                                        Instant launchedAt);

// The rows whose own audio file (audio_path, resolved against the archive's
// data folder) is still kept and not expired at now, in the order of the
// rows. Never fails.
std::vector<RecoverableDictation> completed(const std::vector<DictationRecord>& rows, const AudioArchive& archive,
                                            Instant now);

}  // namespace DictationRecovery

}  // namespace quillbox
