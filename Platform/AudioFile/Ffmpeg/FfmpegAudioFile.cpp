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
    if (room < static_cast<std::int64_t>(converted.size())) {
        throw AudioFileError::tooLong("it decodes to more samples than its length allows");
    }
    for (const float sample : converted) {
        if (!std::isfinite(sample)) throw AudioFileError::invalidAudio("it holds samples that are not numbers");
        samples.push_back(std::clamp(sample, -1.0f, 1.0f));
    }
}

// Why the path is not a regular file that can be read, in plain words.
std::string notAFile(const fs::file_status& status, const std::error_code& error) {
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

DecodedAudioFile decodeChecked(const fs::path& file, const AudioFileLimits& limits, const std::stop_token& stop) {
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
    if (size > static_cast<std::uintmax_t>(std::max<std::int64_t>(limits.maximumSourceBytes, 0))) {
        throw AudioFileError::tooLarge("it is " + std::to_string(size) + " bytes");
    }

    std::unique_ptr<ffmpeg::Input> input;
    try {
        input = std::make_unique<ffmpeg::Input>(file);
    } catch (const AudioServiceError& failure) {
        throw AudioFileError::invalidAudio(failure.what());
    }
    const double rate = input->sampleRate();
    const int channels = input->channelCount();
    if (!std::isfinite(rate) || rate <= 0 || rate > highestSourceRate) {
        throw AudioFileError::invalidAudio("its sample rate of " + std::to_string(input->sampleRate()) +
                                           " Hz is outside 1 to 384000 Hz");
    }
    if (channels < 1 || channels > mostChannels) {
        throw AudioFileError::invalidAudio("it has " + std::to_string(channels) + " channels; 1 to 8 are read");
    }
    if (!input->lengthFrames() || *input->lengthFrames() < 1) {
        throw AudioFileError::invalidAudio("it does not say how long it is");
    }

    const double duration = static_cast<double>(*input->lengthFrames()) / rate;
    if (!std::isfinite(duration) || duration > limits.maximumSeconds) {
        throw AudioFileError::tooLong("it lasts " + seconds(duration) + " s");
    }

    auto converter = ffmpeg::Resampler::make(AudioFormat{rate, channels}, AudioFormat{targetRate, 1});
    if (!converter) throw AudioFileError::unsupportedFormat("its audio cannot be converted to 16 kHz mono");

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
    } catch (const AudioServiceError& failure) {
        throw AudioFileError::invalidAudio(failure.what());
    } catch (const std::bad_alloc&) {
        throw AudioFileError::invalidAudio("there is not enough memory to decode it");
    } catch (...) {
        throw AudioFileError::invalidAudio();
    }
}

std::unique_ptr<AudioConverter> FfmpegAudioFiles::makeConverter(AudioFormat from, AudioFormat to) {
    return ffmpeg::Resampler::make(from, to);
}

}  // namespace quillbox
