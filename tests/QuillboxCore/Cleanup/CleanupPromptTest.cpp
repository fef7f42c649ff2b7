/*
 * Pins down the text sent to the cleanup models: the fixed prompts by length and digest, the
 * additions a context brings, the name hints taken from nearby text, and the tidying of the
 * answer. system() joins the base prompt and its additions, while user() wraps the transcript and
 * puts the hints before it in a reference block. The hints link the two, since finding some adds
 * both the note in the system prompt and the block in the user message. Most tests are tables
 * whose expected strings are put together from the same pieces.
 */
#include "Support/Digest/Digest.hpp"
#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillbox {
namespace {

// Lets a case name the fields it cares about with designated initialisers, which must keep the
// order of declaration; the rest stay empty or false.
struct ContextFields {
    std::vector<std::string> vocabulary{};
    std::optional<std::string> appName{};
    std::optional<std::string> before{};
    std::optional<std::string> after{};
    bool correctionsOnly = false;
    bool omitProfanity = false;
};

// The controls and the level are fixed, so differences between two prompts come from the fields
// alone.
CleanupContext makeContext(ContextFields fields) {
    return CleanupContext(std::move(fields.vocabulary), std::move(fields.appName), S1MiniControls::benchmark,
                          CleanupLevel::medium, std::move(fields.before), std::move(fields.after),
                          fields.correctionsOnly, std::nullopt, fields.omitProfanity);
}

// Copied into a std::string so that the expected texts below can be joined with +.
const std::string base(CleanupPrompt::systemPrompt);

TEST(CleanupPromptTest, PromptTextsAreKeptByteForByte) {
    // The length and the digest belong together: any edit to the prompt, even of a space, needs a
    // new digest, and the length tells at once whether text was added or lost.
    EXPECT_EQ(CleanupPrompt::systemPrompt.size(), 3050u);
    EXPECT_EQ(sha256Hex(CleanupPrompt::systemPrompt),
              "ca960a8a73d1eb920d7d9aa804afbec1f8ab9c0b5aef6c05ca82513e0b95c545");
    EXPECT_EQ(CleanupPrompt::correctionsOnlyPrompt.size(), 850u);
    EXPECT_EQ(sha256Hex(CleanupPrompt::correctionsOnlyPrompt),
              "87c575fd14480e2e748a335b08b615aeaa0f277e336d0b8436cb4bdeccae44ea");
    EXPECT_EQ(CleanupPrompt::correctionsOnlyPrompt.find('\n'), std::string_view::npos);

    // 14 lines, the second and fourth empty, no line feed at the end.
    std::vector<std::string> lines;
    std::string line;
    for (char c : CleanupPrompt::systemPrompt) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // The last line has no line feed to end it, so it is added after the loop. 13 line feeds thus
    // give 14 lines; one more at the end would give an empty fifteenth.
    lines.push_back(line);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_TRUE(lines[1].empty());
    EXPECT_TRUE(lines[3].empty());
    EXPECT_EQ(lines[4], "Rules:");
    EXPECT_FALSE(lines[13].empty());

    // The additions.
    EXPECT_EQ(sha256Hex(CleanupPrompt::formalToneNote),
              "5115c885b61645563f67c4c352752007b5c004a8666014bdb4bb3f25f345cff5");
    EXPECT_EQ(sha256Hex(CleanupPrompt::referenceNote),
              "9efe7c0a96771866eb031a070fd79a9c5b6972d385afd1be2654ab7f9dcb8249");
    EXPECT_EQ(CleanupPrompt::vocabularyLead, "Custom vocabulary (spell exactly like this): ");
    EXPECT_EQ(CleanupPrompt::applicationLead, "The cleaned text will be pasted into ");
    EXPECT_EQ(CleanupPrompt::applicationTail, ". Use that only to judge formatting. Never mention it.");
}

TEST(CleanupPromptTest, CorrectionsOnlyIgnoresEveryOtherField) {
    // Each field set here would add something to the normal prompt, Kestrel through the reference
    // note, so equality with the bare text shows that the flag is looked at first.
    const CleanupContext context = makeContext({.vocabulary = {"Alpha", "Beta"},
                                                .appName = "Mail",
                                                .before = "Ask Kestrel about it",
                                                .correctionsOnly = true,
                                                .omitProfanity = true});
    EXPECT_EQ(CleanupPrompt::system(context), CleanupPrompt::correctionsOnlyPrompt);
}

TEST(CleanupPromptTest, AdditionsFollowTheBasePromptInTheirFixedOrder) {
    struct Case {
        const char* name;
        ContextFields fields;
        std::string expected;
    };
    // Each addition brings its own two line feeds in front, so a blank line separates it from what
    // precedes it and a missing one leaves no gap.
    const std::string vocabulary = "\n\nCustom vocabulary (spell exactly like this): Alpha, Beta Two";
    const std::string application =
        "\n\nThe cleaned text will be pasted into Mail. Use that only to judge formatting. Never mention it.";
    const std::string formal = "\n\n" + std::string(CleanupPrompt::formalToneNote);
    const std::string referenceNote = "\n\n" + std::string(CleanupPrompt::referenceNote);
    // The term " Alpha" gives two spaces after the colon, one from the lead and one from the term.
    // An application name or vocabulary that is empty adds nothing, not even the lead.
    const std::vector<Case> cases = {
        {"nothing", {}, base},
        {"only empty terms", {.vocabulary = {"", ""}}, base},
        {"two terms, empty ones dropped", {.vocabulary = {"Alpha", "", "Beta Two"}}, base + vocabulary},
        {"terms are not trimmed", {.vocabulary = {" Alpha"}}, base + "\n\nCustom vocabulary (spell exactly like this):  Alpha"},
        {"empty application name", {.appName = ""}, base},
        {"application", {.appName = "Mail"}, base + application},
        {"formal tone", {.omitProfanity = true}, base + formal},
        {"hints from the text after the caret", {.after = "Ask Kestrel"}, base + referenceNote},
        {"common and lower-case words give no hints", {.before = "The weather is nice today, and we go"}, base},
        {"everything",
         {.vocabulary = {"Alpha", "Beta Two"}, .appName = "Mail", .before = "From Kestrel", .omitProfanity = true},
         base + vocabulary + application + formal + referenceNote},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupPrompt::system(makeContext(c.fields)), c.expected) << c.name;
    }
}

