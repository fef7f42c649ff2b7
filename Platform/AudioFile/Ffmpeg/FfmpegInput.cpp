/*
 * Opens a local audio file with FFmpeg, decodes its best audio stream to interleaved floats, and
 * resamples float audio. The constructor does all the opening: it skips leading tags, limits
 * demuxers and protocols, picks the stream and opens its decoder. Each decodeSome call then pulls
 * frames from the decoder, feeding it packets when it runs dry, while append turns a frame into
 * floats and advances the position. Resampler shares none of that state: convert takes successive
 * blocks, then finish collects what the filter still holds.
 */
#include "Platform/AudioFile/Ffmpeg/FfmpegInput.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace quillbox::ffmpeg {

namespace {

// Demuxers of single audio files. The ones that follow references to other
// files or URLs (hls, concat, playlists, image sequences) are left out.
constexpr const char* allowedDemuxers = "wav,w64,aiff,mov,mp4,m4a,3gp,3g2,mj2,flac,mp3,ogg,aac,caf";

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What a failure to read or decode a file means, in plain words: FFmpeg's own
// texts ("Invalid data found when processing input") name neither the
// problem nor the way out.
std::string plainError(int code) {
    // FFmpeg returns system errors negated, so those codes match only when wrapped in AVERROR. A
    // code without a case keeps the library's own text.
    switch (code) {
        case AVERROR_INVALIDDATA: return "its contents are not audio in a format that can be decoded";
        case AVERROR_STREAM_NOT_FOUND: return "it holds no audio stream";
        case AVERROR_DECODER_NOT_FOUND: return "its audio is in an encoding that cannot be decoded here";
        case AVERROR_EOF: return "it ends before its audio does";
        case AVERROR(EINVAL): return "its audio stream has settings that cannot be decoded";
        case AVERROR(ENOENT): return "there is no such file";
        case AVERROR(EACCES):
        case AVERROR(EPERM): return "it may not be read (permission denied)";
        case AVERROR(EIO): return "reading it failed (input/output error)";
        case AVERROR(ENOMEM): return "there is not enough memory to decode it";
        default: return "decoding it failed: " + errorText(code);
    }
}

// The log level is one setting for the whole process, so this also silences FFmpeg for code that
// uses it elsewhere.
void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The frame's channel layout, or the usual layout for its channel count when
// the file gives no order.
AVChannelLayout layoutOf(const AVChannelLayout& layout) {
    // The caller owns the result and must release it with av_channel_layout_uninit. Each path
    // keeps the channel count, which append relies on.
    AVChannelLayout result{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0) {
        av_channel_layout_default(&result, layout.nb_channels);
    } else if (av_channel_layout_copy(&result, &layout) < 0) {
        av_channel_layout_default(&result, layout.nb_channels);
    }
    return result;
}

}  // namespace

// Walks from tag to tag, with length as the offset of the next possible header. A failed open,
// seek or short read ends the walk with what was counted so far, so a missing file gives 0.
std::int64_t leadingTagBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::int64_t length = 0;
    for (;;) {
        unsigned char header[10];
        if (!in.seekg(length) || !in.read(reinterpret_cast<char*>(header), sizeof header)) return length;
        // A version byte of 0xff or a size byte with its top bit set rules out a tag, so other
        // data starting with "ID3" is not skipped.
        const bool tag = header[0] == 'I' && header[1] == 'D' && header[2] == '3' && header[3] != 0xff &&
                         header[4] != 0xff && (header[6] | header[7] | header[8] | header[9]) < 0x80;
        if (!tag) return length;
        // Each size byte carries seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257. The size leaves
        // out header and footer, so that tag takes 267 bytes, or 277 with a footer.
        const std::int64_t body = (std::int64_t{header[6]} << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
        const bool footer = header[5] & 0x10;
        length += sizeof header + body + (footer ? 10 : 0);
    }
}

