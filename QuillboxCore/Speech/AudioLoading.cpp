/*
 * Turns an audio buffer into 16 kHz mono float samples. A buffer already in that format is copied
 * out; any other goes through one converter that is fed chunk by chunk, with all chunks sharing
 * one output vector, and finished once at the end. Service errors during conversion leave as
 * AudioLoadingError.
 */
#include "QuillboxCore/Speech/AudioLoading.hpp"

#include <cmath>
#include <new>

namespace quillbox {

namespace {

const AudioFormat& target() {
    static const AudioFormat format{AudioLoading::targetSampleRate, 1};
    return format;
}

// A null converter is taken to mean that the format is unsupported, so callers can use the result
// unchecked.
std::unique_ptr<AudioConverter> converterFrom(const AudioFormat& format, AudioFileServices& services) {
    std::unique_ptr<AudioConverter> converter = services.makeConverter(format, target());
    if (!converter) throw AudioLoadingError::converterUnavailable(format.description());
    return converter;
}

// Reserves the expected output plus 1024 spare samples: 4000 frames at 8000 Hz give 2 * 4000 +
// 1024 = 9024. Odd input merely skips the reservation.
void reserveFor(std::vector<float>& samples, double sourceRate, double frames) {
    // The negated comparison also catches a NaN rate.
    if (!(sourceRate > 0) || !std::isfinite(frames) || frames < 0) return;
    const double expected = std::ceil(AudioLoading::targetSampleRate / sourceRate * frames) + 1024;
    // Beyond max_size, reserve would throw std::length_error, which the handler below does not
    // catch.
    if (!std::isfinite(expected) || expected > static_cast<double>(samples.max_size())) return;
    try {
        samples.reserve(static_cast<std::size_t>(expected));
    } catch (const std::bad_alloc&) {
        throw AudioLoadingError::conversionFailed("could not allocate output buffer");
    }
}

void convertChunk(AudioConverter& converter, const float* samples, std::size_t frames, std::vector<float>& out) {
    try {
        converter.convert(samples, frames, out);
    } catch (const AudioServiceError& error) {
        throw AudioLoadingError::conversionFailed(*error.what() ? error.what() : "unknown error");
    }
}

void finishConversion(AudioConverter& converter, std::vector<float>& out) {
    try {
        converter.finish(out);
    } catch (const AudioServiceError& error) {
        throw AudioLoadingError::conversionFailed(*error.what() ? error.what() : "unknown error");
    }
}

}  // namespace

AudioLoadingError::AudioLoadingError(Kind kind, std::string detail, const std::string& description)
    : QuillboxError(description), kind_(kind), detail_(std::move(detail)) {}

AudioLoadingError AudioLoadingError::converterUnavailable(const std::string& from) {
    return AudioLoadingError(Kind::converterUnavailable, from, "No converter from " + from + " to 16 kHz mono Float32");
}

AudioLoadingError AudioLoadingError::conversionFailed(const std::string& message) {
    return AudioLoadingError(Kind::conversionFailed, message, "Audio conversion failed: " + message);
}

std::vector<float> AudioLoading::samples16kMono(const AudioBuffer& buffer, AudioFileServices& services) {
    if (buffer.format == target()) return buffer.samples;
    std::unique_ptr<AudioConverter> converter = converterFrom(buffer.format, services);
    const std::size_t frames = buffer.frameCount();
    const auto channels = static_cast<std::size_t>(buffer.format.channelCount);

    std::vector<float> samples;
    reserveFor(samples, buffer.format.sampleRate, static_cast<double>(frames));
    for (std::size_t first = 0; first < frames; first += chunkFrames) {
        // The last chunk may be short: 10000 frames go as 4096, 4096 and 1808.
        const std::size_t count = std::min(chunkFrames, frames - first);
        // Samples are interleaved, so a frame index is scaled by the channel count: the second
        // stereo chunk starts at sample 8192.
        convertChunk(*converter, buffer.samples.data() + first * channels, count, samples);
    }
    finishConversion(*converter, samples);
    return samples;
}

}  // namespace quillbox
