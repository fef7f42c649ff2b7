/*
 * Checks how CountedLists turns counting words in running text into numbered lines. A marker such
 * as "First", "one" or "(a)" becomes a number on a line of its own, and the item after it gets a
 * capital. Most of the cases mark the border between a real list and ordinary prose, which has to
 * come back unchanged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/CountedLists.hpp"

using namespace quillbox;
using Kind = EditOp::Kind;

TEST(CountedLists, AnnouncedListGetsAColonAndOneLinePerItem) {
    // The sentence ahead announces the list, so its full stop at 25 becomes a colon and is part of
    // the first edit. The second edit starts at 49, on "Second": the space before it goes too but
    // is not reported.
    const StageResult result =
        CountedLists().apply("I have three things to do. First, call the bank. Second, buy milk. Third, pay rent.");
    EXPECT_EQ(result.text, "I have three things to do:\n1. Call the bank.\n2. Buy milk.\n3. Pay rent.");
    // Stops the test here on a wrong count, so the indexing below cannot run past the end.
    ASSERT_EQ(result.edits.size(), 3u);
    EXPECT_EQ(result.edits[0], test::edit("spoken command", Kind::replace, ". First, call", ":\n1. Call", 0, 25));
    EXPECT_EQ(result.edits[1], test::edit("spoken command", Kind::replace, "Second, buy", "\n2. Buy", 0, 49));
    EXPECT_TRUE(result.notes.empty());
}

TEST(CountedLists, Table) {
    struct Case {
        const char* text;
        const char* out;
    };
    // A list needs at least two items, has to start at one and may not skip: "First" followed by
    // "Third" stays prose. Bare number words need commas or an announcement, so "one apples two
    // pears" is kept, but "two things, one apples, two pears" is split. "Finally" closes a list
    // without a comma, whereas "Last" needs one. As 13 is no marker, it remains inside the second
    // item.
    const std::vector<Case> cases = {
        {"First, call the bank. Second, buy milk.", "1. Call the bank.\n2. Buy milk."},
        {"one, apples, two, pears", "1. Apples\n2. Pears"},
        {"two things, one apples, two pears", "two things:\n1. Apples\n2. Pears"},
        {"one apples two pears", "one apples two pears"},
        {"(a) apples (b) pears", "1. Apples\n2. Pears"},
        {"(1) apples (2) pears (3) plums", "1. Apples\n2. Pears\n3. Plums"},
        {"step one mix the flour. step two bake it.", "1. Mix the flour.\n2. Bake it."},
        {"step one mix the flour step two bake it.", "step one mix the flour step two bake it."},
        {"First, wash. Second, dry. Then we eat.", "1. Wash.\n2. Dry.\nThen we eat."},
        {"First, eggs. Second, milk. Last, bread.", "1. Eggs.\n2. Milk.\n3. Bread."},
        {"First, eggs. Second, milk. Finally bread.", "1. Eggs.\n2. Milk.\n3. Bread."},
        {"First, eggs. Second, milk. Last bread.", "1. Eggs.\n2. Milk.\nLast bread."},
        {"First of all, eggs. Secondly, milk.", "1. Eggs.\n2. Milk."},
        {"Here are the following: one, eggs, two, milk", "Here are the following:\n1. Eggs\n2. Milk"},
        // Words and digits mix; 13 is never a marker.
        {"one, a, 2, b, three, c", "1. A\n2. B\n3. C"},
        {"one, a, two, b, 13, c", "1. A\n2. B, 13, c"},
        // Not lists.
        {"The first time, we failed.", "The first time, we failed."},
        {"He came second. She came first.", "He came second. She came first."},
        {"First, eggs.\nsome text\nSecond, milk.", "First, eggs.\nsome text\nSecond, milk."},
        {"First, eggs. Third, milk.", "First, eggs. Third, milk."},
        {"First, eggs.", "First, eggs."},
        {"- First, eggs. Second, milk.", "- First, eggs. Second, milk."},
        {"1. First, eggs. Second, milk.", "1. First, eggs. Second, milk."},
        {"one, two", "one, two"},
        {"", ""},
        // A line break right before the next marker does not break the list.
        {"First, eggs.\nSecond, milk.", "1. Eggs.\n2. Milk."},
        // A list that skips a value ends before the gap.
        {"First, eggs. Second, milk. Fourth, jam.", "1. Eggs.\n2. Milk.\nFourth, jam."},
    };
    for (const Case& c : cases) {
        // Only the text is compared here; the edits are covered by the tests on either side.
        EXPECT_EQ(CountedLists().apply(c.text).text, c.out) << "input: " << c.text;
    }
}

TEST(CountedLists, TheLineFeedAfterAListIsNotReported) {
    // "Then" moves to a line of its own, but that line feed gives no third edit. "Second" is at 13
    // in the input, which is the position its edit carries.
    const StageResult result = CountedLists().apply("First, wash. Second, dry. Then we eat.");
    EXPECT_EQ(result.edits, (std::vector<EditOp>{
                                 test::edit("spoken command", Kind::replace, "First, wash", "1. Wash", 0, 0),
                                 test::edit("spoken command", Kind::replace, "Second, dry", "\n2. Dry", 0, 13),
                             }));
}

TEST(CountedLists, WordTables) {
    // The sizes catch a word lost from a table or added by accident, so a deliberate change to a
    // table has to update its number here. Swapping one word for another would go unnoticed.
    EXPECT_EQ(CountedLists::cardinalValues().size(), 10u);
    EXPECT_EQ(CountedLists::ordinalValues().size(), 20u);
    EXPECT_EQ(CountedLists::letterValues().size(), 10u);
    EXPECT_EQ(CountedLists::closingWords().size(), 3u);
    EXPECT_EQ(CountedLists::markerNouns().size(), 4u);
    EXPECT_EQ(CountedLists::ordinalBlockers().size(), 54u);
    EXPECT_EQ(CountedLists::itemBlockers().size(), 47u);
    EXPECT_EQ(CountedLists::countWords().size(), 20u);
    EXPECT_EQ(CountedLists::countNouns().size(), 35u);
    // The edits expected above carry this same name.
    EXPECT_EQ(CountedLists::stageName, "spoken command");
}