Input::Input(const std::filesystem::path& file) {
    quietLibrary();
    // The destructor does not run when the constructor throws, so the catch block frees what
    // exists by then; the free calls accept null.
    try {
        format_ = avformat_alloc_context();
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!format_ || !packet_ || !frame_) throw AudioServiceError(plainError(AVERROR(ENOMEM)));
        // The context takes over both strings and frees them itself, so they must come from
        // FFmpeg's allocator. They must be set before the open call, which chooses the demuxer.
        format_->format_whitelist = av_strdup(allowedDemuxers);
        format_->protocol_whitelist = av_strdup("file");
        if (!format_->format_whitelist || !format_->protocol_whitelist) {
            throw AudioServiceError(plainError(AVERROR(ENOMEM)));
        }
        // The demuxers see the file from its first byte after the tags; the
        // format is still probed from the start, which costs at most the
        // probe's own buffer.
        format_->skip_initial_bytes = leadingTagBytes(file);
        // "file:" keeps a colon in the name from choosing another protocol.
        const std::string url = "file:" + file.string();
        int result = avformat_open_input(&format_, url.c_str(), nullptr, nullptr);
        if (result < 0) throw AudioServiceError(plainError(result));  // format_ is freed and null
        result = avformat_find_stream_info(format_, nullptr);
        if (result < 0) throw AudioServiceError(plainError(result));

        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder) {
            throw AudioServiceError(plainError(stream_ < 0 ? stream_ : AVERROR_DECODER_NOT_FOUND));
        }
        for (unsigned index = 0; index < format_->nb_streams; ++index) {
            if (static_cast<int>(index) != stream_) format_->streams[index]->discard = AVDISCARD_ALL;
        }
        AVStream* stream = format_->streams[stream_];

        codec_ = avcodec_alloc_context3(decoder);
        if (!codec_) throw AudioServiceError(plainError(AVERROR(ENOMEM)));
        result = avcodec_parameters_to_context(codec_, stream->codecpar);
        if (result < 0) throw AudioServiceError(plainError(result));
        codec_->pkt_timebase = stream->time_base;
        result = avcodec_open2(codec_, decoder, nullptr);
        if (result < 0) throw AudioServiceError(plainError(result));

        sampleRate_ = codec_->sample_rate > 0 ? codec_->sample_rate : stream->codecpar->sample_rate;
        channelCount_ = codec_->ch_layout.nb_channels > 0 ? codec_->ch_layout.nb_channels
                                                           : stream->codecpar->ch_layout.nb_channels;
        // The stream's duration is preferred to the container's. At 44100 Hz, 2500 units of 1/1000
        // s give 110250 frames, as do 2500000 of the container's microseconds. Without a rate or a
        // positive duration the length stays empty; decodeSome does not stop at it.
        if (sampleRate_ > 0) {
            std::int64_t frames = -1;
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num > 0 &&
                stream->time_base.den > 0) {
                frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, sampleRate_});
            } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
                frames = av_rescale(format_->duration, sampleRate_, AV_TIME_BASE);
            }
            if (frames >= 0) lengthFrames_ = frames;
        }
    } catch (...) {
        swr_free(&toFloat_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        throw;
    }
}

Input::~Input() {
    // A resource added to Input has to be released both here and in the constructor's catch block.
    swr_free(&toFloat_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

// Asks for a frame before sending another packet, since one packet may hold several frames. With
// the decoder emptied first, a send has no reason to answer EAGAIN, so a negative result there is
// a failure.
std::size_t Input::decodeSome(std::vector<float>& out) {
    while (!finished_) {
        int result = avcodec_receive_frame(codec_, frame_);
        if (result == 0) {
            const std::size_t frames = append(out);
            av_frame_unref(frame_);
            // An empty frame must not end the call, because 0 tells the caller that the stream is
            // over.
            if (frames > 0) return frames;
            continue;
        }
        if (result == AVERROR_EOF) {
            finished_ = true;
            break;
        }
        if (result != AVERROR(EAGAIN)) throw AudioServiceError(plainError(result));
        if (draining_) {
            finished_ = true;
            break;
        }
        result = av_read_frame(format_, packet_);
        if (result == AVERROR_EOF) {
            // The null packet tells the decoder that input has ended, so it releases the frames it
            // held back; without it the last ones would be lost.
            draining_ = true;
            result = avcodec_send_packet(codec_, nullptr);
            if (result < 0 && result != AVERROR_EOF) throw AudioServiceError(plainError(result));
            continue;
        }
        if (result < 0) throw AudioServiceError(plainError(result));
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_);
            continue;
        }
        result = avcodec_send_packet(codec_, packet_);
        // The decoder holds its own reference to the data. Releasing the packet before the check
        // leaves nothing attached when the send failed.
        av_packet_unref(packet_);
        if (result < 0) throw AudioServiceError(plainError(result));
    }
    return 0;
}

