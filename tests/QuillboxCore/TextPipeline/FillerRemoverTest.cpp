/*
 * Checks how hesitation words and doubled words are taken out of dictated text, by running a fresh
 * FillerRemover on a literal input for each expectation. One table compares output text alone,
 * while a second compares the recorded edits, so a change in spacing and a change in bookkeeping
 * fail separately. Edit positions count from the start of the input, not of the shortened output.
 * The word delta follows the whitespace-separated pieces of the two edit texts.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"

using namespace quillbox;
using Kind = EditOp::Kind;

namespace {

// Builds an expected edit with the stage name already filled in. An absent text is std::nullopt,
// which is how a deletion states that nothing replaces the words.
EditOp filler(Kind kind, std::optional<std::string> from, std::optional<std::string> to, std::int64_t delta,
              std::int64_t position) {
    return test::edit("filler", kind, std::move(from), std::move(to), delta, position);
}

}  // namespace

TEST(FillerRemover, LeadingFillerGoesAndTheNextWordTakesTheCapital) {
    const StageResult result = FillerRemover().apply("Um, so we left.");
    EXPECT_EQ(result.text, "So we left.");
    // The order of the vector matters in this comparison. "so" is recorded at 4, its place in "Um,
    // so we left.", although it opens the output; recapitalising leaves the word count alone, so
    // its delta is 0.
    EXPECT_EQ(result.edits, (std::vector<EditOp>{filler(Kind::delete_, "Um,", std::nullopt, -1, 0),
                                                 filler(Kind::replace, "so", "So", 0, 4)}));
    EXPECT_TRUE(result.notes.empty());
}

TEST(FillerRemover, Table) {
    struct Case {
        const char* text;
        const char* out;
    };
    // Capitals matter in two ways here: "Um" and "uM" are removed but "UM" stays, and "a a"
    // shrinks to "a" where "A A" is kept. A comma, full stop or line break between two equal words
    // also keeps both.
    const std::vector<Case> cases = {
        // Fillers and the commas, spaces and marks around them.
        {"I think um we should", "I think we should"},
        {"I think um, we should", "I think we should"},
        {"We went, um, home", "We went, home"},
        {"We went, um.", "We went."},
        {"We went um.", "We went."},
        {"We went um", "We went"},
        {"we went um\nnext", "we went\nnext"},
        {"we went um\r\nnext", "we went\r\nnext"},
        {"Ok. um, fine", "Ok. Fine"},
        {"(um) yes", "() yes"},
        // Two fillers in a row, each set off by commas: both go.
        {"so, um, uh, yes", "so, yes"},
        {"so, um, uh, er, yes", "so, yes"},
        // Capitals and attached characters keep a word from being a filler.
        {"UM", "UM"},
        {"ER yes", "ER yes"},
        {"Um", ""},
        {"uM", ""},
        {"um-hum", "um-hum"},
        {"um's", "um's"},
        {"x-um", "x-um"},
        // Repeats.
        {"the the cat", "the cat"},
        {"The the cat", "The cat"},
        {"the the the cat", "the cat"},
        {"the um the", "the "},
        {"no no", "no no"},
        {"bye bye", "bye bye"},
        {"one one", "one one"},
        {"twenty twenty", "twenty twenty"},
        {"what it is is", "what it is is"},
        {"it is is", "it is"},
        {"the, the", "the, the"},
        {"the. The", "the. The"},
        {"the\nthe", "the\nthe"},
        {"a1 a1", "a1 a1"},
        {"42 42", "42 42"},
        // Runs of single letters.
        {"A A", "A A"},
        {"B B C", "B B C"},
        {"a a", "a"},
        {"I I think", "I think"},
        {"x x x", "x"},
        {"X X X", "X X X"},
        {"spell it a b a", "spell it a b a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillerRemover().apply(c.text).text, c.out) << "input: " << c.text;
    }
}

TEST(FillerRemover, EditsOfRemovals) {
    struct Case {
        const char* text;
        std::vector<EditOp> edits;
    };
    // A lone comma counts as a piece of its own. ", um," has two pieces and becomes "," with one,
    // giving -1, while deleting ", um" at the end of the text gives -2. In "so, um, uh, yes" the
    // first removal starts at the comma at 2 and the second at the "u" at 8, so the edits don't
    // overlap.
    const std::vector<Case> cases = {
        {"um um", {filler(Kind::delete_, "um", std::nullopt, -1, 0), filler(Kind::delete_, "um", std::nullopt, -1, 3)}},
        {"We went, um, home", {filler(Kind::replace, ", um,", ",", -1, 7)}},
        {"We went, um", {filler(Kind::delete_, ", um", std::nullopt, -2, 7)}},
        {"I think um, we", {filler(Kind::delete_, "um,", std::nullopt, -1, 8)}},
        {"so, um, uh, yes",
         {filler(Kind::replace, ", um,", ",", -1, 2), filler(Kind::delete_, "uh,", std::nullopt, -1, 8)}},
        {"the the the cat",
         {filler(Kind::delete_, "the", std::nullopt, -1, 4), filler(Kind::delete_, "the", std::nullopt, -1, 8)}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillerRemover().apply(c.text).edits, c.edits) << "input: " << c.text;
    }
}

TEST(FillerRemover, WordSets) {
    EXPECT_EQ(FillerRemover::fillerWords().size(), 12u);
    EXPECT_EQ(FillerRemover::doubledAllowList().size(), 9u);
    // Twelve distinct words found in a set of size 12 pin its exact contents, so adding a filler
    // means changing both the size and this list.
    for (const char* word : {"um", "umm", "uh", "uhh", "uhm", "er", "erm", "hm", "hmm", "hmmm", "mm", "mmm"}) {
        EXPECT_TRUE(FillerRemover::fillerWords().contains(word)) << word;
    }
    EXPECT_EQ(FillerRemover::stageName, "filler");
}
