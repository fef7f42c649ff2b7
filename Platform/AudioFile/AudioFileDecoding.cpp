/*
 * Holds the user-facing texts of the refusals, the default way to hand out a decoded file in
 * pieces, and the text form of an audio format. The default decodeInPieces() awaits decode() for
 * the whole file first, so a refusal there comes before any piece is handed out.
 */
#include "Platform/AudioFile/AudioFileDecoding.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox {

AudioFileError::AudioFileError(Kind kind, std::string reason)
    : QuillboxError(description(kind)), kind_(kind), reason_(std::move(reason)) {}

const char* AudioFileError::description(Kind kind) noexcept {
    switch (kind) {
        case Kind::busy: return "Finish or cancel the current task first.";
        case Kind::empty: return "The file contains no audio.";
        // Named with every format this build decodes.
        case Kind::unsupportedFormat: return "Choose a WAV, AIFF, M4A, FLAC, MP3, Ogg or Opus audio file.";
        // The numbers here and in the next text are fixed, so they have to be kept in step with
        // the defaults of AudioFileLimits.
        case Kind::tooLong: return "Choose an audio file no longer than 10 minutes.";
        case Kind::tooLarge: return "Choose an audio file no larger than 512 MB.";
        case Kind::invalidAudio: return "The audio file could not be read. Your original is unchanged.";
        case Kind::cannotReplaceSource: return "Choose a different name. The original audio file is preserved.";
    }
    return "";
}

Task<double> AudioFileDecoding::decodeInPieces(std::filesystem::path file, AudioFileLimits limits,
                                               Piece piece) const {
    Task<DecodedAudioFile> decoding = decode(std::move(file), limits);
    DecodedAudioFile decoded = co_await std::move(decoding);
    // For example, 40,000 samples go out as 16,000, 16,000 and 8,000. With no samples, piece is
    // never called.
    for (std::size_t at = 0; at < decoded.samples.size(); at += pieceSamples) {
        const auto begin = decoded.samples.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = decoded.samples.begin() +
                         static_cast<std::ptrdiff_t>(std::min(at + pieceSamples, decoded.samples.size()));
        Task<void> handing = piece(std::vector<float>(begin, end));
        co_await std::move(handing);
    }
    co_return decoded.durationSeconds;
}

std::string AudioFormat::description() const {
    std::string rate;
    // 44100.0 prints as "44100" and 22050.5 as "22050.500000". The bound keeps the cast within the
    // range of long long; infinities and NaN take the other branch.
    if (std::isfinite(sampleRate) && sampleRate == std::floor(sampleRate) && std::fabs(sampleRate) < 1e15) {
        rate = std::to_string(static_cast<long long>(sampleRate));
    } else {
        rate = std::to_string(sampleRate);
    }
    return std::to_string(channelCount) + " ch, " + rate + " Hz, Float32, interleaved";
}

}  // namespace quillbox
