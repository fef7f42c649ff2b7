/*
 * Decodes audio files to 16 kHz mono floats through FFmpeg, refusing what breaks the limits.
 * SampleReader's constructor makes the cheap checks first (name, file type, size), then opens the
 * input and checks its rate, channels and stated length; next() then decodes, converts and hands
 * out samples in order. decode() gathers them all in one vector, while decodeInPieces() awaits the
 * receiver between pieces. Both run their reader work inside refusingAsAudioFileError(), so
 * failures there leave as AudioFileError or CancellationError.
 */
#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>

#include "Platform/AudioFile/Ffmpeg/FfmpegInput.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

constexpr double targetRate = 16'000;
// The refusal texts in SampleReader repeat this limit and the next as plain numbers, so change
// them together.
constexpr double highestSourceRate = 384'000;
constexpr int mostChannels = 8;

// "Talk.WAV" gives ".WAV", then "wav", and is accepted. "talk" has an empty extension and "talk."
// only the dot, so both are refused by the size test.
bool acceptedExtension(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension.size() < 2) return false;
    const std::string name = text::asciiLowercased(extension.substr(1));
    const auto& accepted = FfmpegAudioFileDecoder::acceptedExtensions();
    return std::find(accepted.begin(), accepted.end(), name) != accepted.end();
}

// Checks converted samples, clamps them to -1...1 and appends them, within
// the sample limit; `count` is how many the file gave before.
void collect(const std::vector<float>& converted, std::vector<float>& samples, std::int64_t count,
             const AudioFileLimits& limits) {
    // The limit is checked against the whole block before any of it is appended. A block that
    // exactly fills the room still passes.
    const auto room = limits.maximumSamples - count;
    if (room < static_cast<std::int64_t>(converted.size())) {
        throw AudioFileError::tooLong("it decodes to more samples than its length allows");
    }
    for (const float sample : converted) {
        // This has to come before the clamp, which would let a NaN through unchanged.
        if (!std::isfinite(sample)) throw AudioFileError::invalidAudio("it holds samples that are not numbers");
        samples.push_back(std::clamp(sample, -1.0f, 1.0f));
    }
}

// Why the path is not a regular file that can be read, in plain words.
std::string notAFile(const fs::file_status& status, const std::error_code& error) {
    // Tested before the error code, because a missing file can set that as well and would then get
    // the vaguer text.
    if (status.type() == fs::file_type::not_found) return "there is no such file";
    if (error) return "it cannot be examined: " + error.message();
    if (fs::is_directory(status)) return "it is a folder";
    return "it is not a regular file but a pipe, device or socket";
}