TEST(CleanupPromptTest, UserMessageCarriesTheReferenceBlockOnlyWithHints) {
    // The context is optional, and without one the transcript is wrapped alone.
    EXPECT_EQ(CleanupPrompt::user("hello there", std::nullopt), "<transcript>\nhello there\n</transcript>");
    EXPECT_EQ(CleanupPrompt::user("hello", makeContext({.before = "the weather is nice"})),
              "<transcript>\nhello\n</transcript>");
    const CleanupContext withHint = makeContext({.before = "reply to Kestrel"});
    // The block ends in its own blank line, so user() can put it straight before the transcript;
    // with no hints it is the empty string and leaves no trace.
    EXPECT_EQ(CleanupPrompt::reference(withHint), "<reference>\n[\"Kestrel\"]\n</reference>\n\n");
    EXPECT_EQ(CleanupPrompt::user("ask kestrel", withHint),
              "<reference>\n[\"Kestrel\"]\n</reference>\n\n<transcript>\nask kestrel\n</transcript>");
    // The lower-case "and" is passed over, and the names are written as a list without a space
    // after the comma.
    const CleanupContext two = makeContext({.before = "Kestrel and Quillbox"});
    EXPECT_EQ(CleanupPrompt::reference(two), "<reference>\n[\"Kestrel\",\"Quillbox\"]\n</reference>\n\n");
    EXPECT_EQ(CleanupPrompt::reference(makeContext({})), "");
}

TEST(CleanupPromptTest, NameHintsReadBothSidesOfTheCaret) {
    struct Case {
        const char* name;
        ContextFields fields;
        std::vector<std::string> expected;
    };
    std::string thirty;
    std::vector<std::string> firstTwentyFour;
    // The running number keeps the names distinct, as repeats would be dropped: Zorbexa0 up to
    // Zorbexd29. The first 24 end with Zorbexx23.
    for (int i = 0; i < 30; ++i) {
        const std::string name = "Zorbex" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
        thirty += name + " ";
        if (i < 24) firstTwentyFour.push_back(name);
    }
    // Text up to the first colon of a line is skipped, so "Zanzibar: Marlowe: Brindle" loses
    // Zanzibar but keeps Marlowe. A run of 65 characters is dropped whole, not cut to 64. Repeats
    // are removed across both sides, with upper and lower case kept apart.
    const std::vector<Case> cases = {
        {"after the colon only", {.before = "Subject: Quarterly Zephyrine"}, {"Quarterly", "Zephyrine"}},
        {"each line has its own colon", {.before = "To: Kestrel\nZanzibar: Marlowe: Brindle"}, {"Kestrel", "Marlowe", "Brindle"}},
        {"taken once, case counts",
         {.before = "Kestrel KESTREL", .after = "Kestrel and Marlowe"},
         {"Kestrel", "KESTREL", "Marlowe"}},
        {"two letters never match", {.before = "Ok Jo Al"}, {}},
        {"runs of 65 characters give nothing", {.before = "Z" + std::string(64, 'q')}, {}},
        {"64 characters are a hint", {.before = "Z" + std::string(63, 'q')}, {"Z" + std::string(63, 'q')}},
        {"digits, underscores and hyphens", {.before = "see Foo_bar-9 now"}, {"Foo_bar-9"}},
        {"before comes first", {.before = "Marlowe", .after = "Kestrel"}, {"Marlowe", "Kestrel"}},
        {"at most 24", {.before = thirty}, firstTwentyFour},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupPrompt::nameHints(makeContext(c.fields)), c.expected) << c.name;
    }
}

TEST(CleanupPromptTest, SanitizeDropsTranscriptTagsAndTrims) {
    // Trimming has to follow the removal of the tags: the line feeds just inside them reach the
    // ends of the text only then.
    EXPECT_EQ(CleanupPrompt::sanitize("  <transcript>\nMeet at four.\n</transcript>\n"), "Meet at four.");
    EXPECT_EQ(CleanupPrompt::sanitize("\n\t Meet at four. \n"), "Meet at four.");
    // Tags go wherever they stand, not just at the ends, and the match is case-sensitive.
    EXPECT_EQ(CleanupPrompt::sanitize("a<transcript>b</transcript>c<TRANSCRIPT>"), "abc<TRANSCRIPT>");
    EXPECT_EQ(CleanupPrompt::sanitize("<transcript></transcript>"), "");
}

}  // namespace
}  // namespace quillbox
