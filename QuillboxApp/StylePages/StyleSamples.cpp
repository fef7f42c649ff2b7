#include "QuillboxApp/StylePages/StyleSamples.hpp"

#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

const std::vector<StyleSamplePair>& toneSamples(StyleContextID context) {
    static const std::vector<StyleSamplePair> personal{
        {"hey are we still on for dinner tonight i can be there by seven",
         "Hey, are we still on for dinner tonight? I can be there by seven."}};
    static const std::vector<StyleSamplePair> work{
        {"quick update the deploy went out and the dashboards look fine",
         "Quick update: the deploy went out, and the dashboards look fine."}};
    static const std::vector<StyleSamplePair> email{
        {"hi Maren", "Hi Maren,"},
        {"thanks for the signed build the release notes are in the PR",
         "Thanks for the signed build. The release notes are in the PR."},
        {"can we do the review Thursday", "Can we do the review Thursday?"},
        {"talk soon", "Talk soon."}};
    static const std::vector<StyleSamplePair> other{
        {"sure i'll send the invoice tomorrow morning and copy Tobin",
         "Sure, I'll send the invoice tomorrow morning and copy Tobin."}};
    switch (context) {
        case StyleContextID::personal: return personal;
        case StyleContextID::work: return work;
        case StyleContextID::email: return email;
        case StyleContextID::other: break;
    }
    return other;
}

std::vector<StyleSampleSegment> StyleSampleSegment::segments(std::string_view raw, std::string_view styled) {
    const text::GraphemeString a(raw), b(styled);
    const std::size_t m = a.size(), n = b.size();
    // lengths[i][j]: the longest common subsequence of a[i...] and b[j...].
    std::vector<std::vector<std::size_t>> lengths(m + 1, std::vector<std::size_t>(n + 1, 0));
    for (std::size_t i = m; i-- > 0;) {
        for (std::size_t j = n; j-- > 0;) {
            lengths[i][j] = a[i] == b[j] ? lengths[i + 1][j + 1] + 1 : std::max(lengths[i + 1][j], lengths[i][j + 1]);
        }
    }
    std::vector<bool> kept(n, false);
    for (std::size_t i = 0, j = 0; i < m && j < n;) {
        if (a[i] == b[j]) {
            kept[j] = true;
            ++i;
            ++j;
        } else if (lengths[i + 1][j] < lengths[i][j + 1]) {
            ++j;
        } else {
            ++i;
        }
    }
    std::vector<StyleSampleSegment> result;
    for (std::size_t j = 0; j < n; ++j) {
        const bool added = !kept[j] && !text::isWhiteSpace(b[j]);
        if (result.empty() || result.back().added != added) result.push_back({"", added});
        result.back().text += b[j];
    }
    return result;
}

std::string basicSample(std::shared_ptr<const LexicalTagger> lexicalTagger, Instant now) {
    const TextPipeline pipeline(std::make_shared<SpokenNumberFormatter>(), SnippetExpander::defaultDateFormatter,
                                std::move(lexicalTagger));
    TextPipelineInput input;
    input.text = std::string(rawExampleSentence);
    input.now = now;
    input.options = TextPipelineOptions::all();
    return pipeline.run(input).text;
}

std::vector<RenderedSample> renderedSamples(const std::vector<StyleSamplePair>& samples, StylePreset preset) {
    const StyleStage stage(options(preset), {});
    std::vector<RenderedSample> result;
    for (const StyleSamplePair& pair : samples) {
        result.push_back(StyleSampleSegment::segments(pair.raw, stage.apply(pair.tidied).text));
    }
    return result;
}

std::string sampleText(const std::vector<RenderedSample>& samples) {
    std::string text;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i > 0) text += '\n';
        for (const StyleSampleSegment& segment : samples[i]) text += segment.text;
    }
    return text;
}

}  // namespace quillbox