std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A file opened and checked up to its samples, read a piece at a time: it
// holds the source's last decoded frames and what of their conversion is not
// yet handed out, never the file's samples as a whole.
class SampleReader {
public:
    SampleReader(const fs::path& file, const AudioFileLimits& limits) : limits_(limits) {
        if (!acceptedExtension(file)) {
            const std::string extension = file.extension().string();
            throw AudioFileError::unsupportedFormat(extension.size() < 2 ? "its name has no extension"
                                                                         : "\"" + extension + "\" files are not read");
        }

        std::error_code error;
        const fs::file_status status = fs::status(file, error);
        if (error || !fs::is_regular_file(status)) throw AudioFileError::invalidAudio(notAFile(status, error));
        const std::uintmax_t size = fs::file_size(file, error);
        if (error) throw AudioFileError::invalidAudio("its size cannot be read: " + error.message());
        if (size < 1) throw AudioFileError::invalidAudio("it is empty");
        // A negative limit is raised to 0 before the cast; otherwise -1 would become the largest
        // unsigned number and let every size through.
        if (size > static_cast<std::uintmax_t>(std::max<std::int64_t>(limits.maximumSourceBytes, 0))) {
            throw AudioFileError::tooLarge("it is " + std::to_string(size) + " bytes");
        }

        try {
            input_ = std::make_unique<ffmpeg::Input>(file);
        } catch (const AudioServiceError& failure) {
            throw AudioFileError::invalidAudio(failure.what());
        }
        const double rate = input_->sampleRate();
        const int channels = input_->channelCount();
        // The rate is a divisor below, so zero, negative and non-finite values have to be refused
        // before the length is worked out.
        if (!std::isfinite(rate) || rate <= 0 || rate > highestSourceRate) {
            throw AudioFileError::invalidAudio("its sample rate of " + std::to_string(input_->sampleRate()) +
                                               " Hz is outside 1 to 384000 Hz");
        }
        if (channels < 1 || channels > mostChannels) {
            throw AudioFileError::invalidAudio("it has " + std::to_string(channels) + " channels; 1 to 8 are read");
        }
        if (!input_->lengthFrames() || *input_->lengthFrames() < 1) {
            throw AudioFileError::invalidAudio("it does not say how long it is");
        }

        // At 44,100 Hz, 26,460,000 frames make exactly 600 s and pass the standard limit; one
        // frame more is refused. This trusts the length the file states, so collect() also limits
        // the samples that really come out.
        duration_ = static_cast<double>(*input_->lengthFrames()) / rate;
        if (!std::isfinite(duration_) || duration_ > limits.maximumSeconds) {
            throw AudioFileError::tooLong("it lasts " + seconds(duration_) + " s");
        }

        converter_ = ffmpeg::Resampler::make(AudioFormat{rate, channels}, AudioFormat{targetRate, 1});
        if (!converter_) throw AudioFileError::unsupportedFormat("its audio cannot be converted to 16 kHz mono");
    }

    double duration() const { return duration_; }
    // The samples the file is expected to give, within the limit.
    std::size_t expectedSamples() const {
        // Used only to reserve memory. A 10 s file gives 160,000 + 1,024 = 161,024, and a 600 s
        // file gives 9,601,024, which is just the standard sample limit.
        const double expected = std::ceil(duration_ * targetRate) + 1024;
        return static_cast<std::size_t>(std::max<double>(
            0, std::min(expected, static_cast<double>(std::max<std::int64_t>(limits_.maximumSamples, 0)))));
    }
    // The samples handed out so far.
    std::int64_t count() const { return count_; }

    // Appends the next samples, at most `most`, to out; false once the file
    // is over and all its samples were handed out.
    bool next(std::vector<float>& out, std::size_t most, const std::stop_token& stop) {
        // A block may convert to few samples or none, as the converter can hold some back, so this
        // goes on until `most` samples are waiting or the source has ended.
        while (ready_.size() - readyAt_ < most && !ended_) {
            source_.clear();
            converted_.clear();
            const std::size_t frames = input_->decodeSome(source_);
            // Checked after each decoded block, so a stop request waits for at most one
            // decodeSome() call.
            checkCancellation(stop);
            if (frames == 0) {
                // No frames means the end of the source. The converter's held-back samples are
                // fetched once, and ended_ keeps later calls from decoding or finishing again.
                converter_->finish(converted_);
                ended_ = true;
            } else {
                converter_->convert(source_.data(), frames, converted_);
            }
            // decoded_ is still the total before this block, as collect() expects, so it is raised
            // only afterwards. The tail from finish() counts towards the limit too.
            collect(converted_, ready_, decoded_, limits_);
            decoded_ += static_cast<std::int64_t>(converted_.size());
        }
        const std::size_t count = std::min(most, ready_.size() - readyAt_);
        // Reached only when the source has ended and nothing is waiting, provided `most` is above
        // zero; a `most` of 0 would also give false.
        if (count == 0) return false;
        const auto from = ready_.begin() + static_cast<std::ptrdiff_t>(readyAt_);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(count));
        readyAt_ += count;
        count_ += static_cast<std::int64_t>(count);
        if (readyAt_ == ready_.size()) {
            ready_.clear();
            readyAt_ = 0;
        }
        return true;
    }

