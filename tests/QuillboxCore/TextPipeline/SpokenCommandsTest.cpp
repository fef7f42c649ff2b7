/*
 * Runs dictated phrases such as "comma" or "new line" through the command stage and checks the
 * text and edits that come out. The command table and its guard word sets are checked first,
 * because the stage is built from that table and the guards decide when a phrase stays ordinary
 * text. The remaining tests cover matching order, spacing and capitals around a command, typed
 * marks next to it, and list state, which lasts for one call.
 */
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"

using namespace quillbox;
using Kind = EditOp::Kind;

namespace {

// Fills in the stage label, so the expected edits differ just in kind, texts, word delta and
// position.
EditOp command(Kind kind, std::optional<std::string> from, std::optional<std::string> to, std::int64_t delta,
               std::int64_t position) {
    return test::edit("spoken command", kind, std::move(from), std::move(to), delta, position);
}

// Builds a new stage for each call, so no row can depend on an earlier one.
StageResult run(std::string_view text) { return SpokenCommands(SpokenCommandTable::entries()).apply(text); }

// Compares the whole word sequence, so {"semi", "colon"} and {"semicolon"} are two separate
// entries that happen to share an output.
const SpokenCommand& entryFor(const std::vector<std::string>& words) {
    const auto& entries = SpokenCommandTable::entries();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const SpokenCommand& e) { return e.words == words; });
    EXPECT_NE(found, entries.end());
    return *found;
}

}  // namespace

TEST(SpokenCommandTable, Entries) {
    const auto& entries = SpokenCommandTable::entries();
    // An added or removed command has to be counted here and in the sorting test below, which
    // expects the same 34.
    ASSERT_EQ(entries.size(), 34u);
    EXPECT_EQ(entryFor({"semi", "colon"}).output, ";");
    EXPECT_EQ(entryFor({"semicolon"}).output, ";");
    EXPECT_EQ(entryFor({"dot", "dot", "dot"}).output, "\u2026");
    EXPECT_EQ(entryFor({"ellipsis"}).output, "\u2026");
    // Copies the "close quote" entry and swaps the words, so the comparison proves that "end
    // quote" differs from it in nothing else.
    SpokenCommand closeQuote = entryFor({"close", "quote"});
    closeQuote.words = {"end", "quote"};
    EXPECT_EQ(entryFor({"end", "quote"}), closeQuote);
    for (const SpokenCommand& entry : entries) {
        for (const std::string& word : entry.words) {
            // Table words are stored in lower case, one word per element. A phrase kept as a
            // single string with a space would fail here.
            EXPECT_TRUE(std::none_of(word.begin(), word.end(), [](char c) { return std::isupper(c) || c == ' '; }))
                << word;
        }
        // Ties the two fields together: an entry carries a list value exactly when its style is
        // list.
        EXPECT_EQ(entry.list.has_value(), entry.style == SpokenCommand::Style::list) << entry.words.front();
    }
}

// The sizes pin the guard sets, so a word added or lost by accident shows up even if no row in the
// tables below uses it.
TEST(SpokenCommandTable, GuardSets) {
    EXPECT_EQ(SpokenCommandTable::layoutNounSignals().size(), 20u);
    EXPECT_EQ(SpokenCommandTable::nounSignals().size(), 54u);
    EXPECT_EQ(SpokenCommandTable::punctuationVerbs().size(), 25u);
    EXPECT_EQ(SpokenCommandTable::punctuationFollowers().size(), 13u);
    EXPECT_EQ(SpokenCommandTable::bulletFollowers().size(), 14u);
    EXPECT_EQ(SpokenCommandTable::nextFollowers().size(), 32u);
    EXPECT_EQ(SpokenCommandTable::nextPrepositions().size(), 23u);
    // Layout noun signals must be a subset of the general ones; a word added to the smaller set
    // has to go into the larger one too.
    for (const std::string& word : SpokenCommandTable::layoutNounSignals()) {
        EXPECT_TRUE(SpokenCommandTable::nounSignals().contains(word)) << word;
    }
}

// A longer phrase has to be tried before a shorter one that begins it: "bullet point milk" must
// give "- Milk", not "- Point milk". Entries with equally many words keep their table order.
TEST(SpokenCommands, EntriesAreKeptLongestFirstInTableOrder) {
    const SpokenCommands stage(SpokenCommandTable::entries());
    const auto& sorted = stage.entries();
    ASSERT_EQ(sorted.size(), 34u);
    EXPECT_EQ(sorted[0].words, (std::vector<std::string>{"end", "of", "list"}));
    EXPECT_EQ(sorted[1].words, (std::vector<std::string>{"dot", "dot", "dot"}));
    EXPECT_EQ(sorted[2].words, (std::vector<std::string>{"new", "paragraph"}));
    EXPECT_EQ(sorted.back().words, (std::vector<std::string>{"ampersand"}));
    // The comparison is strict, so neighbours with the same number of words pass; it fails just
    // where a longer phrase follows a shorter one.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const SpokenCommand& a, const SpokenCommand& b) {
        return a.words.size() > b.words.size();
    }));
}

