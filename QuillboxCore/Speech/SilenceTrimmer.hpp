#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace quillbox {

// Finds the stretch of a take that holds speech and cuts the silence around
// it, keeping a margin on both sides. Works on 16 kHz mono samples only.
struct SilenceTrimmer {
    SilenceTrimmer() = delete;

    static constexpr int sampleRate = 16000;
    static constexpr int frameLength = 160;          // samples per analysis frame (10 ms)
    static constexpr float minimumLevel = 0.003f;    // lowest threshold, linear RMS
    static constexpr float relativeLevel = 0.05f;    // threshold as a fraction of the loudest frame
    static constexpr double leadMargin = 0.25;       // seconds kept before the first loud frame
    static constexpr double trailMargin = 0.35;      // seconds kept after the last loud frame

    // A half-open range of sample indices.
    struct Range {
        std::size_t start = 0;
        std::size_t end = 0;

        bool operator==(const Range&) const = default;
    };

    struct Result {
        std::vector<float> samples;
        double headTrimmedMs = 0;
        double tailTrimmedMs = 0;

        bool operator==(const Result&) const = default;
    };

    // The samples that hold speech with their margins, or none for a take
    // shorter than one frame or without a frame above the minimum level.
    // A frame whose level is not a number is never loud.
    static std::optional<Range> voicedRange(std::span<const float> samples);

    // The samples of the voiced range; the samples unchanged, with nothing
    // cut, when there is no range or it covers them all.
    static Result trim(std::span<const float> samples);
    // The same, cut in place: the take's own storage becomes the result's,
    // with no second copy of a long take.
    static Result trim(std::vector<float>&& samples);
};

}  // namespace quillbox