std::size_t Input::append(std::vector<float>& out) {
    if (frame_->nb_samples <= 0) return 0;
    // The buffer size, the converter and position_ all assume one rate and channel count for the
    // whole file.
    if (frame_->sample_rate != sampleRate_ || frame_->ch_layout.nb_channels != channelCount_) {
        throw AudioServiceError("its audio format changes partway through");
    }
    // The converter is kept between frames and rebuilt when the sample format differs. Rate and
    // layout match on both sides, so only the representation changes, for example planar 16-bit to
    // interleaved float.
    if (!toFloat_ || toFloatFormat_ != frame_->format) {
        swr_free(&toFloat_);
        AVChannelLayout layout = layoutOf(frame_->ch_layout);
        const int result = swr_alloc_set_opts2(&toFloat_, &layout, AV_SAMPLE_FMT_FLT, sampleRate_, &layout,
                                               static_cast<AVSampleFormat>(frame_->format), sampleRate_, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (result < 0 || !toFloat_) throw AudioServiceError(plainError(result < 0 ? result : AVERROR(ENOMEM)));
        const int initialised = swr_init(toFloat_);
        if (initialised < 0) throw AudioServiceError(plainError(initialised));
        toFloatFormat_ = frame_->format;
    }
    const std::size_t frames = static_cast<std::size_t>(frame_->nb_samples);
    const std::size_t start = out.size();
    // Samples are written in place behind the existing content: a stereo frame of 1024 samples
    // adds 2048 floats. On failure the old size is restored.
    out.resize(start + frames * static_cast<std::size_t>(channelCount_));
    uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.data() + start)};
    const int converted = swr_convert(toFloat_, target, frame_->nb_samples,
                                      const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (converted < 0) {
        out.resize(start);
        throw AudioServiceError(plainError(converted));
    }
    out.resize(start + static_cast<std::size_t>(converted) * static_cast<std::size_t>(channelCount_));
    position_ += converted;
    return static_cast<std::size_t>(converted);
}

std::unique_ptr<Resampler> Resampler::make(AudioFormat from, AudioFormat to) {
    // The rates are cast to int further down, so 44100.5, NaN, infinity and values beyond int are
    // refused first.
    const auto wholeRate = [](double rate) {
        return std::isfinite(rate) && rate >= 1 && rate <= std::numeric_limits<int>::max() && rate == std::floor(rate);
    };
    const auto channels = [](int count) { return count >= 1 && count <= 64; };
    if (!wholeRate(from.sampleRate) || !wholeRate(to.sampleRate) || !channels(from.channelCount) ||
        !channels(to.channelCount)) {
        return nullptr;
    }
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, from.channelCount);
    av_channel_layout_default(&outLayout, to.channelCount);
    SwrContext* context = nullptr;
    int result = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(to.sampleRate),
                                     &inLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(from.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (result < 0 || !context) {
        swr_free(&context);
        return nullptr;
    }
    // Equal weights replace the library's own, which depend on the speaker layout: two channels
    // count 0.5 each, four 0.25. The matrix has one row, for the single output channel, and must
    // be set before swr_init.
    if (to.channelCount == 1 && from.channelCount > 1) {
        const std::vector<double> average(static_cast<std::size_t>(from.channelCount), 1.0 / from.channelCount);
        result = swr_set_matrix(context, average.data(), from.channelCount);
    }
    if (result >= 0) result = swr_init(context);
    if (result < 0) {
        swr_free(&context);
        return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(context, from, to));
}

Resampler::Resampler(SwrContext* context, AudioFormat from, AudioFormat to)
    : context_(context), from_(from), to_(to) {}

Resampler::~Resampler() { swr_free(&context_); }

void Resampler::convert(const float* interleaved, std::size_t frames, std::vector<float>& out) {
    // The library takes frame counts as int, so long input is cut up: 2500000 frames go as
    // 1048576, 1048576 and 402848. The context carries the filter state across the cuts.
    constexpr std::size_t maxChunk = 1 << 20;
    while (frames > 0) {
        const int count = static_cast<int>(std::min(frames, maxChunk));
        // An upper bound that includes samples buffered by earlier calls. Fewer may come out, even
        // none, and the later resize trims the surplus.
        const int room = swr_get_out_samples(context_, count);
        if (room < 0) throw AudioServiceError(errorText(room));
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(room) * static_cast<std::size_t>(to_.channelCount));
        uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.data() + start)};
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
        const int converted = swr_convert(context_, target, room, source, count);
        if (converted < 0) {
            out.resize(start);
            throw AudioServiceError(errorText(converted));
        }
        out.resize(start + static_cast<std::size_t>(converted) * static_cast<std::size_t>(to_.channelCount));
        interleaved += static_cast<std::size_t>(count) * static_cast<std::size_t>(from_.channelCount);
        frames -= static_cast<std::size_t>(count);
    }
}

void Resampler::finish(std::vector<float>& out) {
    while (true) {
        // The extra 64 frames keep the buffer from being empty, so a conversion result of 0 means
        // that the filter has nothing left, not that nothing fitted.
        const int room = std::max(swr_get_out_samples(context_, 0), 0) + 64;
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(room) * static_cast<std::size_t>(to_.channelCount));
        uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.data() + start)};
        const int converted = swr_convert(context_, target, room, nullptr, 0);
        if (converted < 0) {
            out.resize(start);
            throw AudioServiceError(errorText(converted));
        }
        out.resize(start + static_cast<std::size_t>(converted) * static_cast<std::size_t>(to_.channelCount));
        if (converted == 0) return;
    }
}

}  // namespace quillbox::ffmpeg
