#pragma once

// FFmpeg pieces shared by the decoder and the file reader (private to the
// FFmpeg backend).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/AudioFile/AudioFileDecoding.hpp"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace quillbox::ffmpeg {

// The bytes of the ID3v2 tags at the start of a file (0 without one): each
// header ("ID3", version, flags, a size of four 7-bit bytes) and its body,
// and the footer a tag's flags announce; tags that follow each other count
// together. A tag may hold pictures and texts of hundreds of megabytes,
// which the demuxers would read into memory, several copies at once, before
// the first audio frame; nothing of them is needed to decode the audio.
std::int64_t leadingTagBytes(const std::filesystem::path& file);

// The first audio stream of a local file, decoded to interleaved floats at
// the file's own rate and channels; ID3v2 tags at its start are skipped
// unread. Throws AudioServiceError.
class Input {
public:
    explicit Input(const std::filesystem::path& file);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    int sampleRate() const noexcept { return sampleRate_; }
    int channelCount() const noexcept { return channelCount_; }
    // The length the file announces, in frames of its own rate.
    std::optional<std::int64_t> lengthFrames() const noexcept { return lengthFrames_; }
    std::int64_t framePosition() const noexcept { return position_; }

    // Decodes the next frames and appends them to out; returns how many
    // frames came, 0 once the stream is over.
    std::size_t decodeSome(std::vector<float>& out);

private:
    std::size_t append(std::vector<float>& out);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* toFloat_ = nullptr;
    int toFloatFormat_ = -1;
    int stream_ = -1;
    int sampleRate_ = 0;
    int channelCount_ = 0;
    std::optional<std::int64_t> lengthFrames_;
    std::int64_t position_ = 0;
    bool draining_ = false;
    bool finished_ = false;
};

// A converter between two interleaved float formats; averages the channels
// when it mixes down to one.
class Resampler final : public AudioConverter {
public:
    // None when the formats are out of reach (rates that are not whole
    // positive numbers, channel counts outside 1 to 64).
    static std::unique_ptr<Resampler> make(AudioFormat from, AudioFormat to);
    ~Resampler() override;

    void convert(const float* interleaved, std::size_t frames, std::vector<float>& out) override;
    void finish(std::vector<float>& out) override;

private:
    Resampler(SwrContext* context, AudioFormat from, AudioFormat to);

    SwrContext* context_;
    AudioFormat from_;
    AudioFormat to_;
};

}  // namespace quillbox::ffmpeg
