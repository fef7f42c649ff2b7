// The sample texts: what the comparison marks as added, the rendered tone
// samples and the Basic example.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/StylePages/StyleSamples.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

namespace quillbox {
namespace {

// The added characters of a rendering, in order.
std::string samplesAdded(const RenderedSample& sample) {
    std::string added;
    for (const StyleSampleSegment& segment : sample) {
        if (segment.added) added += segment.text;
    }
    return added;
}

TEST(StyleSamples, SegmentsMarkWhatTheStyledTextAdds) {
    using Segments = std::vector<StyleSampleSegment>;
    struct Case {
        std::string raw, styled;
        Segments expected;
    };
    const std::vector<Case> cases{
        {"hey", "Hey", Segments{{"H", true}, {"ey", false}}},
        {"talk soon", "talk soon", Segments{{"talk soon", false}}},
        {"", "a b", Segments{{"a", true}, {" ", false}, {"b", true}}},
        {"abc", "", Segments{}},
        // On a tie the raw side advances past its "a", so the "b" is the one kept.
        {"ab", "ba", Segments{{"b", false}, {"a", true}}},
        // One character, not its bytes or scalars: "é" as e + U+0301 matches only itself.
        {"cafe\xCC\x81", "Cafe\xCC\x81!", Segments{{"C", true}, {"afe\xCC\x81", false}, {"!", true}}},
        {"cafe", "cafe\xCC\x81", Segments{{"caf", false}, {"e\xCC\x81", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw + " -> " + c.styled);
        EXPECT_EQ(StyleSampleSegment::segments(c.raw, c.styled), c.expected);
    }
}

TEST(StyleSamples, TonesRenderEachContextsPairs) {
    const auto personal = renderedSamples(toneSamples(StyleContextID::personal), StylePreset::formal);
    ASSERT_EQ(personal.size(), 1u);
    EXPECT_EQ(samplesAdded(personal[0]), "H,?I.");
    EXPECT_EQ(sampleText(personal), "Hey, are we still on for dinner tonight? I can be there by seven.");

    // Very casual lowers the sentence starts back to what was dictated, and drops the final stop.
    const auto veryCasual = renderedSamples(toneSamples(StyleContextID::personal), StylePreset::veryCasual);
    EXPECT_EQ(sampleText(veryCasual), "hey, are we still on for dinner tonight? I can be there by seven");
    EXPECT_EQ(samplesAdded(veryCasual[0]), ",?I");

    const auto email = renderedSamples(toneSamples(StyleContextID::email), StylePreset::casual);
    ASSERT_EQ(email.size(), 4u);
    const std::string text = sampleText(email);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Hi Maren,");
    EXPECT_EQ(toneSamples(StyleContextID::work).size(), 1u);
    EXPECT_EQ(toneSamples(StyleContextID::other).size(), 1u);
}

TEST(StyleSamples, TheBasicExampleIsTheRawSentenceThroughThePipeline) {
    const Instant now = instantFromSecondsSince1970(1'800'000'000);
    TextPipelineInput input;
    input.text = std::string(rawExampleSentence);
    input.now = now;
    input.options = TextPipelineOptions::all();
    const std::string direct =
        TextPipeline(std::make_shared<SpokenNumberFormatter>(), SnippetExpander::defaultDateFormatter, nullptr)
            .run(input)
            .text;
    const std::string basic = basicSample(nullptr, now);
    EXPECT_EQ(basic, direct);
    EXPECT_NE(basic, rawExampleSentence) << "the filler, the correction and the doubled words go";
    EXPECT_EQ(basic.find("Um"), std::string::npos) << basic;
    EXPECT_EQ(basic.find("the the"), std::string::npos) << basic;
}

}  // namespace
}  // namespace quillbox
