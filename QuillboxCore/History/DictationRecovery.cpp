#include "QuillboxCore/History/DictationRecovery.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Uuid/Uuid.hpp"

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

// The seconds a recovery reads of a file: no more than the longest take.
double recoverableSeconds(std::uintmax_t size) {
    return std::min(audioSeconds(size), AudioArchive::longestTake);
}

// The files that may hold the audio of a row, in the order they are tried:
// its own file, the archive's final file, the archive's partial file.
struct AudioCandidates {
    std::vector<fs::path> files;
    std::optional<fs::path> partial;
};

AudioCandidates audioCandidates(const DictationRecord& row, const AudioArchive& archive) {
    AudioCandidates result;
    if (row.audioPath) {
        if (auto named = archive.resolvedPath(*row.audioPath)) result.files.push_back(std::move(*named));
    }
    try {
        result.files.push_back(archive.url(row.id));
        result.partial = archive.partialURL(row.id);
        result.files.push_back(*result.partial);
    } catch (const AudioArchive::ArchiveError&) {
        // An id that cannot name an archive file has no files there.
    }
    return result;
}

// The audio of a row: the first of its candidates that holds samples.
std::optional<RecoverableDictation> findAudio(const DictationRecord& row, const AudioArchive& archive) {
    AudioCandidates candidates = audioCandidates(row, archive);
    for (const fs::path& candidate : candidates.files) {
        std::optional<std::uintmax_t> size = audioSize(candidate);
        if (!size) continue;
        RecoverableDictation found;
        found.id = row.id;
        found.startedAt = instantFromSecondsSince1970(row.startedAt);
        found.audioURL = candidate;
        found.seconds = recoverableSeconds(*size);
        found.isPartial = candidates.partial && candidate == *candidates.partial;
        found.isCompleted = false;
        return found;
    }
    return std::nullopt;
}

// Whether an unfinished write of a row's final file should become its final
// file: when the whole file was written, or when no other file of the row
// holds as much audio (a take cut short still reads up to its last sample).
bool keepsTheTake(const AudioArchive::UnfinishedWrite& unfinished, const DictationRecord& row,
                  const AudioArchive& archive) {
    if (unfinished.isComplete) return true;
    for (const fs::path& candidate : audioCandidates(row, archive).files) {
        std::optional<std::uintmax_t> size = audioSize(candidate);
        if (size && static_cast<std::int64_t>(*size) >= unfinished.byteSize) return false;
    }
    return unfinished.byteSize > static_cast<std::int64_t>(AudioArchive::headerSize);
}

// Settles what a program killed in the middle of an atomic archive write left
// behind, before the rows' audio is looked for. The final file of a row that
// started before the launch is put in place as the write would have done, or
// removed when the row keeps more audio elsewhere; a partial file's header
// holds no audio and is removed; a file whose row is gone is removed. Files
// modified since the launch may be writes of this run and are left alone.
// File system failures leave the file where it is; store errors are passed on.
void settleUnfinishedWrites(TranscriptStore& store, const AudioArchive& archive, Instant launchedAt) {
    std::vector<AudioArchive::UnfinishedWrite> leftovers;
    try {
        leftovers = archive.unfinishedWrites(launchedAt);
    } catch (const fs::filesystem_error&) {
        return;
    }
    const double launchSeconds = secondsSince1970(launchedAt);
    for (const AudioArchive::UnfinishedWrite& unfinished : leftovers) {
        std::optional<DictationRecord> row = store.dictation(unfinished.id);
        if (row && !(row->startedAt < launchSeconds)) continue;
        try {
            if (row && !unfinished.isPartial && keepsTheTake(unfinished, *row, archive)) {
                archive.completeWrite(unfinished);
            } else {
                fs::remove(unfinished.url);
            }
        } catch (const fs::filesystem_error&) {
            // Left in place; the next launch tries again.
        }
    }
}

Instant offsetBy(Instant instant, double seconds) {
    return instant + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
}

