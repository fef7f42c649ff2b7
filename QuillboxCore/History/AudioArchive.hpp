#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Error.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

// The audio of every dictation, one WAV file per take named by the
// dictation's id, in the folder "audio" beside the history database.
// While a take is recorded its samples are appended to "<id>.partial.wav";
// when recording ends the whole take is written to "<id>.wav" and the partial
// file is removed. Files are 16 kHz, 16-bit, mono PCM with a 44-byte header.
//
// The archive keeps no state beyond its folder and takes no lock: every
// operation works directly on the file system from the caller's thread.
// File-system failures are thrown as std::filesystem::filesystem_error.
class AudioArchive {
public:
    // The archive's own errors. They carry no message text.
    class ArchiveError : public QuillboxError {
    public:
        enum class Code {
            // The file does not have the RIFF/WAVE layout the reader needs.
            notWav,
            // The id cannot name a file in the archive folder (empty, ".", "..",
            // or holding "/" or NUL).
            invalidID,
            // The take has more samples than the 32-bit WAV size fields can describe.
            takeTooLong,
        };

        explicit ArchiveError(Code code) : QuillboxError(""), code_(code) {}
        Code code() const { return code_; }
        bool operator==(const ArchiveError& other) const { return code_ == other.code_; }

    private:
        Code code_;
    };

    // The result of writing a final file.
    struct Entry {
        std::filesystem::path url;
        std::int64_t byteSize = 0;  // header included: 44 + 2 × samples

        bool operator==(const Entry&) const = default;
    };

    // A file that write() or appendPartial() was writing atomically when the
    // program was killed before the rename: "<id>.wav.tmp-<n>" for a final
    // file, "<id>.partial.wav.tmp-<n>" for a partial file's header.
    struct UnfinishedWrite {
        std::filesystem::path url;
        std::string id;
        bool isPartial = false;
        Instant modified;
        std::int64_t byteSize = 0;
        // As long as its header declares: the kill came after the whole file
        // was written.
        bool isComplete = false;

        bool operator==(const UnfinishedWrite&) const = default;
    };

    // Samples read back from a file: at most as many as the reader asked for.
    struct Samples {
        std::vector<float> samples;
        // How many whole samples the file's data holds, up to its end.
        std::uint64_t heldCount = 0;
        // The file held more than the reader asked for.
        bool cut = false;
    };

    static constexpr int sampleRate = 16000;
    // The longest take the program records, in seconds: the dictation
    // controller stops a recording there. Recovery reads no more of a file.
    static constexpr double longestTake = 1200.0;
    static constexpr std::uint64_t longestTakeSamples = 19'200'000;
    static constexpr double defaultRetention = 7'776'000.0;  // seconds (90 days)
    static constexpr std::int64_t defaultMaxTotalBytes = 2'147'483'648;  // 2 GiB
    static constexpr std::size_t headerSize = 44;
    // 36 + 2 × samples must fit the unsigned 32-bit RIFF size field.
    static constexpr std::uint64_t maximumSampleCount = 2'147'483'629;

    // Only computes the folder's location; it is created on the first write.
    explicit AudioArchive(const std::filesystem::path& supportDirectory);

    std::filesystem::path directory;

    // The folder the history's rows name their audio against: the one that
    // holds the archive folder and the history database.
    std::filesystem::path dataFolder() const { return directory.parent_path(); }

    // What a row keeps in audio_path for a file: its path relative to the
    // data folder when it lies inside it, so that the folder can move (a new
    // XDG_DATA_HOME, a restored backup); a file elsewhere keeps its whole path.
    static std::string storedPath(const std::filesystem::path& file, const std::filesystem::path& dataFolder);
    std::string storedPath(const std::filesystem::path& file) const { return storedPath(file, dataFolder()); }
    // The same, or none when the file does not lie inside the data folder.
    static std::optional<std::string> relativePath(const std::filesystem::path& file,
                                                   const std::filesystem::path& dataFolder);

    // The file a row's audio_path names: a relative path inside the data
    // folder, none when it climbs out of it ("..") or is empty; an absolute
    // path, as rows written before paths were kept relative hold, as it stands.
    static std::optional<std::filesystem::path> resolvedPath(const std::string& stored,
                                                             const std::filesystem::path& dataFolder);
    std::optional<std::filesystem::path> resolvedPath(const std::string& stored) const {
        return resolvedPath(stored, dataFolder());
    }

    // "<id>.wav" and "<id>.partial.wav" in the folder. Throw ArchiveError
    // invalidID for an id that cannot name a file there.
    std::filesystem::path url(const std::string& id) const;
    std::filesystem::path partialURL(const std::string& id) const;

    // Writes the whole take atomically as the final file (replacing an earlier
    // one), then removes the partial file. A failure keeps the partial file.
    Entry write(std::span<const float> samples, const std::string& id) const;

    // Appends samples to the partial file, creating it with its header when it
    // does not exist. No samples: nothing is created or changed.
    void appendPartial(std::span<const float> samples, const std::string& id) const;

    // Removes the partial file; never fails.
    void discardPartial(const std::string& id) const noexcept;
    // Removes the final file and the partial file; never fails.
    void discard(const std::string& id) const noexcept;

    // Reads the samples of a WAV file, tolerant of odd chunks and of a file
    // cut short. Throws ArchiveError notWav when it is not a regular RIFF/WAVE
    // file or has no "data" chunk, and the file system's error when it cannot
    // be read.
    static std::vector<float> read(const std::filesystem::path& url);
    // As read(url), streamed from the file, and no more than the first
    // maxSamples of its data.
    static Samples read(const std::filesystem::path& url, std::uint64_t maxSamples);
    // Reads the samples of a WAV file already in memory, as read(url) does.
    static std::vector<float> decode(std::string_view bytes);

    // Samples of the final file of the id.
    std::vector<float> read(const std::string& id) const;

    // Removes final files older than the cutoff, then the oldest remaining
    // ones while their total is above the cap. Only files whose id is in
    // eligibleIDs count (every final file when it is absent); partial files
    // never do. Returns the removed ids, oldest first.
    std::vector<std::string> purge(Instant olderThan, std::int64_t maxTotalBytes,
                                   const std::optional<std::set<std::string>>& eligibleIDs) const;

    // The unfinished writes last modified before `before`, oldest first; one
    // modified later may be a write still in progress. Throws the file
    // system's error when the folder cannot be listed.
    std::vector<UnfinishedWrite> unfinishedWrites(Instant before) const;

    // A take's own file in the folder, final or partial.
    struct TakeFile {
        std::filesystem::path url;
        std::string id;
        bool isPartial = false;
        Instant modified;
        std::int64_t byteSize = 0;  // header included

        bool operator==(const TakeFile&) const = default;
    };
    // The regular files "<id>.wav" and "<id>.partial.wav" last modified in
    // [from, before), oldest first. Throws the file system's error when the
    // folder cannot be listed.
    std::vector<TakeFile> takeFiles(Instant from, Instant before) const;

    // Finishes an unfinished write of a final file as write() would have:
    // renames it over the final file of its id and removes the partial file.
    Entry completeWrite(const UnfinishedWrite& unfinished) const;

    // The 44-byte header for the given RIFF and data chunk sizes.
    static std::string header(std::uint32_t riffSize, std::uint32_t dataSize);
    // A float sample as the archive stores it.
    static std::int16_t storedSample(float sample);
};

}  // namespace quillbox
