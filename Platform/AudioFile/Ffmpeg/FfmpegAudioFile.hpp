#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/AudioFile/AudioFileDecoding.hpp"

namespace quillbox {

// The audio-file decoder on FFmpeg (libavformat, libavcodec, libswresample):
// WAV, AIFF, M4A (AAC and ALAC), FLAC, MP3, Ogg Vorbis and Opus files become
// 16 kHz mono samples, read and converted chunk by chunk. Only the file
// itself is read: the demuxers that may open other files or the network
// (playlists, concatenation lists) are not allowed, nor any protocol but
// local files.
class FfmpegAudioFileDecoder final : public AudioFileDecoding {
public:
    // The file name extensions accepted, lower case without the dot.
    static const std::vector<std::string>& acceptedExtensions();

    // Runs to its end on the calling task, reading the file synchronously.
    Task<DecodedAudioFile> decode(std::filesystem::path file, AudioFileLimits limits) const override;
    // Reads the file as its pieces are taken: it holds the source's current
    // frames and at most a piece of converted samples.
    Task<double> decodeInPieces(std::filesystem::path file, AudioFileLimits limits, Piece piece) const override;

    // The same work without a task; stop ends it with CancellationError.
    static DecodedAudioFile decodeNow(const std::filesystem::path& file, const AudioFileLimits& limits,
                                      const std::stop_token& stop = {});
};

// Converters on FFmpeg's resampler.
class FfmpegAudioFiles final : public AudioFileServices {
public:
    std::unique_ptr<AudioConverter> makeConverter(AudioFormat from, AudioFormat to) override;
};

}  // namespace quillbox
