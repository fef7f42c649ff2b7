/*
 * Joins letters that were spelled out, such as "A P I", into one word and writes USB types with a
 * hyphen. The caller's phrases overrule this: they can supply a mixed-case spelling for the joined
 * letters or keep a phrase as it stands.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/TechnicalNotation.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

TEST(TechnicalNotation, JoinsLettersTable) {
    struct Case {
        std::string in;
        std::string out;
        // The default lets rows without phrases leave the field out.
        std::vector<std::string> phrases = {};
    };
    // Two letters are joined within a sentence but not at its start, so "run A B testing" changes
    // and "A B testing" does not. "the U.S. Then" stays because the dot may end the sentence.
    // After "spell", "U S B C" is joined without the hyphen. Text in backticks or a path is left
    // alone, even when the backtick is never closed.
    const std::vector<Case> cases = {
        {"the A P I docs", "the API docs"},
        {"the A-P-I docs", "the API docs"},
        {"the A\tP  I docs", "the API docs"},
        {"use G R A P H Q L here", "use GraphQL here", {"GraphQL"}},
        {"the U.S. economy", "the US economy"},
        {"I live in the U.S.", "I live in the US."},
        {"the U.S. Then", "the U.S. Then"},
        {"the U.S.'s role", "the US's role"},
        {"the U.S.\u2019s role", "the US\u2019s role"},
        {"a p i", "a p i"},
        {"A I", "A I"},
        {"I O", "I O"},
        {"I I I", "I I I"},
        {"X X X", "XXX"},
        {"A B testing", "A B testing"},
        {"Done. A B testing", "Done. A B testing"},
        {"run A B testing", "run AB testing"},
        {"plan A B Team", "plan A B Team"},
        {"plan B", "plan B"},
        {"the A B's plan", "the AB's plan"},
        {"A, B", "A, B"},
        {"USB C cable", "USB-C cable"},
        {"USBC", "USB-C"},
        {"USBA's port", "USB-A's port"},
        {"U S B C", "USB-C"},
        {"USB D", "USB D"},
        {"USB  C", "USB-C"},
        {"USB-C", "USB-C"},
        {"USB C", "USB C", {"USB C"}},
        {"USB C", "USBC", {"USBC"}},
        {"spell U S B C", "spell USBC"},
        {"the variable is USB C", "the variable is USB C"},
        {"call the A P I", "call the API"},
        {"call the A P I", "call the Api", {"Api"}},
        {"`A B C` code", "`A B C` code"},
        {"`A B C unclosed", "`A B C unclosed"},
        {"see /usr/A B C", "see /usr/A B C"},
        {"meet A B C D", "meet ABCD"},
        {"the A B C news", "the A B C news", {"A B C"}},
        {"example.com A B", "example.com AB"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TechnicalNotation(c.phrases).apply(c.in).text, c.out) << c.in;
}

TEST(TechnicalNotation, SpellingsAndEdits) {
    const TechnicalNotation notation({"GraphQL", "graphql", "x", "New York", "Kubernetes", "C3PO"});
    // Keys are in lower case, so "GraphQL" and "graphql" share one, and the first given stays. The
    // single letter, the phrase with a space and the word with a digit get no entry, which leaves
    // two of six.
    EXPECT_EQ(notation.spellings().size(), 2U);
    EXPECT_EQ(notation.spellings().at("graphql"), "GraphQL");
    EXPECT_EQ(notation.spellings().at("kubernetes"), "Kubernetes");
    // Three runs become one, hence -2, and the edit starts at 4, after "the ".
    EXPECT_EQ(TechnicalNotation({}).apply("the A P I docs"),
              (StageResult{"the API docs", {edit("notation", Kind::replace, "A P I", "API", -2, 4)}, {}}));
}