private:
    AudioFileLimits limits_;
    std::unique_ptr<ffmpeg::Input> input_;
    std::unique_ptr<ffmpeg::Resampler> converter_;
    double duration_ = 0;
    std::vector<float> source_;
    std::vector<float> converted_;
    std::vector<float> ready_;  // converted, from readyAt_ on not yet handed out
    std::size_t readyAt_ = 0;
    std::int64_t decoded_ = 0;  // samples converted
    std::int64_t count_ = 0;    // samples handed out
    bool ended_ = false;
};

// Reads the whole file into one vector. The loop body is empty because next() appends to samples
// itself, and the stop token is checked inside it.
DecodedAudioFile decodeChecked(const fs::path& file, const AudioFileLimits& limits, const std::stop_token& stop) {
    SampleReader reader(file, limits);
    std::vector<float> samples;
    samples.reserve(reader.expectedSamples());
    checkCancellation(stop);
    while (reader.next(samples, AudioFileDecoding::pieceSamples, stop)) {
    }
    // A file can state a length and still give no samples, so this is known only after reading.
    if (samples.empty()) throw AudioFileError::empty();
    return DecodedAudioFile{std::move(samples), reader.duration()};
}

// The refusals of a decode as the decoder reports them: its own errors and
// cancellation as they are, the audio services' as unreadable audio.
template <class Work>
auto refusingAsAudioFileError(Work work) {
    try {
        return work();
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const AudioFileError&) {
        throw;
    } catch (const AudioServiceError& failure) {
        throw AudioFileError::invalidAudio(failure.what());
    } catch (const std::bad_alloc&) {
        throw AudioFileError::invalidAudio("there is not enough memory to decode it");
    } catch (...) {
        throw AudioFileError::invalidAudio();
    }
}

}  // namespace

const std::vector<std::string>& FfmpegAudioFileDecoder::acceptedExtensions() {
    static const std::vector<std::string> extensions = {"wav",  "wave", "aif", "aiff", "aifc", "m4a",
                                                        "flac", "mp3",  "ogg", "oga",  "opus"};
    return extensions;
}

Task<DecodedAudioFile> FfmpegAudioFileDecoder::decode(fs::path file, AudioFileLimits limits) const {
    // The token is fetched once and passed down, because the decoding below is plain synchronous
    // code that cannot await; it runs to its end without suspending the task.
    const std::stop_token stop = co_await currentStopToken();
    co_return decodeNow(file, limits, stop);
}

DecodedAudioFile FfmpegAudioFileDecoder::decodeNow(const fs::path& file, const AudioFileLimits& limits,
                                                   const std::stop_token& stop) {
    return refusingAsAudioFileError([&] {
        checkCancellation(stop);
        return decodeChecked(file, limits, stop);
    });
}

Task<double> FfmpegAudioFileDecoder::decodeInPieces(fs::path file, AudioFileLimits limits, Piece piece) const {
    const std::stop_token stop = co_await currentStopToken();
    // Opening and checking happen before the first piece, so a file refused here hands out
    // nothing.
    std::unique_ptr<SampleReader> reader = refusingAsAudioFileError([&] {
        checkCancellation(stop);
        return std::make_unique<SampleReader>(file, limits);
    });
    for (;;) {
        std::vector<float> samples;
        samples.reserve(pieceSamples);
        // Only the reading is wrapped. An error thrown by the receiver leaves the task as it is,
        // not turned into an AudioFileError. When next() gives false it has appended nothing, so
        // no empty piece is sent.
        if (!refusingAsAudioFileError([&] { return reader->next(samples, pieceSamples, stop); })) break;
        Task<void> handing = piece(std::move(samples));
        // The next read waits for the receiver, which keeps the pieces in order and lets a slow
        // receiver hold the decoder back.
        co_await std::move(handing);
    }
    // The same refusal as in decodeChecked(), judged by the count because the samples have already
    // been given away.
    if (reader->count() == 0) throw AudioFileError::empty();
    co_return reader->duration();
}

std::unique_ptr<AudioConverter> FfmpegAudioFiles::makeConverter(AudioFormat from, AudioFormat to) {
    // make() can give null, which passes through as the interface's "none".
    return ffmpeg::Resampler::make(from, to);
}

}  // namespace quillbox