TEST(SpokenCommands, Table) {
    struct Case {
        const char* text;
        const char* out;
    };
    // Context decides whether a phrase is a command. "great period the end" stays text, but a
    // capital after it, the end of the text, a typed stop or another command turns "period" into a
    // full stop. A noun signal in front, as in "the new line" or "a dash", keeps the words. "next"
    // starts an item just while a numbered list is open: "next pears" becomes item 2, "next week"
    // stays, and after "new paragraph" the list is over.
    const std::vector<Case> cases = {
        {"hello comma world", "hello, world"},
        {"first line new line second line", "first line\nSecond line"},
        {"Dear team comma new paragraph thanks", "Dear team\n\nThanks"},
        {"hello, new line world", "hello\nWorld"},
        {"new line new line", "\n\n"},
        {"NEW LINE and New Line", "\nAnd\n"},
        {"first new line here", "first\nHere"},
        // Lists.
        {"bullet milk bullet eggs end list thanks", "- Milk\n- Eggs\nThanks"},
        {"numbered list apples next pears next week we shop", "1. Apples\n2. Pears next week we shop"},
        {"bullet milk end list", "- Milk"},
        {"numbered list milk next item bread new paragraph next c", "1. Milk\n2. Bread\n\nNext c"},
        {"numbered list a next item b", "1. A next item b"},
        {"bullet point milk", "- Milk"},
        {"bullet point list", "- List"},
        {"bullet list", "bullet list"},
        {"bullet milk what's next eggs", "- Milk what's next eggs"},
        // Words that stay text.
        {"the new line", "the new line"},
        {"add comma here", "add comma here"},
        {"comma splice", "comma splice"},
        {"what is the question mark", "what is the question mark"},
        {"bullet points are great", "bullet points are great"},
        {"next item please", "next item please"},
        {"ends in bullet point", "ends in bullet point"},
        {"first period", "first period"},
        // Full stops.
        {"great period the end", "great period the end"},
        {"great period The end", "great. The end"},
        {"that was it period", "that was it."},
        {"done period.", "done."},
        {"yes, period", "yes."},
        {"ok period new line next", "ok.\nNext"},
        {"why? question mark", "why?"},
        // Other marks.
        {"wait dot dot dot okay", "wait\u2026 okay"},
        {"Hi exclamation mark how are you", "Hi! How are you"},
        {"open quote hello close quote", "\"hello\""},
        {"well hyphen known", "well-known"},
        {"R ampersand D", "R & D"},
        {"x dash y", "x - y"},
        {"a dash", "a dash"},
        {"me at sign example", "me@example"},
        {"call open paren maybe close paren later", "call (maybe) later"},
        {"hello comma\tworld", "hello,\tworld"},
        {"hello comma world\r\nnew line x", "hello, world\r\n\nX"},
        {"", ""},
        {"!!!", "!!!"},
    };
    for (const Case& c : cases) {
        // Compares the text alone; the recorded edits have their own test below.
        EXPECT_EQ(run(c.text).text, c.out) << "input: " << c.text;
    }
}

TEST(SpokenCommands, Edits) {
    struct Case {
        const char* text;
        std::vector<EditOp> edits;
    };
    // Positions are offsets in the input and deltas count white-space separated runs. In "first
    // line new line second line" the command starts at 11 and loses two words, and the capital in
    // "Second" is an edit of its own at 20. Adjacent commands merge: "comma new paragraph" is one
    // edit with delta -3. In ", new line" the typed comma is taken in and counts as a run too, so
    // the delta is again -3.
    const std::vector<Case> cases = {
        {"hello comma world", {command(Kind::replace, "comma", ",", 0, 6)}},
        {"first line new line second line",
         {command(Kind::replace, "new line", "\n", -2, 11), command(Kind::replace, "second", "Second", 0, 20)}},
        {"Dear team comma new paragraph thanks",
         {command(Kind::replace, "comma new paragraph", "\n\n", -3, 10),
          command(Kind::replace, "thanks", "Thanks", 0, 30)}},
        {"hello, new line world",
         {command(Kind::replace, ", new line", "\n", -3, 5), command(Kind::replace, "world", "World", 0, 16)}},
        {"bullet milk end list",
         {command(Kind::replace, "bullet", "-", 0, 0), command(Kind::replace, "milk", "Milk", 0, 7),
          command(Kind::delete_, "end list", std::nullopt, -2, 12)}},
        {"the new line", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.text).edits, c.edits) << "input: " << c.text;
    }
}

// A typed mark that one command already took in is not taken again by the
// next: the second command still applies, and the word after the list
// marker is capitalised only because the marker was written.
TEST(SpokenCommands, AMarkTakenInByOneCommandIsNotTakenAgain) {
    // The first command uses up the typed comma, so "bullet" finds no mark to take in but still
    // starts its line and capitalises "Milk".
    EXPECT_EQ(run("hello comma, bullet milk").text, "hello,\n- Milk");
    // The first "comma" absorbs the typed marks on both sides and writes one comma; the second
    // then adds its own, which gives two.
    EXPECT_EQ(run("hello, comma, comma").text, "hello,,");
    EXPECT_EQ(run("yes period, question mark").text, "yes.?");
}

// Both calls use the same stage object. The first leaves its numbered list without an end phrase,
// so list state kept in the stage would turn "next" in the second call into item 2.
TEST(SpokenCommands, AListDoesNotCarryOverToTheNextCall) {
    const SpokenCommands stage(SpokenCommandTable::entries());
    EXPECT_EQ(stage.apply("numbered list milk").text, "1. Milk");
    EXPECT_EQ(stage.apply("eggs next bread").text, "eggs next bread");
}

// An empty word sequence would match at any position, so such an entry has to be passed over. If
// it were not, "!" would turn up in the output.
TEST(SpokenCommands, EntriesWithoutWordsMatchNothing) {
    std::vector<SpokenCommand> entries = SpokenCommandTable::entries();
    entries.emplace_back(std::vector<std::string>{}, "!", SpokenCommand::Style::unlessNoun,
                         SpokenCommand::Attach::previous, false, std::nullopt);
    EXPECT_EQ(SpokenCommands(entries).apply("hello comma world").text, "hello, world");
}
