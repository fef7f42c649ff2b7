#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Support/Async/Task.hpp"
#include "Support/Error.hpp"

// What our code needs of audio files: a decoder that turns a file into the
// samples the speech engine takes (16 kHz, one channel, 32-bit floats) within
// fixed limits, and a converter of audio in memory to another rate and
// channel count.

namespace quillbox {

// The limits of a file handed to the decoder.
struct AudioFileLimits {
    // Longest accepted file (10 minutes).
    double maximumSeconds = 600;
    // Most decoded samples accepted: 600 s at 16 kHz plus 1,024.
    std::int64_t maximumSamples = 9'601'024;
    // Largest accepted file (512 MiB).
    std::int64_t maximumSourceBytes = 536'870'912;

    static AudioFileLimits standard() { return {}; }

    bool operator==(const AudioFileLimits&) const = default;
};

// Why an audio file was refused. what() is the text the user sees, the same
// for every file of a kind; the reason, when there is one, says in plain
// words what was wrong with this file ("there is no such file", "it is a
// folder"), for a report that names the file. Errors compare by kind.
class AudioFileError : public QuillboxError {
public:
    enum class Kind { busy, empty, unsupportedFormat, tooLong, tooLarge, invalidAudio, cannotReplaceSource };

    explicit AudioFileError(Kind kind, std::string reason = {});

    static AudioFileError busy() { return AudioFileError(Kind::busy); }
    static AudioFileError empty() { return AudioFileError(Kind::empty); }
    static AudioFileError unsupportedFormat(std::string reason = {}) {
        return AudioFileError(Kind::unsupportedFormat, std::move(reason));
    }
    static AudioFileError tooLong(std::string reason = {}) { return AudioFileError(Kind::tooLong, std::move(reason)); }
    static AudioFileError tooLarge(std::string reason = {}) {
        return AudioFileError(Kind::tooLarge, std::move(reason));
    }
    static AudioFileError invalidAudio(std::string reason = {}) {
        return AudioFileError(Kind::invalidAudio, std::move(reason));
    }
    static AudioFileError cannotReplaceSource() { return AudioFileError(Kind::cannotReplaceSource); }

    // The user-facing text of a kind.
    static const char* description(Kind kind) noexcept;

    Kind kind() const noexcept { return kind_; }
    const std::string& reason() const noexcept { return reason_; }
    bool operator==(const AudioFileError& other) const noexcept { return kind_ == other.kind_; }

private:
    Kind kind_;
    std::string reason_;
};

// A decoded file: 16 kHz mono samples and the source's own length.
struct DecodedAudioFile {
    std::vector<float> samples;
    double durationSeconds = 0;

    bool operator==(const DecodedAudioFile&) const = default;
};

// Turns an audio file into 16 kHz mono samples. Refuses what exceeds the
// limits with AudioFileError and ends with CancellationError when its task is
// stopped. May be called from several tasks at once.
class AudioFileDecoding {
public:
    // Takes the next piece of a file's samples; awaited before the decoder
    // reads on.
    using Piece = std::function<Task<void>(std::vector<float> samples)>;
    // The most samples of one piece: a second.
    static constexpr std::size_t pieceSamples = 16'000;

    virtual ~AudioFileDecoding() = default;
    virtual Task<DecodedAudioFile> decode(std::filesystem::path file, AudioFileLimits limits) const = 0;

    // The same samples as decode(), handed to `piece` in order, at most
    // pieceSamples at a time; answers the source's length in seconds. A
    // decoder that reads as it goes holds no more than a piece or two of the
    // file; this default decodes the whole file first. The same refusals as
    // decode(), except that a limit met partway through comes after the
    // pieces before it.
    virtual Task<double> decodeInPieces(std::filesystem::path file, AudioFileLimits limits, Piece piece) const;
};

// A failure of the audio services themselves (a file that cannot be opened or
// read, a conversion that fails); what() says what went wrong.
class AudioServiceError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// The shape of decoded audio: 32-bit float samples, channels interleaved.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    // Such as "2 ch, 44100 Hz, Float32, interleaved".
    std::string description() const;

    bool operator==(const AudioFormat&) const = default;
};

// Audio in memory, in one format; frames of interleaved samples.
struct AudioBuffer {
    AudioFormat format;
    std::vector<float> samples;

    std::size_t frameCount() const {
        return format.channelCount > 0 ? samples.size() / static_cast<std::size_t>(format.channelCount) : 0;
    }
};

// Converts interleaved float audio from one format to another, chunk by chunk.
class AudioConverter {
public:
    virtual ~AudioConverter() = default;
    // Appends the converted samples of `frames` input frames to out (some may
    // come only with later chunks or with finish). Throws AudioServiceError.
    virtual void convert(const float* interleaved, std::size_t frames, std::vector<float>& out) = 0;
    // Appends what the converter still holds; the stream is over.
    virtual void finish(std::vector<float>& out) = 0;
};

// Makes converters between audio formats.
class AudioFileServices {
public:
    virtual ~AudioFileServices() = default;
    // None when no converter exists between the two formats.
    virtual std::unique_ptr<AudioConverter> makeConverter(AudioFormat from, AudioFormat to) = 0;
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::AudioFileError> {
    std::size_t operator()(const quillbox::AudioFileError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.kind()));
    }
};
