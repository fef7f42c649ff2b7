/*
 * Checks how recogniser tokens are joined into timed words. A leading "▁" or space starts a new
 * word, other tokens extend the current one, and closing punctuation attaches to the word before
 * it even when it carries the marker. A word's timing and confidence come from the tokens that
 * make it up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QuillboxCore/Speech/SubwordUnit.hpp"

using namespace quillbox;

namespace {

// Tokens one after the other, 0.1 s each, with confidences 0.9, 0.8, ...
std::vector<SubwordUnit> tokens(const std::vector<std::string>& texts) {
    // Confidence drops by 0.1 per token, so lists should stay below ten tokens to keep it above
    // zero.
    std::vector<SubwordUnit> units;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        units.push_back({texts[i], 0.1 * static_cast<double>(i), 0.1 * static_cast<double>(i + 1),
                         0.9f - 0.1f * static_cast<float>(i)});
    }
    return units;
}

std::vector<std::string> wordTexts(const std::vector<WordTiming>& words) {
    std::vector<std::string> texts;
    for (const WordTiming& word : words) texts.push_back(word.word);
    return texts;
}

}  // namespace

TEST(SubwordUnit, JoinsTokensIntoWords) {
    struct Case {
        std::vector<std::string> tokens;
        std::vector<std::string> words;
    };
    // Opening marks such as "(" and "¿" stay words of their own, while ")" joins "hi". A bare "▁"
    // starts nothing, so "b" still extends "a". A full stop with no word before it stands alone.
    const std::vector<Case> cases = {
        {{"▁Hel", "lo", ","}, {"Hello,"}},
        {{"▁world", "▁."}, {"world."}},
        {{"▁say", "▁(", "▁hi", "▁)"}, {"say", "(", "hi)"}},
        {{"▁a", "▁", "<blank>", "<pad>", "", "b"}, {"ab"}},
        {{"first", "▁word"}, {"first", "word"}},
        {{" one", " two"}, {"one", "two"}},
        {{"▁\u201C", "▁quoted", "▁\u201D", "▁¿", "▁qué", "▁?"}, {"\u201C", "quoted\u201D", "¿", "qué?"}},
        {{"▁cost", "▁$5"}, {"cost", "$5"}},
        {{"▁5", "▁%", "▁+"}, {"5%+"}},
        {{"▁.", "▁next"}, {".", "next"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wordTexts(SubwordUnit::words(tokens(c.tokens))), c.words) << ::testing::PrintToString(c.tokens);
    }
}

TEST(SubwordUnit, WordSpansItsTokensWithTheLowestConfidence) {
    const std::vector<WordTiming> words = SubwordUnit::words({
        {"▁Hel", 0.10, 0.20, 0.9f},
        {"lo", 0.20, 0.30, 0.4f},
        {",", 0.30, 0.35, 0.7f},
        {"<blank>", 0.35, 0.50, 0.0f},
        {"▁there", 0.50, 0.80, 0.6f},
    });
    // "Hello," runs from its first token's start to the comma's end, with the lowest confidence,
    // 0.4. The blank counts for neither: it would have given 0.50 and 0.0.
    const std::vector<WordTiming> expected = {{"Hello,", 0.10, 0.35, 0.4f}, {"there", 0.50, 0.80, 0.6f}};
    EXPECT_EQ(words, expected);
}
