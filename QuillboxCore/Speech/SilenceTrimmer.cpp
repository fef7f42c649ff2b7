/*
 * Measures a take in frames, derives a threshold from the loudest one and keeps everything from
 * the first to the last frame that reaches it, plus margins. Pauses between loud frames therefore
 * stay. Both trim() overloads rest on voicedRange(); the span one copies the samples first.
 */
#include "QuillboxCore/Speech/SilenceTrimmer.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox {

namespace {

constexpr std::size_t leadSamples = static_cast<std::size_t>(SilenceTrimmer::leadMargin * SilenceTrimmer::sampleRate);
constexpr std::size_t trailSamples =
    static_cast<std::size_t>(SilenceTrimmer::trailMargin * SilenceTrimmer::sampleRate);
// The casts drop fractions, so a product just below a whole number would lose a sample; this pins
// both.
static_assert(leadSamples == 4000 && trailSamples == 5600);

}  // namespace

std::optional<SilenceTrimmer::Range> SilenceTrimmer::voicedRange(std::span<const float> samples) {
    const std::size_t frames = samples.size() / frameLength;
    if (frames == 0) return std::nullopt;

    // Frame levels in single precision, summed in sample order.
    std::vector<float> levels(frames);
    float loudest = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (float sample : samples.subspan(frame * frameLength, frameLength)) sum += sample * sample;
        levels[frame] = std::sqrt(sum / static_cast<float>(frameLength));
        if (levels[frame] > loudest) loudest = levels[frame];
    }
    if (loudest < minimumLevel) return std::nullopt;
    // A loudest frame of 0.2 gives 0.01; below 0.06 the minimum takes over. The loudest frame
    // itself always reaches the threshold, so the loop below finds at least one.
    const float threshold = std::max(relativeLevel * loudest, minimumLevel);

    std::size_t first = frames;
    std::size_t last = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (levels[frame] >= threshold) {
            if (first == frames) first = frame;
            last = frame;
        }
    }
    const std::size_t firstSample = first * frameLength;
    // The indices are unsigned, so a plain subtraction would wrap near the start.
    const std::size_t start = firstSample > leadSamples ? firstSample - leadSamples : 0;
    const std::size_t end = std::min((last + 1) * frameLength + trailSamples, samples.size());
    return Range{start, end};
}

SilenceTrimmer::Result SilenceTrimmer::trim(std::span<const float> samples) {
    return trim(std::vector<float>(samples.begin(), samples.end()));
}

SilenceTrimmer::Result SilenceTrimmer::trim(std::vector<float>&& samples) {
    const std::optional<Range> range = voicedRange(samples);
    Result result;
    if (range) {
        result.headTrimmedMs = static_cast<double>(range->start) * 1000.0 / sampleRate;
        result.tailTrimmedMs = static_cast<double>(samples.size() - range->end) * 1000.0 / sampleRate;
        // The tail goes first, while range->end still fits the unshifted samples.
        samples.resize(range->end);
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(range->start));
    }
    result.samples = std::move(samples);
    return result;
}

}  // namespace quillbox
