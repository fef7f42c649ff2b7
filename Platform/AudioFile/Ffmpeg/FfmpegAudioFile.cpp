#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Platform/AudioFile/Ffmpeg/FfmpegInput.hpp"
#include "QuillboxCore/Support/Async/Cancellation.hpp"
#include "QuillboxCore/Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

constexpr double targetRate = 16'000;
constexpr double highestSourceRate = 384'000;
constexpr int mostChannels = 8;

bool acceptedExtension(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension.size() < 2) return false;
    const std::string name = text::asciiLowercased(extension.substr(1));
    const auto& accepted = FfmpegAudioFileDecoder::acceptedExtensions();
    return std::find(accepted.begin(), accepted.end(), name) != accepted.end();
}

// Appends converted samples, clamped to -1...1, within the sample limit.
void collect(const std::vector<float>& converted, std::vector<float>& samples, const AudioFileLimits& limits) {
    const auto room = limits.maximumSamples - static_cast<std::int64_t>(samples.size());
    if (room < static_cast<std::int64_t>(converted.size())) throw AudioFileError::tooLong();
    for (const float sample : converted) {
        if (!std::isfinite(sample)) throw AudioFileError::invalidAudio();
        samples.push_back(std::clamp(sample, -1.0f, 1.0f));
    }
}

DecodedAudioFile decodeChecked(const fs::path& file, const AudioFileLimits& limits, const std::stop_token& stop) {
    if (!acceptedExtension(file)) throw AudioFileError::unsupportedFormat();

    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (error || !fs::is_regular_file(status)) throw AudioFileError::invalidAudio();
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size < 1) throw AudioFileError::invalidAudio();
    if (size > static_cast<std::uintmax_t>(std::max<std::int64_t>(limits.maximumSourceBytes, 0))) {
        throw AudioFileError::tooLarge();
    }

    std::unique_ptr<ffmpeg::Input> input;
    try {
        input = std::make_unique<ffmpeg::Input>(file);
    } catch (const AudioServiceError&) {
        throw AudioFileError::invalidAudio();
    }
    const double rate = input->sampleRate();
    const int channels = input->channelCount();
    if (!std::isfinite(rate) || rate <= 0 || rate > highestSourceRate) throw AudioFileError::invalidAudio();
    if (channels < 1 || channels > mostChannels) throw AudioFileError::invalidAudio();
    if (!input->lengthFrames() || *input->lengthFrames() < 1) throw AudioFileError::invalidAudio();

    const double duration = static_cast<double>(*input->lengthFrames()) / rate;
    if (!std::isfinite(duration) || duration > limits.maximumSeconds) throw AudioFileError::tooLong();

    auto converter = ffmpeg::Resampler::make(AudioFormat{rate, channels}, AudioFormat{targetRate, 1});
    if (!converter) throw AudioFileError::unsupportedFormat();

    std::vector<float> samples;
    const double expected = std::ceil(duration * targetRate) + 1024;
    samples.reserve(static_cast<std::size_t>(
        std::max<double>(0, std::min(expected, static_cast<double>(std::max<std::int64_t>(limits.maximumSamples, 0))))));
    checkCancellation(stop);

    std::vector<float> source;
    std::vector<float> converted;
    while (true) {
        source.clear();
        converted.clear();
        const std::size_t frames = input->decodeSome(source);
        checkCancellation(stop);
        if (frames == 0) {
            converter->finish(converted);
            collect(converted, samples, limits);
            break;
        }
        converter->convert(source.data(), frames, converted);
        collect(converted, samples, limits);
    }
    if (samples.empty()) throw AudioFileError::empty();
    return DecodedAudioFile{std::move(samples), duration};
}

// Reads a file through Input in chunks of the size asked for.
class FfmpegAudioFileReader final : public AudioFileReader {
public:
    explicit FfmpegAudioFileReader(const fs::path& file) : input_(file) {
        if (input_.sampleRate() <= 0 || input_.channelCount() <= 0) {
            throw AudioServiceError("The file has no audio of a known rate and channel count");
        }
    }

    AudioFormat format() const override {
        return AudioFormat{static_cast<double>(input_.sampleRate()), input_.channelCount()};
    }
    std::optional<std::int64_t> lengthFrames() const override { return input_.lengthFrames(); }
    std::int64_t framePosition() const override { return position_; }

    std::size_t read(AudioBuffer& into, std::size_t frames) override {
        const auto channels = static_cast<std::size_t>(input_.channelCount());
        while (pending_.size() - offset_ < frames * channels) {
            if (offset_ > 0) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset_));
                offset_ = 0;
            }
            if (input_.decodeSome(pending_) == 0) break;
        }
        const std::size_t available = (pending_.size() - offset_) / channels;
        const std::size_t taken = std::min(frames, available);
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(offset_);
        into.samples.insert(into.samples.end(), first, first + static_cast<std::ptrdiff_t>(taken * channels));
        offset_ += taken * channels;
        position_ += static_cast<std::int64_t>(taken);
        return taken;
    }

private:
    ffmpeg::Input input_;
    std::vector<float> pending_;
    std::size_t offset_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace

const std::vector<std::string>& FfmpegAudioFileDecoder::acceptedExtensions() {
    static const std::vector<std::string> extensions = {"wav",  "wave", "aif", "aiff", "aifc", "m4a",
                                                        "flac", "mp3",  "ogg", "oga",  "opus"};
    return extensions;
}

Task<DecodedAudioFile> FfmpegAudioFileDecoder::decode(fs::path file, AudioFileLimits limits) const {
    const std::stop_token stop = co_await currentStopToken();
    co_return decodeNow(file, limits, stop);
}

DecodedAudioFile FfmpegAudioFileDecoder::decodeNow(const fs::path& file, const AudioFileLimits& limits,
                                                   const std::stop_token& stop) {
    try {
        checkCancellation(stop);
        return decodeChecked(file, limits, stop);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const AudioFileError&) {
        throw;
    } catch (...) {
        throw AudioFileError::invalidAudio();
    }
}

std::unique_ptr<AudioFileReader> FfmpegAudioFiles::open(const fs::path& file) {
    return std::make_unique<FfmpegAudioFileReader>(file);
}

std::unique_ptr<AudioConverter> FfmpegAudioFiles::makeConverter(AudioFormat from, AudioFormat to) {
    return ffmpeg::Resampler::make(from, to);
}

}  // namespace quillbox
