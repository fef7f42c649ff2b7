#include "QuillboxCore/History/DictationRecovery.hpp"

#include <system_error>

#include "QuillboxCore/History/TranscriptStore.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// The size of a file when it holds more than the 44-byte header; none when it
// is missing, unreadable, not a regular file or no longer than the header.
std::optional<std::uintmax_t> audioSize(const fs::path& path) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(path, error);
    if (error || size <= AudioArchive::headerSize) return std::nullopt;
    return size;
}

double audioSeconds(std::uintmax_t size) {
    return static_cast<double>(size - AudioArchive::headerSize) / 32000.0;
}

// The audio of a row: its own file, else the archive's final file, else the
// archive's partial file, whichever first holds samples.
std::optional<RecoverableDictation> findAudio(const DictationRecord& row, const AudioArchive& archive) {
    std::optional<fs::path> partial;
    std::vector<fs::path> candidates;
    if (row.audioPath) candidates.emplace_back(*row.audioPath);
    try {
        candidates.push_back(archive.url(row.id));
        partial = archive.partialURL(row.id);
        candidates.push_back(*partial);
    } catch (const AudioArchive::ArchiveError&) {
        // An id that cannot name an archive file has no files there.
    }
    for (const fs::path& candidate : candidates) {
        std::optional<std::uintmax_t> size = audioSize(candidate);
        if (!size) continue;
        RecoverableDictation found;
        found.id = row.id;
        found.startedAt = instantFromSecondsSince1970(row.startedAt);
        found.audioURL = candidate;
        found.seconds = audioSeconds(*size);
        found.isPartial = partial && candidate == *partial;
        found.isCompleted = false;
        return found;
    }
    return std::nullopt;
}

Instant offsetBy(Instant instant, double seconds) {
    return instant + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

namespace DictationRecovery {

RecoveryScan scan(TranscriptStore& store, const AudioArchive& archive, Instant now, Instant launchedAt,
                  double window) {
    // Read before any row is closed below, which would make them terminal too.
    std::optional<Instant> latest = store.latestTerminalStartedAt();
    std::vector<DictationRecord> rows = store.unfinished(offsetBy(now, -window), launchedAt);

    std::vector<RecoverableDictation> recoverable;
    RecoveryScan result;
    for (const DictationRecord& row : rows) {
        store.updateDictation(row.id, {{"status", DictationStatus::failed},
                                       {"error_message", std::string(interruptedMessage)}});
        if (std::optional<RecoverableDictation> found = findAudio(row, archive)) {
            recoverable.push_back(std::move(*found));
        } else {
            ++result.lostCount;
        }
    }
    if (!recoverable.empty()) result.newest = recoverable.front();
    if (result.newest && latest && *latest > result.newest->startedAt) result.newest.reset();
    result.olderCount = static_cast<std::int64_t>(recoverable.size()) - (result.newest ? 1 : 0);
    return result;
}

std::vector<RecoverableDictation> saved(TranscriptStore& store, const AudioArchive& archive, Instant /*now*/,
                                        Instant launchedAt) {
    std::vector<RecoverableDictation> result;
    for (const DictationRecord& row : store.savedRecordingCandidates(Instant::min(), launchedAt)) {
        if (std::optional<RecoverableDictation> found = findAudio(row, archive)) result.push_back(std::move(*found));
    }
    return result;
}

std::vector<RecoverableDictation> completed(const std::vector<DictationRecord>& rows, Instant now) {
    std::vector<RecoverableDictation> result;
    const double nowSeconds = secondsSince1970(now);
    for (const DictationRecord& row : rows) {
        if (!row.audioPath) continue;
        if (row.audioExpiresAt && !(*row.audioExpiresAt > nowSeconds)) continue;
        std::optional<std::uintmax_t> size = audioSize(*row.audioPath);
        if (!size) continue;
        RecoverableDictation found;
        found.id = row.id;
        try {
            found.startedAt = instantFromSecondsSince1970(row.startedAt);
        } catch (const TimeError&) {
            continue;  // a start no instant can hold: this listing never fails
        }
        found.audioURL = *row.audioPath;
        found.seconds = audioSeconds(*size);
        found.isPartial = false;
        found.isCompleted = true;
        result.push_back(std::move(found));
    }
    return result;
}

}  // namespace DictationRecovery

}  // namespace quillbox
