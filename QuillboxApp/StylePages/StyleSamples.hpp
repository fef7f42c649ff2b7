#pragma once

// The example texts of the Style page, made by the real text machinery: the
// Basic example (the raw example sentence through the rule-based pipeline)
// and each context's sample pairs restyled in a tone and compared character
// by character (grapheme clusters) with what was dictated, so that a card
// can mark what the tone and cleanup added. Plain computation; nothing is
// cached.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/Libraries/StyleContexts.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

class LexicalTagger;

// One run of a rendered sample. `added`: every character of the run is a
// non-space character the comparison did not find in the raw text.
struct StyleSampleSegment {
    std::string text;
    bool added = false;

    // Segments covering the styled text, neighbours differing in `added`:
    // a longest common subsequence of the characters (the raw side
    // advancing on a tie) keeps characters; white space is never added.
    static std::vector<StyleSampleSegment> segments(std::string_view raw, std::string_view styled);

    bool operator==(const StyleSampleSegment&) const = default;
};

// A raw dictation and its tidied form.
struct StyleSamplePair {
    std::string_view raw;
    std::string_view tidied;
};

using RenderedSample = std::vector<StyleSampleSegment>;

// The raw example sentence of the cleanup tab.
inline constexpr std::string_view rawExampleSentence =
    "Um, so can we move the sync to like ten, no, eleven tomorrow? I I want to finish the the pill sizing first.";

// The sample pairs of a context: one for Personal, Work and Other, four for Email.
const std::vector<StyleSamplePair>& toneSamples(StyleContextID context);

// The raw example sentence through the pipeline with every stage on and the
// formal style, with no saved spellings or snippets, as of `now`.
std::string basicSample(std::shared_ptr<const LexicalTagger> lexicalTagger, Instant now = std::chrono::system_clock::now());

// Each pair's tidied text through the style stage of the preset, compared with its raw text.
std::vector<RenderedSample> renderedSamples(const std::vector<StyleSamplePair>& samples, StylePreset preset);

// Each sample's text, the samples joined with a line feed.
std::string sampleText(const std::vector<RenderedSample>& samples);

}  // namespace quillbox