// Gives a row back to each take whose audio the archive holds, last
// written in [from, launchedAt), but whose row the history lost (a crash's
// write-ahead log cut or gone): begun as long before its file's last change
// as the file holds audio (its final file's, when it has both), unfinished,
// so that the scan closes and offers it as any other interrupted take. Only
// ids of the program's own form (UUIDs) count. Returns how many rows it gave
// back; a folder that cannot be listed gives none, store errors are passed on.
std::int64_t restoreLostRows(TranscriptStore& store, const AudioArchive& archive, Instant from, Instant launchedAt) {
    std::vector<AudioArchive::TakeFile> files;
    try {
        files = archive.takeFiles(from, launchedAt);
    } catch (const fs::filesystem_error&) {
        return 0;
    }
    std::map<std::string, AudioArchive::TakeFile> lost;
    for (AudioArchive::TakeFile& file : files) {
        if (static_cast<std::uintmax_t>(file.byteSize) <= AudioArchive::headerSize || !isUUIDString(file.id)) continue;
        auto [at, added] = lost.try_emplace(file.id, file);
        if (!added && at->second.isPartial && !file.isPartial) at->second = std::move(file);
    }
    std::int64_t restored = 0;
    for (const auto& [id, file] : lost) {
        if (store.dictation(id)) continue;
        const double seconds = recoverableSeconds(static_cast<std::uintmax_t>(file.byteSize));
        store.begin(DictationStart{id, offsetBy(file.modified, -seconds), TimeZone::current(), DictationMode::hold,
                                   DictationTrigger::fn, DictationTarget{}, std::nullopt, std::nullopt,
                                   std::nullopt});
        ++restored;
    }
    return restored;
}

}  // namespace

namespace DictationRecovery {

RecoveryScan scan(TranscriptStore& store, const AudioArchive& archive, Instant now, Instant launchedAt,
                  double window) {
    // Read before any row is closed below, which would make them terminal too.
    std::optional<Instant> latest = store.latestTerminalStartedAt();
    const Instant from = offsetBy(now, -window);
    const std::int64_t restored = restoreLostRows(store, archive, from, launchedAt);
    std::vector<DictationRecord> rows = store.unfinished(from, launchedAt);
    // Offered by an earlier launch and never answered: offered again, even
    // after a take that finished later.
    std::set<std::string> awaiting;
    for (DictationRecord& row : store.recoveryOffers(from, launchedAt)) {
        awaiting.insert(row.id);
        if (std::none_of(rows.begin(), rows.end(), [&](const DictationRecord& other) { return other.id == row.id; })) {
            rows.push_back(std::move(row));
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DictationRecord& a, const DictationRecord& b) { return a.startedAt > b.startedAt; });
    settleUnfinishedWrites(store, archive, launchedAt);

    std::vector<RecoverableDictation> recoverable;
    std::vector<DictationUpdate> closed;
    RecoveryScan result;
    result.restoredCount = restored;
    for (const DictationRecord& row : rows) {
        std::optional<RecoverableDictation> found = findAudio(row, archive);
        DictationUpdate update{row.id, {}};
        if (!isTerminal(row.status)) {
            update.columns = {{"status", DictationStatus::failed}, {"error_message", std::string(interruptedMessage)}};
        }
        // The row names the file that holds its audio, relative to the data folder.
        if (found) {
            const std::string stored = archive.storedPath(found->audioURL);
            if (row.audioPath != stored) update.columns.emplace_back("audio_path", stored);
        }
        if (!update.columns.empty()) closed.push_back(std::move(update));
        if (found) {
            recoverable.push_back(std::move(*found));
        } else {
            ++result.lostCount;
        }
    }
    // The newest take with audio, unless a finished take started after it;
    // a take still awaiting its answer is offered regardless.
    auto offered = std::find_if(recoverable.begin(), recoverable.end(), [&](const RecoverableDictation& candidate) {
        return awaiting.contains(candidate.id) || !(latest && *latest > candidate.startedAt);
    });
    if (offered != recoverable.end()) result.newest = *offered;
    result.olderCount = static_cast<std::int64_t>(recoverable.size()) - (result.newest ? 1 : 0);
    // The rows are closed with the offer: a store that cannot keep the offer
    // leaves them open, to be found again.
    store.recordRecoveryScan(closed, result.newest ? std::optional(result.newest->id) : std::nullopt, launchedAt);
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

std::vector<RecoverableDictation> completed(const std::vector<DictationRecord>& rows, const AudioArchive& archive,
                                            Instant now) {
    std::vector<RecoverableDictation> result;
    const double nowSeconds = secondsSince1970(now);
    for (const DictationRecord& row : rows) {
        if (!row.audioPath) continue;
        if (row.audioExpiresAt && !(*row.audioExpiresAt > nowSeconds)) continue;
        const std::optional<fs::path> file = archive.resolvedPath(*row.audioPath);
        if (!file) continue;
        std::optional<std::uintmax_t> size = audioSize(*file);
        if (!size) continue;
        RecoverableDictation found;
        found.id = row.id;
        try {
            found.startedAt = instantFromSecondsSince1970(row.startedAt);
        } catch (const TimeError&) {
            continue;  // a start no instant can hold: this listing never fails
        }
        found.audioURL = *file;
        found.seconds = recoverableSeconds(*size);
        found.isPartial = false;
        found.isCompleted = true;
        result.push_back(std::move(found));
    }
    return result;
}

}  // namespace DictationRecovery

}  // namespace quillbox
